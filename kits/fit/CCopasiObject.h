#ifndef KORVEL_FIT_CCOPASIOBJECT_H
#define KORVEL_FIT_CCOPASIOBJECT_H

#include <memory>
#include <string>
#include <vector>

#include "CCopasiObjectName.h"

class CCopasiContainer;

/// A named node of the kit's object tree, addressed by its common name.
class CCopasiObject
{
public:
  /// An object of the given name and type below parent (not owned; may be null).
  CCopasiObject(const std::string& name, const CCopasiContainer* pParent, const std::string& type);
  virtual ~CCopasiObject();
  CCopasiObject(const CCopasiObject&) = delete;
  CCopasiObject& operator=(const CCopasiObject&) = delete;

  /// The object's own name.
  const std::string& getObjectName() const { return mObjectName; }
  /// The object's type word as it appears in common names.
  const std::string& getObjectType() const { return mObjectType; }
  /// Renames the object.
  bool setObjectName(const std::string& name);
  /// The parent container (not owned), or null.
  const CCopasiContainer* getObjectParent() const { return mpParent; }
  /// Moves the object below another parent (not owned).
  void setObjectParent(const CCopasiContainer* pParent) { mpParent = pParent; }

  /// The common name: the parent's common name, a comma and "Type=Name".
  virtual CCopasiObjectName getCN() const;
  /// The object that cn names relative to this one: this for an empty name,
  /// otherwise null (containers look into their children).
  virtual const CCopasiObject* getObject(const CCopasiObjectName& cn) const;

private:
  std::string mObjectName;
  std::string mObjectType;
  const CCopasiContainer* mpParent;
};

/// A value reference of an entity ("Reference=InitialValue", "Reference=Time").
class CCopasiObjectReference : public CCopasiObject
{
public:
  /// A reference called name of pParent.
  CCopasiObjectReference(const std::string& name, const CCopasiContainer* pParent);
};

/// An object that holds further objects and finds them by common name.
class CCopasiContainer : public CCopasiObject
{
public:
  /// A container of the given name and type below pParent (not owned).
  CCopasiContainer(const std::string& name, const CCopasiContainer* pParent, const std::string& type);

  /// Looks up "Reference=<name>" among the container's own references; other
  /// parts are resolved by derived containers.
  const CCopasiObject* getObject(const CCopasiObjectName& cn) const override;

protected:
  /// Adds a value reference called name, owned by the container.
  const CCopasiObject* addReference(const std::string& name);

private:
  std::vector<std::unique_ptr<CCopasiObjectReference>> mReferences;
};

#endif

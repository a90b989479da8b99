#ifndef KORVEL_FIT_CMODEL_H
#define KORVEL_FIT_CMODEL_H

#include <memory>
#include <string>

#include "CCopasiParameter.h"
#include "CCopasiVector.h"
#include "OdeModel.h"

class CModel;

/// A global quantity of the model (an SBML global parameter). Its common name
/// is "<model CN>,Vector=Values[<name>]"; it has the value reference
/// "InitialValue".
class CModelValue : public CCopasiContainer
{
public:
  /// A global quantity called name that is entry symbolIndex of the model's values.
  CModelValue(const std::string& name, const CModel* pModel, int symbolIndex);
  CCopasiObjectName getCN() const override;
  /// The entry of the model's value array.
  int getSymbolIndex() const { return mSymbolIndex; }

private:
  const CModel* mpModel;
  int mSymbolIndex;
};

/// A species of the model; common name "<model CN>,Vector=Metabolites[<name>]".
class CMetab : public CCopasiContainer
{
public:
  /// A species called name that is entry symbolIndex of the model's values.
  CMetab(const std::string& name, const CModel* pModel, int symbolIndex);
  CCopasiObjectName getCN() const override;
  /// The entry of the model's value array.
  int getSymbolIndex() const { return mSymbolIndex; }

private:
  const CModel* mpModel;
  int mSymbolIndex;
};

/// A reaction of the model with its local parameters.
class CReaction : public CCopasiContainer
{
public:
  /// A reaction called name.
  CReaction(const std::string& name, const CModel* pModel);
  CCopasiObjectName getCN() const override;
  /// The local parameters (one DOUBLE parameter each, with its value).
  const CCopasiParameterGroup& getParameters() const { return mParameters; }
  /// Adds a local parameter.
  void addLocalParameter(const std::string& name, double value);

private:
  const CModel* mpModel;
  CCopasiParameterGroup mParameters;
};

/**
 * The kit's model: the object view (global quantities, species, reactions,
 * the "Time" reference) over a compiled OdeModel that simulations use.
 */
class CModel : public CCopasiContainer
{
public:
  /// An empty model called name below pParent (not owned).
  CModel(const std::string& name, const CCopasiContainer* pParent);

  /// The global quantities in SBML order.
  CCopasiVectorN<CModelValue>& getModelValues() { return mValues; }
  const CCopasiVectorN<CModelValue>& getModelValues() const { return mValues; }
  /// The species in SBML order.
  CCopasiVector<CMetab>& getMetabolites() { return mMetabolites; }
  /// The reactions in SBML order.
  CCopasiVectorN<CReaction>& getReactions() { return mReactions; }

  /// Resolves "Reference=Time", "Vector=Values[<n>]...", "Vector=Metabolites[<n>]"
  /// and "Vector=Reactions[<n>]".
  const CCopasiObject* getObject(const CCopasiObjectName& cn) const override;

  /// The compiled equations.
  OdeModel& getOdeModel() { return mOde; }
  const OdeModel& getOdeModel() const { return mOde; }
  /// The object of the "Time" reference.
  const CCopasiObject* getTimeReference() const { return mpTime; }

private:
  CCopasiVectorN<CModelValue> mValues;
  CCopasiVector<CMetab> mMetabolites;
  CCopasiVectorN<CReaction> mReactions;
  OdeModel mOde;
  const CCopasiObject* mpTime;
};

#endif

/*
 * Builds the kit's object tree. Each object derives its common name by walking up through its
 * parents. Containers resolve a common name downward, part by part, to one of their own
 * references.
 */
#include "CCopasiObject.h"

CCopasiObject::CCopasiObject(const std::string& name, const CCopasiContainer* pParent, const std::string& type)
  : mObjectName(name), mObjectType(type), mpParent(pParent)
{
}

CCopasiObject::~CCopasiObject() = default;

bool CCopasiObject::setObjectName(const std::string& name)
{
  mObjectName = name;
  return true;
}

CCopasiObjectName CCopasiObject::getCN() const
{
  // Type and name are escaped so that a comma or '=' inside them cannot split the part; a parent
  // named "CN=Root" and the own part "Model=m" give "CN=Root,Model=m".
  std::string own = CCopasiObjectName::escape(mObjectType) + "=" + CCopasiObjectName::escape(mObjectName);
  if (mpParent == nullptr)
  {
    return CCopasiObjectName(own);
  }
  return CCopasiObjectName(mpParent->getCN() + "," + own);
}

const CCopasiObject* CCopasiObject::getObject(const CCopasiObjectName& cn) const
{
  return cn.empty() ? this : nullptr;
}

CCopasiObjectReference::CCopasiObjectReference(const std::string& name, const CCopasiContainer* pParent)
  : CCopasiObject(name, pParent, "Reference")
{
}

CCopasiContainer::CCopasiContainer(const std::string& name, const CCopasiContainer* pParent, const std::string& type)
  : CCopasiObject(name, pParent, type)
{
}

const CCopasiObject* CCopasiContainer::getObject(const CCopasiObjectName& cn) const
{
  if (cn.empty())
  {
    return this;
  }
  if (cn.getObjectType() == "Reference")
  {
    for (const auto& reference : mReferences)
    {
      if (reference->getObjectName() == cn.getObjectName())
      {
        // The reference resolves the rest itself and returns itself only for an empty remainder,
        // so a name matches only when nothing follows the reference part.
        return reference->getObject(cn.getRemainder());
      }
    }
  }
  return nullptr;
}

const CCopasiObject* CCopasiContainer::addReference(const std::string& name)
{
  mReferences.push_back(std::make_unique<CCopasiObjectReference>(name, this));
  return mReferences.back().get();
}

/*
 * Gives the model's objects their common names and resolves those names back to objects.
 * CModelValue, CMetab and CReaction each build their name from the model's name plus a
 * "Vector=<kind>[<escaped name>]" part. CModel::getObject reverses this: it picks the entry by
 * name from the matching vector and hands the rest of the name to that entry.
 */
#include "CModel.h"

CModelValue::CModelValue(const std::string& name, const CModel* pModel, int symbolIndex)
  : CCopasiContainer(name, pModel, "ModelValue"), mpModel(pModel), mSymbolIndex(symbolIndex)
{
  // The fit problem climbs from these references to their parent to find the symbol index.
  addReference("InitialValue");
  addReference("Value");
}

CCopasiObjectName CModelValue::getCN() const
{
  return CCopasiObjectName(mpModel->getCN() + ",Vector=Values[" + CCopasiObjectName::escape(getObjectName()) + "]");
}

CMetab::CMetab(const std::string& name, const CModel* pModel, int symbolIndex)
  : CCopasiContainer(name, pModel, "Metabolite"), mpModel(pModel), mSymbolIndex(symbolIndex)
{
  addReference("InitialConcentration");
  addReference("Concentration");
}

CCopasiObjectName CMetab::getCN() const
{
  return CCopasiObjectName(mpModel->getCN() + ",Vector=Metabolites[" + CCopasiObjectName::escape(getObjectName()) +
                           "]");
}

CReaction::CReaction(const std::string& name, const CModel* pModel)
  : CCopasiContainer(name, pModel, "Reaction"), mpModel(pModel), mParameters("Parameters", this)
{
}

CCopasiObjectName CReaction::getCN() const
{
  return CCopasiObjectName(mpModel->getCN() + ",Vector=Reactions[" + CCopasiObjectName::escape(getObjectName()) +
                           "]");
}

void CReaction::addLocalParameter(const std::string& name, double value)
{
  mParameters.addParameter(name, CCopasiParameter::DOUBLE, value);
}

CModel::CModel(const std::string& name, const CCopasiContainer* pParent)
  : CCopasiContainer(name, pParent, "Model")
{
  // The fit problem compares a time column's object with this reference.
  mpTime = addReference("Time");
}

const CCopasiObject* CModel::getObject(const CCopasiObjectName& cn) const
{
  // Values and reactions are found by name through their named vectors. Species sit in a plain
  // vector, so a linear scan finds them, and with duplicate names the first one wins.
  if (cn.getObjectType() == "Vector")
  {
    std::string vector = cn.getObjectName();
    std::string element = cn.getElementName(0, true);
    const CCopasiContainer* found = nullptr;
    if (vector == "Values")
    {
      found = mValues[element];
    }
    else if (vector == "Reactions")
    {
      found = mReactions[element];
    }
    else if (vector == "Metabolites")
    {
      for (size_t i = 0; i < mMetabolites.size() && found == nullptr; ++i)
      {
        if (mMetabolites[i]->getObjectName() == element)
        {
          found = mMetabolites[i];
        }
      }
    }
    // An unknown vector or element name gives null; otherwise the found entry resolves the
    // remainder, such as "Reference=InitialValue".
    return found ? found->getObject(cn.getRemainder()) : nullptr;
  }
  // Other names, such as "Reference=Time", use the container's own lookup.
  return CCopasiContainer::getObject(cn);
}

#pragma once

#include <string>

#include "SymbolTableEntry.h"

/// Entry of a SimpleSymbolTable: a copied name and a fixed index; never constant.
class SimpleSymbolTableEntry final : public SymbolTableEntry {
public:
    /// `valueProxy` is not owned and may be null.
    SimpleSymbolTableEntry(const std::string& name, int index, NameScope* nameScope, ValueProxy* valueProxy);
    ~SimpleSymbolTableEntry() = default;

    /// Throws ExpressionException "can't evaluate to constant" unless the entry is constant.
    double getConstantValue() override;
    Korvel::Expression* getExpression() override { return nullptr; }
    int getIndex() override { return index; }
    const std::string& getName() override { return name; }
    NameScope* getNameScope() override { return nameScope; }
    bool isConstant() override { return bConstant; }
    ValueProxy* getValueProxy() override { return valueProxy; }

private:
    std::string name;
    int index;
    NameScope* nameScope;
    bool bConstant = false;
    double constantValue = 0.0;
    ValueProxy* valueProxy;
};

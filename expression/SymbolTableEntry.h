#pragma once

#include <string>

#include "NameScope.h"

namespace Korvel {
class Expression;
}
class ValueProxy;

/// One symbol of a symbol table: its name and its index in the value array.
/// Entries are deleted through their concrete type only.
class SymbolTableEntry {
public:
    virtual double getConstantValue() = 0;
    /// An expression that defines the symbol, if any.
    virtual Korvel::Expression* getExpression() = 0;
    /// Position of the symbol's value in the value array.
    virtual int getIndex() = 0;
    virtual const std::string& getName() = 0;
    virtual NameScope* getNameScope() = 0;
    virtual bool isConstant() = 0;
    virtual ValueProxy* getValueProxy() = 0;

protected:
    ~SymbolTableEntry() = default;
};

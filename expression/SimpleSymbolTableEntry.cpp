/*
 * Holds a symbol's copied name, fixed index, scope and value proxy; the constant value is returned
 * only while bConstant is set, otherwise an ExpressionException is thrown.
 */
#include "SimpleSymbolTableEntry.h"

#include "ExpressionException.h"

SimpleSymbolTableEntry::SimpleSymbolTableEntry(const std::string& name, int index, NameScope* nameScope,
                                               ValueProxy* valueProxy)
    : name(name), index(index), nameScope(nameScope), valueProxy(valueProxy) {}

double SimpleSymbolTableEntry::getConstantValue() {
    if (bConstant) {
        return constantValue;
    }
    throw ExpressionException("can't evaluate to constant");
}

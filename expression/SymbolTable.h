#pragma once

#include <string>

class SymbolTableEntry;

/// Lookup of a symbol's entry by exact (case-sensitive) name.
class SymbolTable {
public:
    /// The entry named `name`, or null when there is none.
    virtual SymbolTableEntry* getEntry(std::string name) = 0;
    virtual ~SymbolTable() = default;
};

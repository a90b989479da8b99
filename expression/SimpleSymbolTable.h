#pragma once

#include <string>
#include <vector>

#include "SimpleSymbolTableEntry.h"
#include "SymbolTable.h"

class ValueProxy;

/// Symbol table built from an ordered list of names: entry i is named names[i] and has index i,
/// so element i of a value array holds the value of the i-th name.
/// Expressions bound to the table point at its entries: the table must outlive them.
class SimpleSymbolTable : public SymbolTable {
public:
    /// Copies `count` names (none when count <= 0); `proxies` may be null, otherwise one per name (not owned).
    SimpleSymbolTable(const std::string* names, int count, ValueProxy** proxies = nullptr);
    ~SimpleSymbolTable() override;
    SimpleSymbolTable(const SimpleSymbolTable&) = delete;
    SimpleSymbolTable& operator=(const SimpleSymbolTable&) = delete;

    /// The first entry, in index order, whose name equals `name` byte for byte; null when none.
    SymbolTableEntry* getEntry(std::string name) override;
    /// Number of entries.
    int size() const { return static_cast<int>(entries.size()); }

private:
    std::vector<SimpleSymbolTableEntry*> entries; ///< Owned.
};

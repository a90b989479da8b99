/*
 * Owns one heap entry per name, created in the given order so each entry's index equals its
 * position; lookups scan linearly and the destructor deletes every entry.
 */
#include "SimpleSymbolTable.h"

SimpleSymbolTable::SimpleSymbolTable(const std::string* names, int count, ValueProxy** proxies) {
    for (int i = 0; i < count; i++) {
        // Entries get no name scope, and a null proxies array gives every entry a null proxy.
        entries.push_back(new SimpleSymbolTableEntry(names[i], i, nullptr, proxies ? proxies[i] : nullptr));
    }
}

SimpleSymbolTable::~SimpleSymbolTable() {
    for (SimpleSymbolTableEntry* entry : entries) {
        delete entry;
    }
}

SymbolTableEntry* SimpleSymbolTable::getEntry(std::string name) {
    for (SimpleSymbolTableEntry* entry : entries) {
        if (entry->getName() == name) {
            return entry;
        }
    }
    return nullptr;
}

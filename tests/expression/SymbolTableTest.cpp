// SimpleSymbolTable: entries by position, exact lookup, first match wins.
#include "TestSupport.h"

// With names alone, each entry's index is its position, and it has no constant, expression, value
// proxy or name scope.
TEST(SimpleSymbolTable, EntryIndexIsThePositionOfTheName) {
    const std::string names[] = {"t", "x", "y", "z", "A_conc"};
    SimpleSymbolTable table(names, 5);
    for (int i = 0; i < 5; i++) {
        SymbolTableEntry* entry = table.getEntry(names[i]);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->getIndex(), i);
        EXPECT_EQ(entry->getName(), names[i]);
        EXPECT_FALSE(entry->isConstant());
        EXPECT_EQ(entry->getExpression(), nullptr);
        EXPECT_EQ(entry->getValueProxy(), nullptr);
        EXPECT_EQ(entry->getNameScope(), nullptr);
    }
}

// Lookup compares whole strings, so a different case, a trailing space or an embedded zero byte
// misses. Of the two entries named a, the one at position 0 is found.
TEST(SimpleSymbolTable, LookupIsExactAndFirstDuplicateWins) {
    const std::string names[] = {"a", "b", "a", "x"};
    SimpleSymbolTable table(names, 4);
    EXPECT_EQ(table.getEntry("a")->getIndex(), 0);
    EXPECT_EQ(table.getEntry("X"), nullptr);
    EXPECT_EQ(table.getEntry("x "), nullptr);
    EXPECT_EQ(table.getEntry(""), nullptr);
    EXPECT_EQ(table.getEntry(std::string("a\0", 2)), nullptr);
}

TEST(SimpleSymbolTable, EmptyTableFindsNothing) {
    // A null name array with a count of zero or below gives a table with no entries.
    SimpleSymbolTable none(nullptr, 0);
    SimpleSymbolTable negative(nullptr, -3);
    EXPECT_EQ(none.getEntry("a"), nullptr);
    EXPECT_EQ(negative.getEntry("a"), nullptr);
}

TEST(SimpleSymbolTable, EntriesHaveNoConstantValue) {
    const std::string names[] = {"k"};
    SimpleSymbolTable table(names, 1);
    // Entries are not constants, so getConstantValue throws.
    EXPECT_EQ(korvel_test::messageOf<ExpressionException>([&] { table.getEntry("k")->getConstantValue(); }),
              "ExpressionException : can't evaluate to constant");
}

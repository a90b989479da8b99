#pragma once

#include <string>
#include <vector>

class ValueProxy;
class SymbolTableEntry;

namespace Korvel {

/// Opcodes of the stack machine. Built-in function i has opcode TYPE_EXP + i.
enum StackOpcode {
    TYPE_UNKNOWN = 0,
    TYPE_BZ = 1,
    TYPE_LT = 2,
    TYPE_GT = 3,
    TYPE_LE = 4,
    TYPE_GE = 5,
    TYPE_EQ = 6,
    TYPE_NE = 7,
    TYPE_AND = 8,
    TYPE_OR = 9,
    TYPE_NOT = 10,
    TYPE_ADD = 11,
    TYPE_SUB = 12,
    TYPE_MULT = 13,
    TYPE_DIV = 14,
    TYPE_FLOAT = 15,
    TYPE_IDENTIFIER = 16,
    TYPE_EXP = 17,
    TYPE_SQRT,
    TYPE_ABS,
    TYPE_POW,
    TYPE_LOG,
    TYPE_SIN,
    TYPE_COS,
    TYPE_TAN,
    TYPE_ASIN,
    TYPE_ACOS,
    TYPE_ATAN,
    TYPE_ATAN2,
    TYPE_MAX,
    TYPE_MIN,
    TYPE_CEIL,
    TYPE_FLOOR,
    TYPE_CSC,
    TYPE_COT,
    TYPE_SEC,
    TYPE_ACSC,
    TYPE_ACOT,
    TYPE_ASEC,
    TYPE_SINH,
    TYPE_COSH,
    TYPE_TANH,
    TYPE_CSCH,
    TYPE_COTH,
    TYPE_SECH,
    TYPE_ASINH,
    TYPE_ACOSH,
    TYPE_ATANH,
    TYPE_ACSCH,
    TYPE_ACOTH,
    TYPE_ASECH,
    TYPE_FACTORIAL,
    TYPE_J1
};

/// Number of built-in functions; the variant linked into the ODE library has no j1.
#ifdef KORVEL_EXPRESSION_ODE
constexpr int FUNCTION_COUNT = 35;
#else
constexpr int FUNCTION_COUNT = 36;
#endif
/// Highest opcode the machine executes.
constexpr int LAST_OPCODE = TYPE_EXP + FUNCTION_COUNT - 1;

/// Names of the built-in functions, indexed by function code.
extern const std::string functionNamesKRDL[FUNCTION_COUNT];
/// Number of arguments of each built-in function.
extern const int functionArgumentCount[FUNCTION_COUNT];
/// Function code -> opcode.
extern const int StackMachine_LookupTable[FUNCTION_COUNT];
/// Relational operation code (0 unset, 1 "<" .. 6 "!=") -> opcode.
extern const int StackMachine_RelationalLookupTable[7];

/// One instruction of a compiled program.
struct StackElement {
    int type = 0;                  ///< opcode
    int branchOffset = 0;          ///< BZ: jump distance counted from the BZ itself
    double value = 0.0;            ///< FLOAT: the constant
    int vectorIndex = 0;           ///< IDENTIFIER: index in the value array
    ValueProxy* valueProxy = nullptr;          ///< IDENTIFIER: used only without a value array; not owned
    SymbolTableEntry* symbolTableEntry = nullptr; ///< IDENTIFIER: the bound entry, for messages; not owned
};

/// A compiled expression program evaluated over a value array.
class StackMachine {
public:
    /// Takes ownership of `program` (allocated with new[]).
    StackMachine(StackElement* program, int count);
    ~StackMachine();
    StackMachine(const StackMachine&) = delete;
    StackMachine& operator=(const StackMachine&) = delete;

    /// Runs the program; `values` may be null (identifiers then read their value proxy).
    /// Throws DivideByZeroException, FunctionDomainException, FunctionRangeException, ExpressionException.
    double evaluate(const double* values);
    /// Prints the program on standard output, one instruction per line.
    void showInstructions();

    int getCount() const { return count; }
    const StackElement* getProgram() const { return program; }

private:
    /// One instruction of the fused form run over value arrays (see StackMachine.cpp).
    struct FusedElement {
        int op;
        int index;        ///< value-array index, or the absolute jump target of a branch
        int index2;       ///< value-array index of a second variable operand
        double value;     ///< constant operand
        const StackElement* source; ///< the first compiled instruction of the group
    };

    /// Runs the program as written; serves evaluation without a value array.
    double run(const double* values, double* stack);
    /// Runs the fused program over a value array; same results and failures as run().
    double runFused(const double* values, double* stack);
    void fuse();
    void reuseRepeatedPowers();

    StackElement* program; ///< Owned.
    int count;
    int maxDepth; ///< the most values the program ever holds on the stack
    std::vector<FusedElement> fused;
};

} // namespace Korvel

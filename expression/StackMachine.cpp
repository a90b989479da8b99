/*
 * Evaluates a compiled postfix program of StackElement instructions over doubles. The constructor
 * measures the deepest stack the program reaches and builds a fused copy in which an operand and
 * the operation consuming it become one step, with branch targets remapped; in branch-free
 * programs repeated powers of the same two variables are computed once. evaluate() runs the fused
 * copy when a value array is given and otherwise the plain program, whose identifiers read their
 * value proxies; both share execute() for the instructions the fused copy leaves alone. Every
 * domain violation, division by zero or non-finite result ends the evaluation with an exception.
 */
#include "StackMachine.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <math.h>
#include <vector>

#include "CLocaleScope.h"
#include "DivideByZeroException.h"
#include "ExpressionException.h"
#include "FunctionDomainException.h"
#include "FunctionRangeException.h"
#include "MathUtil.h"
#include "SymbolTableEntry.h"
#include "ValueProxy.h"

namespace Korvel {

// Indexed by function code: function i is named here, takes functionArgumentCount[i] arguments and
// runs as opcode StackMachine_LookupTable[i], so entry 3, "pow", takes two arguments and maps to
// 20, TYPE_POW; the j1 entry exists only outside the ODE build, matching FUNCTION_COUNT.
const std::string functionNamesKRDL[FUNCTION_COUNT] = {
    "exp",   "sqrt",  "abs",   "pow",   "log",   "sin",   "cos",   "tan",       "asin",
    "acos",  "atan",  "atan2", "max",   "min",   "ceil",  "floor", "csc",       "cot",
    "sec",   "acsc",  "acot",  "asec",  "sinh",  "cosh",  "tanh",  "csch",      "coth",
    "sech",  "asinh", "acosh", "atanh", "acsch", "acoth", "asech", "factorial",
#ifndef KORVEL_EXPRESSION_ODE
    "j1",
#endif
};

// The two-argument functions are pow, atan2, max and min (codes 3, 11, 12, 13); every other
// function takes one.
const int functionArgumentCount[FUNCTION_COUNT] = {
    1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
#ifndef KORVEL_EXPRESSION_ODE
    1,
#endif
};

// Entry i equals TYPE_EXP + i, so reordering StackOpcode without updating these numbers would run
// the wrong function.
const int StackMachine_LookupTable[FUNCTION_COUNT] = {
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,
    35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51,
#ifndef KORVEL_EXPRESSION_ODE
    52,
#endif
};

// Code 0 maps to TYPE_UNKNOWN, and codes 1 to 6 map to the comparison opcodes in their own order:
// LT, GT, LE, GE, EQ, NE.
const int StackMachine_RelationalLookupTable[7] = {TYPE_UNKNOWN, TYPE_LT, TYPE_GT, TYPE_LE,
                                                   TYPE_GE,      TYPE_EQ, TYPE_NE};

namespace {

/// Stack held in the evaluating call's frame; a program needing more gets a heap stack for that call.
constexpr int LOCAL_STACK_SIZE = 64;

// Indexed by opcode for showInstructions(); it stops at FACTORIAL (51), so opcode 52 is printed
// separately there.
const char* const mnemonics[52] = {
    "unknown", "BZ",    "LT",    "GT",    "LE",    "GE",    "EQ",    "NE",    "AND",   "OR",   "NOT",
    "ADD",     "SUB",   "MULT",  "DIV",   "FLOAT", "IDENTIFIER", "EXP", "SQRT", "ABS",  "POW",  "LOG",
    "SIN",     "COS",   "TAN",   "ASIN",  "ACOS",  "ATAN",  "TAN2",  "MAX",   "MIN",   "CEIL", "FLOOR",
    "CSC",     "COT",   "SEC",   "ACSC",  "ACOT",  "ASEC",  "SINH",  "COSH",  "TANH",  "CSCH", "COTH",
    "SECH",    "ASINH", "ACOSH", "ATANH", "ACSCH", "ACOTH", "ASECH", "FACTORIAL"};

// Formats like printf into a std::string: a first vsnprintf call with no buffer measures the text
// and a second writes it; a negative length from a formatting failure yields an empty string.
std::string format(const char* fmt, ...) {
    // Kept alive across both vsnprintf calls so measuring and writing use the same number format.
    const CLocaleScope numbersWithPoint;
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // The measuring call consumes its va_list, so it works on a copy and leaves args for the
    // writing call.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) {
        // The extra byte lets vsnprintf place its terminating NUL in the slot std::string keeps
        // after the last character.
        std::vsnprintf(&text[0], text.size() + 1, fmt, args);
    }
    va_end(args);
    return text;
}

// Marked cold and never inlined so message formatting and the throw stay out of the evaluation
// loop.
[[noreturn]] __attribute__((noinline, cold)) void domainError(const char* fmt, double u) {
    throw FunctionDomainException(format(fmt, u));
}

[[noreturn]] __attribute__((noinline, cold)) void domainError(const char* fmt, double u, double v) {
    throw FunctionDomainException(format(fmt, u, v));
}

// Called only for a non-finite value: infinity of either sign gets its own message, anything else
// is reported as NaN.
[[noreturn]] __attribute__((noinline, cold)) void rangeError(double value) {
    if (std::isinf(value)) {
        throw FunctionRangeException("Evaluated to infinity");
    }
    throw FunctionRangeException("Evaluated to NaN");
}

[[noreturn]] __attribute__((noinline, cold)) void divideByZero() { throw DivideByZeroException("divide by zero"); }

// Passes finite values through and turns infinity or NaN into FunctionRangeException; the branch
// hint marks failure as rare.
inline double checked(double value) {
    if (__builtin_expect(!std::isfinite(value), 0)) {
        rangeError(value);
    }
    return value;
}

[[noreturn]] __attribute__((noinline, cold)) void powerOverflow(double r, double u, double v) {
    throw FunctionDomainException(format("u^v evaluated to %lf, u=%lf, v=%lf", r, u, v));
}

/// The power rule shared by pow() and "^".
inline double power(double u, double v) {
    // Examples: power(2, 10) = 1024; power(-8, 3) = -512; power(-8, 0.5) throws because 0.5 is not
    // integral; power(0, -1) throws; power(0, 0) and power(1, v) give 1 without calling std::pow;
    // power(10, 400) overflows and throws.
    if (u > 0.0) {
        // The common case first; the checks below only concern u <= 0.
        if (v == 0.0 || u == 1.0) {
            return 1.0;
        }
    } else {
        if (u < 0.0 && v != MathUtil::round(v)) {
            domainError("pow(u,v) and u=%lf<0 and v=%lf not an integer", u, v);
        }
        if (u == 0.0 && v < 0.0) {
            domainError("pow(u,v) and u=0 and v=%lf<0 divide by zero", v);
        }
        if (v == 0.0) {
            return 1.0;
        }
    }
    // Cases left for std::pow: u > 0 other than 1 with nonzero v, negative u with an integral v,
    // and zero u with positive v.
    const double r = std::pow(u, v);
    if (__builtin_expect(!std::isfinite(r), 0)) {
        powerOverflow(r, u, v);
    }
    return r;
}

// Reached only when evaluating without a value array: reads the proxy, and without one names the
// identifier by its bound entry or, failing that, by its value-array index.
double identifierWithoutArray(const StackElement& e) {
    if (e.valueProxy) {
        return e.valueProxy->getValue();
    }
    const std::string name =
        e.symbolTableEntry ? e.symbolTableEntry->getName() : "var[" + std::to_string(e.vectorIndex) + "]";
    throw ExpressionException("Value proxy not found for indentifier '" + name + "'");
}

} // namespace

// Counts pushes as +1 and two-operand operations as -1; SUB (negate), DIV (reciprocal) and
// one-argument functions leave the depth unchanged. Example: x 2 POW 1 ADD gives depths 1, 2, 1,
// 2, 1, so maxDepth is 2. BZ counts as a pop, the path taken when its condition is non-zero.
StackMachine::StackMachine(StackElement* program, int count) : program(program), count(count), maxDepth(0) {
    int depth = 0;
    for (int i = 0; i < count; i++) {
        switch (program[i].type) {
        case TYPE_FLOAT:
        case TYPE_IDENTIFIER:
            depth++;
            break;
        case TYPE_BZ:
        case TYPE_LT:
        case TYPE_GT:
        case TYPE_LE:
        case TYPE_GE:
        case TYPE_EQ:
        case TYPE_NE:
        case TYPE_AND:
        case TYPE_OR:
        case TYPE_ADD:
        case TYPE_MULT:
        case TYPE_POW:
        case TYPE_ATAN2:
        case TYPE_MAX:
        case TYPE_MIN:
            depth--;
            break;
        default:
            break;
        }
        maxDepth = std::max(maxDepth, depth);
    }
    // Runs after the program is stored, since each fused element points back into it through
    // source.
    fuse();
}

// The fused copy's source pointers refer into this array, so both go away together.
StackMachine::~StackMachine() { delete[] program; }

double StackMachine::evaluate(const double* values) {
    // One slot more than the program needs: the fused run keeps a scratch slot below the stack.
    if (maxDepth < LOCAL_STACK_SIZE) {
        // maxDepth < 64 means maxDepth + 1 <= 64, so the local array holds the scratch slot plus
        // the deepest stack.
        double stack[LOCAL_STACK_SIZE];
        // Only runFused reads values directly; without an array the plain run resolves identifiers
        // through their value proxies.
        return values ? runFused(values, stack) : run(values, stack);
    }
    // Example: maxDepth 100 allocates 101 doubles on the heap for this call alone.
    std::vector<double> stack(static_cast<size_t>(maxDepth) + 1);
    return values ? runFused(values, stack.data()) : run(values, stack.data());
}

namespace {

/// Executes one instruction other than a branch: `s` is the stack, `top` the index of its top value;
/// returns the new index of the top.
/// Every result that can leave the finite numbers is range-checked the moment it is computed.
inline int execute(const StackElement& e, double* s, int top, const double* values) {
    // The stack grows upward: s[top] is the top and s[top + 1] the value pushed after it, so for
    // two-operand operations s[top] after top-- is the left operand and receives the result.
    switch (e.type) {
    case TYPE_LT: top--; s[top] = s[top] < s[top + 1] ? 1.0 : 0.0; break;
    case TYPE_GT: top--; s[top] = s[top] > s[top + 1] ? 1.0 : 0.0; break;
    case TYPE_LE: top--; s[top] = s[top] <= s[top + 1] ? 1.0 : 0.0; break;
    case TYPE_GE: top--; s[top] = s[top] >= s[top + 1] ? 1.0 : 0.0; break;
    case TYPE_EQ: top--; s[top] = s[top] == s[top + 1] ? 1.0 : 0.0; break;
    case TYPE_NE: top--; s[top] = s[top] != s[top + 1] ? 1.0 : 0.0; break;
    case TYPE_AND: top--; s[top] = (s[top] != 0.0 && s[top + 1] != 0.0) ? 1.0 : 0.0; break;
    case TYPE_OR: top--; s[top] = (s[top] != 0.0 || s[top + 1] != 0.0) ? 1.0 : 0.0; break;
    case TYPE_NOT: s[top] = s[top] == 0.0 ? 1.0 : 0.0; break;
    case TYPE_ADD: top--; s[top] = checked(s[top + 1] + s[top]); break;
    // SUB only negates the top; a following ADD then gives a subtraction, the pair that fuse()
    // turns into NEGADD.
    case TYPE_SUB: s[top] = -s[top]; break;
    case TYPE_MULT: top--; s[top] = checked(s[top + 1] * s[top]); break;
    // DIV replaces the top with its reciprocal, so DIV followed by MULT divides the earlier value
    // by the later; a zero top throws DivideByZeroException before dividing.
    case TYPE_DIV:
        if (s[top] == 0.0) {
            divideByZero();
        }
        s[top] = checked(1.0 / s[top]);
        break;
    // A non-finite constant fails here when pushed, which is why fuse() folds only finite
    // constants.
    case TYPE_FLOAT: s[++top] = checked(e.value); break;
    case TYPE_IDENTIFIER:
        // values must cover every vectorIndex the program uses, since the index is read unchecked;
        // a non-finite value fails with a range error.
        s[top + 1] = checked(values ? values[e.vectorIndex] : identifierWithoutArray(e));
        top++;
        break;
    case TYPE_EXP: s[top] = checked(std::exp(s[top])); break;
    case TYPE_SQRT:
        if (s[top] < 0.0) {
            domainError("sqrt(u) where u=%lf<0 is undefined", s[top]);
        }
        s[top] = std::sqrt(s[top]);
        break;
    case TYPE_ABS: s[top] = std::fabs(s[top]); break;
    case TYPE_POW: top--; s[top] = checked(power(s[top], s[top + 1])); break;
    case TYPE_LOG:
        // Zero gets its own fixed message; negative values are formatted into the message.
        if (s[top] == 0.0) {
            throw FunctionDomainException("log(u) and u==0.0 is undefined");
        }
        if (s[top] < 0.0) {
            domainError("log(u) and u=%lf < 0.0 is undefined", s[top]);
        }
        s[top] = checked(std::log(s[top]));
        break;
    case TYPE_SIN: s[top] = checked(std::sin(s[top])); break;
    case TYPE_COS: s[top] = checked(std::cos(s[top])); break;
    case TYPE_TAN: s[top] = checked(std::tan(s[top])); break;
    case TYPE_ASIN:
        // asin and acos accept [-1, 1], where their results are finite, so no range check follows.
        if (std::fabs(s[top]) > 1.0) {
            domainError("asin(u) and u=%lf and |u|>1.0 undefined", s[top]);
        }
        s[top] = std::asin(s[top]);
        break;
    case TYPE_ACOS:
        if (std::fabs(s[top]) > 1.0) {
            domainError("acos(u) and u=%lf and |u|>1.0 undefined", s[top]);
        }
        s[top] = std::acos(s[top]);
        break;
    case TYPE_ATAN: s[top] = std::atan(s[top]); break;
    case TYPE_ATAN2: top--; s[top] = checked(std::atan2(s[top], s[top + 1])); break;
    // The later operand is taken only when strictly greater, so ties keep the earlier one; MIN
    // below works the same way with "less".
    case TYPE_MAX: top--; s[top] = s[top + 1] > s[top] ? s[top + 1] : s[top]; break;
    case TYPE_MIN: top--; s[top] = s[top + 1] < s[top] ? s[top + 1] : s[top]; break;
    case TYPE_CEIL: s[top] = std::ceil(s[top]); break;
    case TYPE_FLOOR: s[top] = std::floor(s[top]); break;
    case TYPE_CSC: {
        // csc, cot and sec test for an exact zero of the computed sin, tan or cos; values that
        // only come close pass and are caught by checked() if the reciprocal overflows.
        const double sn = std::sin(s[top]);
        if (sn == 0.0) {
            domainError("csc(u)=1/sin(u) and sin(u)=0 and u=%lf", s[top]);
        }
        s[top] = checked(1.0 / sn);
        break;
    }
    case TYPE_COT: {
        const double tn = std::tan(s[top]);
        if (tn == 0.0) {
            domainError("cot(u)=1/tan(u) and tan(u)=0 and u=%lf", s[top]);
        }
        s[top] = checked(1.0 / tn);
        break;
    }
    case TYPE_SEC: {
        const double cs = std::cos(s[top]);
        if (cs == 0.0) {
            domainError("sec(u)=1/cos(u) and cos(u)=0 and u=%lf", s[top]);
        }
        s[top] = checked(1.0 / cs);
        break;
    }
    case TYPE_ACSC:
        // acsc and asec reject the open interval (-1, 1); -1 and 1 themselves are accepted.
        if (std::fabs(s[top]) < 1.0) {
            domainError("acsc(u) and -1<u=%lf<1 undefined", s[top]);
        }
        s[top] = checked(MathUtil::acsc(s[top]));
        break;
    case TYPE_ACOT: s[top] = checked(MathUtil::acot(s[top])); break;
    case TYPE_ASEC:
        if (std::fabs(s[top]) < 1.0) {
            domainError("asec(u) and -1<u=%lf<1 undefined", s[top]);
        }
        s[top] = checked(MathUtil::asec(s[top]));
        break;
    case TYPE_SINH: s[top] = checked(std::sinh(s[top])); break;
    case TYPE_COSH: s[top] = checked(std::cosh(s[top])); break;
    case TYPE_TANH: s[top] = std::tanh(s[top]); break;
    case TYPE_CSCH:
        if (s[top] == 0.0) {
            throw FunctionDomainException("csch(u) and u = 0");
        }
        s[top] = checked(MathUtil::csch(s[top]));
        break;
    case TYPE_COTH:
        if (s[top] == 0.0) {
            throw FunctionDomainException("coth(u) and u = 0");
        }
        s[top] = checked(MathUtil::coth(s[top]));
        break;
    case TYPE_SECH: s[top] = checked(MathUtil::sech(s[top])); break;
    case TYPE_ASINH: s[top] = checked(MathUtil::asinh(s[top])); break;
    case TYPE_ACOSH:
        if (s[top] < 1.0) {
            domainError("acosh(u) and u=%lf<1.0", s[top]);
        }
        s[top] = checked(MathUtil::acosh(s[top]));
        break;
    case TYPE_ATANH:
        if (std::fabs(s[top]) >= 1.0) {
            domainError("atanh(u) and |u| >= 1.0, u=%lf", s[top]);
        }
        s[top] = checked(MathUtil::atanh(s[top]));
        break;
    case TYPE_ACSCH:
        if (s[top] == 0.0) {
            throw FunctionDomainException("acsch(u) and u=0");
        }
        s[top] = checked(MathUtil::acsch(s[top]));
        break;
    case TYPE_ACOTH:
        // acoth needs |u| > 1, so -1 and 1 are rejected here, unlike for acsc and asec.
        if (std::fabs(s[top]) <= 1.0) {
            domainError("acoth(u) and |u| <= 1.0, u=%lf", s[top]);
        }
        s[top] = checked(MathUtil::acoth(s[top]));
        break;
    case TYPE_ASECH:
        // asech accepts (0, 1]: 1 passes, 0 does not.
        if (s[top] <= 0.0 || s[top] > 1.0) {
            domainError("asech(u) and u <= 0.0 or u > 1.0, u=%lf", s[top]);
        }
        s[top] = checked(MathUtil::asech(s[top]));
        break;
    case TYPE_FACTORIAL: {
        const double u = s[top];
        // Values at or beyond 2^31 have no 32-bit truncation and are not accepted.
        if (u < 0.0 || u >= 2147483648.0 || u != static_cast<double>(static_cast<int>(u))) {
            domainError("factorial(u) and u=%lf < 0.0 or is not an integer", u);
        }
        s[top] = checked(MathUtil::factorial(u));
        break;
    }
#ifndef KORVEL_EXPRESSION_ODE
    // j1 is the C math library's Bessel function of the first kind of order one; it is absent in
    // the ODE build.
    case TYPE_J1: s[top] = checked(::j1(s[top])); break;
#endif
    default:
        // Reached for TYPE_UNKNOWN and any opcode past the last function; BZ never comes here
        // because both runners handle it themselves.
        throw Korvel::Exception("StackMachine: unknown stack element type " + std::to_string(e.type));
    }
    return top;
}

/// Operations of the fused program beyond the compiled opcodes: an operand and the operation that
/// consumes it in one step. Each keeps the compiled order of checks and the same arithmetic.
enum FusedOp {
    // Values start at 100 so they never clash with a compiled opcode, which lets a fused element
    // carry either kind in op.
    F_PUSH_VAR = 100,  // IDENTIFIER
    F_PUSH_CONST,      // FLOAT with a finite value
    F_ADD_VAR,         // IDENTIFIER ADD
    F_MULT_VAR,        // IDENTIFIER MULT
    F_NEGADD_VAR,      // IDENTIFIER SUB ADD
    F_RECIPMULT_VAR,   // IDENTIFIER DIV MULT
    F_POW_VAR,         // IDENTIFIER POW
    F_ADD_CONST,       // FLOAT ADD
    F_MULT_CONST,      // FLOAT MULT
    F_NEGADD_CONST,    // FLOAT SUB ADD (value holds the negated constant)
    F_RECIPMULT_CONST, // FLOAT DIV MULT (value holds the reciprocal; only for a finite non-zero one)
    F_POW_CONST,       // FLOAT POW
    F_LT_CONST,        // FLOAT LT ... FLOAT NE
    F_GT_CONST,
    F_LE_CONST,
    F_GE_CONST,
    F_EQ_CONST,
    F_NE_CONST,
    F_NEGADD,          // SUB ADD
    F_RECIPMULT,       // DIV MULT
    F_VAR_POW_VAR,     // IDENTIFIER IDENTIFIER POW
    F_VAR_MULT_VAR,    // IDENTIFIER IDENTIFIER MULT
    F_VAR_POW_VAR_KEEP, // F_VAR_POW_VAR that also keeps its result for a later identical power
    F_REUSE_POWER      // pushes the kept result of an identical earlier power
};

/// Powers of two variables whose results one evaluation keeps for reuse (Hill terms repeat S^n).
constexpr int KEPT_POWERS = 8;

} // namespace

// Executes instructions in order; only BZ moves the program counter by anything other than one,
// forward by its offset.
double StackMachine::run(const double* values, double* s) {
    int top = -1;
    const StackElement* pc = program;
    const StackElement* const end = program + count;
    while (pc < end) {
        if (pc->type == TYPE_BZ) {
            if (pc->branchOffset <= 0) { // zero would loop forever, a negative offset leave the program
                showInstructions();
                throw "StackMachine::evaluate(), BZ with zero offset, should never happend";
            }
            // On zero the condition stays on the stack and control jumps; otherwise the condition
            // is popped and the next instruction runs. A jump past the end simply stops the loop.
            if (s[top] == 0.0) {
                pc += pc->branchOffset;
                continue;
            }
            top--;
        } else {
            top = execute(*pc, s, top, values);
        }
        pc++;
    }
    // An empty program ends here with top still -1.
    if (top < 0) {
        throw Korvel::Exception("StackMachine: the program left no value");
    }
    return s[top];
}

// Builds fused in one left-to-right pass in which three-instruction groups are tried before two-
// and one-instruction ones, then translates branch targets into fused positions.
void StackMachine::fuse() {
    // A group may not swallow an instruction that a branch lands on: the branch must find it alone.
    std::vector<bool> target(static_cast<size_t>(count) + 1, false);
    for (int i = 0; i < count; i++) {
        // A target of exactly count marks a branch to just past the end; targets beyond it are not
        // marked and later map to the end of the fused program.
        if (program[i].type == TYPE_BZ && program[i].branchOffset > 0 && i + program[i].branchOffset <= count) {
            target[static_cast<size_t>(i + program[i].branchOffset)] = true;
        }
    }
    // is() holds only for an instruction that exists, has the given type and is not a branch
    // target; it guards every instruction a group absorbs after its first.
    auto is = [&](int i, int type) { return i < count && program[i].type == type && !target[static_cast<size_t>(i)]; };
    // Only finite constants fuse: the compiled FLOAT push would raise a range error for any other
    // value, and the fused steps skip that check.
    auto finiteConstant = [&](int i) { return program[i].type == TYPE_FLOAT && std::isfinite(program[i].value); };
    // Maps each compiled index that starts a group to its fused position; indices inside a group
    // stay -1, and no branch reaches them because groups avoid targets.
    std::vector<int> newIndex(static_cast<size_t>(count) + 1, -1);
    fused.clear();
    int i = 0;
    while (i < count) {
        newIndex[static_cast<size_t>(i)] = static_cast<int>(fused.size());
        const StackElement& e = program[i];
        // Unless a pattern below changes it, op stays the compiled opcode, which runFused either
        // handles inline or passes to execute() through source.
        FusedElement f{e.type, e.vectorIndex, 0, e.value, &e};
        int length = 1;
        const bool var = e.type == TYPE_IDENTIFIER;
        const bool constant = finiteConstant(i);
        // Example: var[2] var[5] POW becomes one F_VAR_POW_VAR with index 2 and index2 5, the
        // candidate for reuseRepeatedPowers().
        if (var && is(i + 1, TYPE_IDENTIFIER) && (is(i + 2, TYPE_POW) || is(i + 2, TYPE_MULT))) {
            f.op = program[i + 2].type == TYPE_POW ? F_VAR_POW_VAR : F_VAR_MULT_VAR;
            f.index2 = program[i + 1].vectorIndex;
            length = 3;
        } else if ((var || constant) && is(i + 1, TYPE_SUB) && is(i + 2, TYPE_ADD)) {
            f.op = var ? F_NEGADD_VAR : F_NEGADD_CONST;
            f.value = -e.value;
            length = 3;
        } else if (var && is(i + 1, TYPE_DIV) && is(i + 2, TYPE_MULT)) {
            f.op = F_RECIPMULT_VAR;
            length = 3;
        } else if (constant && e.value != 0.0 && std::isfinite(1.0 / e.value) && is(i + 1, TYPE_DIV) &&
                   is(i + 2, TYPE_MULT)) {
            f.op = F_RECIPMULT_CONST;
            f.value = 1.0 / e.value;
            length = 3;
        } else if ((var || constant) && i + 1 < count && !target[static_cast<size_t>(i + 1)]) {
            const int next = program[i + 1].type;
            length = 2;
            if (next == TYPE_ADD) {
                f.op = var ? F_ADD_VAR : F_ADD_CONST;
            } else if (next == TYPE_MULT) {
                f.op = var ? F_MULT_VAR : F_MULT_CONST;
            } else if (next == TYPE_POW) {
                f.op = var ? F_POW_VAR : F_POW_CONST;
            } else if (constant && next >= TYPE_LT && next <= TYPE_NE) {
                // The comparison opcodes and F_LT_CONST..F_NE_CONST share their order, so GE (5)
                // maps to F_LT_CONST + 3, which is F_GE_CONST.
                f.op = F_LT_CONST + (next - TYPE_LT);
            } else {
                length = 1;
            }
        }
        // No operand group matched: a variable or constant becomes a plain push, and a lone SUB or
        // DIV may still pair with the following ADD or MULT.
        if (length == 1) {
            if (var) {
                f.op = F_PUSH_VAR;
            } else if (constant) {
                f.op = F_PUSH_CONST;
            } else if (e.type == TYPE_SUB && is(i + 1, TYPE_ADD)) {
                f.op = F_NEGADD;
                length = 2;
            } else if (e.type == TYPE_DIV && is(i + 1, TYPE_MULT)) {
                f.op = F_RECIPMULT;
                length = 2;
            }
        }
        fused.push_back(f);
        i += length;
    }
    // Lets a branch landing exactly on count map to the fused end.
    newIndex[static_cast<size_t>(count)] = static_cast<int>(fused.size());
    // Runs before branch targets are filled in; it leaves the program unchanged whenever any
    // branch exists.
    reuseRepeatedPowers();
    for (FusedElement& f : fused) {
        if (f.op == TYPE_BZ && f.source->branchOffset > 0) {
            const long destination = (f.source - program) + f.source->branchOffset;
            // Example: BZ at 2 with offset 3 lands on compiled 5; if instructions 0 to 2 stay
            // single and 3 and 4 fuse into fused element 3, newIndex[5] is 4. A destination at or
            // past count becomes fused.size(), which ends the run.
            f.index = destination >= count ? static_cast<int>(fused.size()) : newIndex[static_cast<size_t>(destination)];
        }
    }
}

void StackMachine::reuseRepeatedPowers() {
    // Only in straight-line programs: there every earlier power has run before a later one, and
    // with the same operands (the value array does not change during an evaluation) it gave the
    // same finite result, so the later one can take it without computing or failing again.
    for (const FusedElement& f : fused) {
        if (f.op == TYPE_BZ) {
            return;
        }
    }
    int kept = 0;
    for (size_t i = 0; i < fused.size(); i++) {
        // Duplicates already turned into reuses no longer match here, so each set of identical
        // powers is paired only once.
        if (fused[i].op != F_VAR_POW_VAR) {
            continue;
        }
        // The slot is assigned at the first later duplicate: the earlier power becomes a KEEP that
        // stores into it and every duplicate reads it back. Example: S^n three times gives KEEP,
        // REUSE, REUSE sharing slot 0.
        int slot = -1;
        for (size_t j = i + 1; j < fused.size(); j++) {
            if (fused[j].op == F_VAR_POW_VAR && fused[j].index == fused[i].index && fused[j].index2 == fused[i].index2) {
                if (slot < 0) {
                    // With all slots in use the pass stops; pairs already marked still keep and
                    // reuse the same slot.
                    if (kept == KEPT_POWERS) {
                        return;
                    }
                    slot = kept++;
                    fused[i].op = F_VAR_POW_VAR_KEEP;
                    fused[i].value = slot;
                }
                fused[j].op = F_REUSE_POWER;
                fused[j].value = slot;
            }
        }
    }
}

double StackMachine::runFused(const double* values, double* stack) {
    // The top of the stack lives in `tos`; base[0 .. top-1] hold the values below it. base[-1] is a
    // scratch slot, so pushing onto an empty stack needs no test.
    double* const base = stack + 1;
    // The scratch slot gets a defined value before anything is spilled into it; the first push
    // writes the initial tos there.
    stack[0] = 0.0;
    // top keeps run()'s meaning, the index of the top value and -1 when empty, but that value sits
    // in tos rather than base[top]. Example: after pushing 3 and 4, base[0] is 3, tos is 4 and top
    // is 1.
    int top = -1;
    double tos = 0.0;
    // Left uninitialised: each slot is written by its KEEP element before any REUSE of it runs,
    // which the straight-line order ensures.
    double keptPowers[KEPT_POWERS];
    const FusedElement* const begin = fused.data();
    const FusedElement* const end = begin + fused.size();
    const FusedElement* pc = begin;
    while (pc < end) {
        switch (pc->op) {
        case F_PUSH_VAR: {
            // The value is checked before the push, as the compiled IDENTIFIER does.
            const double v = checked(values[pc->index]);
            base[top++] = tos;
            tos = v;
            break;
        }
        case F_PUSH_CONST:
            base[top++] = tos;
            tos = pc->value;
            break;
        case F_VAR_POW_VAR: {
            const double u = checked(values[pc->index]);
            const double v = checked(values[pc->index2]);
            base[top++] = tos;
            tos = checked(power(u, v));
            break;
        }
        case F_VAR_POW_VAR_KEEP: {
            const double u = checked(values[pc->index]);
            const double v = checked(values[pc->index2]);
            base[top++] = tos;
            tos = checked(power(u, v));
            // value holds the slot number as a double, set by reuseRepeatedPowers().
            keptPowers[static_cast<int>(pc->value)] = tos;
            break;
        }
        case F_REUSE_POWER:
            base[top++] = tos;
            // No check or power call: the kept result was already finite for the same operands.
            tos = keptPowers[static_cast<int>(pc->value)];
            break;
        case F_VAR_MULT_VAR: {
            const double u = checked(values[pc->index]);
            const double v = checked(values[pc->index2]);
            base[top++] = tos;
            // v * u follows the operand order of the compiled MULT, the later operand times the
            // earlier one.
            tos = checked(v * u);
            break;
        }
        // These steps fold their operand straight into tos, so the stack depth stays the same and
        // the operand is never pushed.
        case F_ADD_VAR: tos = checked(checked(values[pc->index]) + tos); break;
        case F_MULT_VAR: tos = checked(checked(values[pc->index]) * tos); break;
        case F_NEGADD_VAR: tos = checked(-checked(values[pc->index]) + tos); break;
        case F_RECIPMULT_VAR: {
            const double v = checked(values[pc->index]);
            if (v == 0.0) {
                divideByZero();
            }
            tos = checked(checked(1.0 / v) * tos);
            break;
        }
        case F_POW_VAR: tos = checked(power(tos, checked(values[pc->index]))); break;
        case F_ADD_CONST: tos = checked(pc->value + tos); break;
        case F_MULT_CONST: tos = checked(pc->value * tos); break;
        // value already holds the negated constant, so this adds like F_ADD_CONST.
        case F_NEGADD_CONST: tos = checked(pc->value + tos); break;
        // value holds the reciprocal computed once in fuse().
        case F_RECIPMULT_CONST: tos = checked(pc->value * tos); break;
        case F_POW_CONST: tos = checked(power(tos, pc->value)); break;
        // The constant is the right operand, matching the compiled order in which it was pushed
        // second.
        case F_LT_CONST: tos = tos < pc->value ? 1.0 : 0.0; break;
        case F_GT_CONST: tos = tos > pc->value ? 1.0 : 0.0; break;
        case F_LE_CONST: tos = tos <= pc->value ? 1.0 : 0.0; break;
        case F_GE_CONST: tos = tos >= pc->value ? 1.0 : 0.0; break;
        case F_EQ_CONST: tos = tos == pc->value ? 1.0 : 0.0; break;
        case F_NE_CONST: tos = tos != pc->value ? 1.0 : 0.0; break;
        // Pops the earlier value and subtracts tos from it.
        case F_NEGADD: tos = checked(-tos + base[--top]); break;
        case F_RECIPMULT:
            if (tos == 0.0) {
                divideByZero();
            }
            // The reciprocal is checked first, as the compiled DIV does, and then the product.
            tos = checked(checked(1.0 / tos) * base[--top]);
            break;
        case TYPE_ADD: tos = checked(tos + base[--top]); break;
        case TYPE_MULT: tos = checked(tos * base[--top]); break;
        case TYPE_SUB: tos = -tos; break;
        case TYPE_NOT: tos = tos == 0.0 ? 1.0 : 0.0; break;
        // Two-operand comparisons pop the earlier value from base as the left operand.
        case TYPE_LT: tos = base[--top] < tos ? 1.0 : 0.0; break;
        case TYPE_GT: tos = base[--top] > tos ? 1.0 : 0.0; break;
        case TYPE_LE: tos = base[--top] <= tos ? 1.0 : 0.0; break;
        case TYPE_GE: tos = base[--top] >= tos ? 1.0 : 0.0; break;
        case TYPE_EQ: tos = base[--top] == tos ? 1.0 : 0.0; break;
        case TYPE_NE: tos = base[--top] != tos ? 1.0 : 0.0; break;
        case TYPE_AND: tos = (base[--top] != 0.0 && tos != 0.0) ? 1.0 : 0.0; break;
        case TYPE_OR: tos = (base[--top] != 0.0 || tos != 0.0) ? 1.0 : 0.0; break;
        case TYPE_POW: tos = checked(power(base[--top], tos)); break;
        case TYPE_EXP: tos = checked(std::exp(tos)); break;
        case TYPE_BZ:
            if (pc->source->branchOffset <= 0) {
                showInstructions();
                throw "StackMachine::evaluate(), BZ with zero offset, should never happend";
            }
            // index holds the absolute fused target set by fuse(); on zero the condition stays in
            // tos, otherwise it is popped and tos reloads from base.
            if (tos == 0.0) {
                pc = begin + pc->index;
                continue;
            }
            tos = base[--top];
            break;
        default:
            // Every other opcode: tos is spilled into base[top] so execute() sees the same layout
            // as run(), then reloaded. Example: SQRT with top 0 writes tos to base[0], takes the
            // root there and reads it back.
            base[top] = tos;
            top = execute(*pc->source, base, top, values);
            tos = base[top];
            break;
        }
        pc++;
    }
    // Same end condition as run(): no value left means the program produced nothing.
    if (top < 0) {
        throw Korvel::Exception("StackMachine: the program left no value");
    }
    return tos;
}

// Prints the compiled program, not the fused form: branches with their offset, pushes with their
// constant or variable index, other opcodes by mnemonic.
void StackMachine::showInstructions() {
    for (int i = 0; i < count; i++) {
        const StackElement& e = program[i];
        switch (e.type) {
        case TYPE_BZ: std::cout << "BZ  " << e.branchOffset << std::endl; break;
        case TYPE_FLOAT: std::cout << "PUSH " << e.value << std::endl; break;
        case TYPE_IDENTIFIER: std::cout << "PUSH var[" << e.vectorIndex << "]" << std::endl; break;
        default:
            // mnemonics covers opcodes 0 to 51; 52 is J1, and anything else prints as unknown.
            if (e.type >= 0 && e.type < 52) {
                std::cout << mnemonics[e.type] << "()" << std::endl;
            } else if (e.type == 52) {
                std::cout << "J1()" << std::endl;
            } else {
                std::cout << "unknown()" << std::endl;
            }
        }
    }
}

} // namespace Korvel

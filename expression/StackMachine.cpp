#include "StackMachine.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <math.h>
#include <vector>

#include "DivideByZeroException.h"
#include "ExpressionException.h"
#include "FunctionDomainException.h"
#include "FunctionRangeException.h"
#include "MathUtil.h"
#include "SymbolTableEntry.h"
#include "ValueProxy.h"

const std::string functionNamesKRDL[FUNCTION_COUNT] = {
    "exp",   "sqrt",  "abs",   "pow",   "log",   "sin",   "cos",   "tan",       "asin",
    "acos",  "atan",  "atan2", "max",   "min",   "ceil",  "floor", "csc",       "cot",
    "sec",   "acsc",  "acot",  "asec",  "sinh",  "cosh",  "tanh",  "csch",      "coth",
    "sech",  "asinh", "acosh", "atanh", "acsch", "acoth", "asech", "factorial",
#ifndef KORVEL_EXPRESSION_ODE
    "j1",
#endif
};

const int functionArgumentCount[FUNCTION_COUNT] = {
    1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
#ifndef KORVEL_EXPRESSION_ODE
    1,
#endif
};

const int StackMachine_LookupTable[FUNCTION_COUNT] = {
    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34,
    35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51,
#ifndef KORVEL_EXPRESSION_ODE
    52,
#endif
};

const int StackMachine_RelationalLookupTable[7] = {TYPE_UNKNOWN, TYPE_LT, TYPE_GT, TYPE_LE,
                                                   TYPE_GE,      TYPE_EQ, TYPE_NE};

namespace {

/// Stack held in the evaluating call's frame; a program needing more gets a heap stack for that call.
constexpr int LOCAL_STACK_SIZE = 64;

const char* const mnemonics[52] = {
    "unknown", "BZ",    "LT",    "GT",    "LE",    "GE",    "EQ",    "NE",    "AND",   "OR",   "NOT",
    "ADD",     "SUB",   "MULT",  "DIV",   "FLOAT", "IDENTIFIER", "EXP", "SQRT", "ABS",  "POW",  "LOG",
    "SIN",     "COS",   "TAN",   "ASIN",  "ACOS",  "ATAN",  "TAN2",  "MAX",   "MIN",   "CEIL", "FLOOR",
    "CSC",     "COT",   "SEC",   "ACSC",  "ACOT",  "ASEC",  "SINH",  "COSH",  "TANH",  "CSCH", "COTH",
    "SECH",    "ASINH", "ACOSH", "ATANH", "ACSCH", "ACOTH", "ASECH", "FACTORIAL"};

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) {
        std::vsnprintf(&text[0], text.size() + 1, fmt, args);
    }
    va_end(args);
    return text;
}

[[noreturn]] __attribute__((noinline, cold)) void domainError(const char* fmt, double u) {
    throw FunctionDomainException(format(fmt, u));
}

[[noreturn]] __attribute__((noinline, cold)) void domainError(const char* fmt, double u, double v) {
    throw FunctionDomainException(format(fmt, u, v));
}

[[noreturn]] __attribute__((noinline, cold)) void rangeError(double value) {
    if (std::isinf(value)) {
        throw FunctionRangeException("Evaluated to infinity");
    }
    throw FunctionRangeException("Evaluated to NaN");
}

[[noreturn]] __attribute__((noinline, cold)) void divideByZero() { throw DivideByZeroException("divide by zero"); }

inline double checked(double value) {
    if (__builtin_expect(!std::isfinite(value), 0)) {
        rangeError(value);
    }
    return value;
}

/// The power rule shared by pow() and "^".
double power(double u, double v) {
    if (u < 0.0 && v != MathUtil::round(v)) {
        domainError("pow(u,v) and u=%lf<0 and v=%lf not an integer", u, v);
    }
    if (u == 0.0 && v < 0.0) {
        domainError("pow(u,v) and u=0 and v=%lf<0 divide by zero", v);
    }
    if (v == 0.0 || u == 1.0) {
        return 1.0;
    }
    const double r = std::pow(u, v);
    if (!std::isfinite(r)) {
        throw FunctionDomainException(format("u^v evaluated to %lf, u=%lf, v=%lf", r, u, v));
    }
    return r;
}

double identifierWithoutArray(const StackElement& e) {
    if (e.valueProxy) {
        return e.valueProxy->getValue();
    }
    const std::string name =
        e.symbolTableEntry ? e.symbolTableEntry->getName() : "var[" + std::to_string(e.vectorIndex) + "]";
    throw ExpressionException("Value proxy not found for indentifier '" + name + "'");
}

} // namespace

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
}

StackMachine::~StackMachine() { delete[] program; }

double StackMachine::evaluate(const double* values) {
    if (maxDepth <= LOCAL_STACK_SIZE) {
        double stack[LOCAL_STACK_SIZE];
        return run(values, stack);
    }
    std::vector<double> stack(static_cast<size_t>(maxDepth));
    return run(values, stack.data());
}

double StackMachine::run(const double* values, double* s) {
    int top = -1;
    const StackElement* pc = program;
    const StackElement* const end = program + count;
    while (pc < end) {
        const int op = pc->type;
        switch (op) {
        case TYPE_BZ:
            if (pc->branchOffset == 0) {
                showInstructions();
                throw "StackMachine::evaluate(), BZ with zero offset, should never happend";
            }
            if (s[top] == 0.0) {
                pc += pc->branchOffset;
                continue;
            }
            top--;
            break;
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
        case TYPE_SUB: s[top] = -s[top]; break;
        case TYPE_MULT: top--; s[top] = checked(s[top + 1] * s[top]); break;
        case TYPE_DIV:
            if (s[top] == 0.0) {
                divideByZero();
            }
            s[top] = checked(1.0 / s[top]);
            break;
        case TYPE_FLOAT: s[++top] = checked(pc->value); break;
        case TYPE_IDENTIFIER:
            s[top + 1] = checked(values ? values[pc->vectorIndex] : identifierWithoutArray(*pc));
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
        case TYPE_MAX: top--; s[top] = s[top + 1] > s[top] ? s[top + 1] : s[top]; break;
        case TYPE_MIN: top--; s[top] = s[top + 1] < s[top] ? s[top + 1] : s[top]; break;
        case TYPE_CEIL: s[top] = std::ceil(s[top]); break;
        case TYPE_FLOOR: s[top] = std::floor(s[top]); break;
        case TYPE_CSC: {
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
            if (std::fabs(s[top]) <= 1.0) {
                domainError("acoth(u) and |u| <= 1.0, u=%lf", s[top]);
            }
            s[top] = checked(MathUtil::acoth(s[top]));
            break;
        case TYPE_ASECH:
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
        case TYPE_J1: s[top] = checked(::j1(s[top])); break;
#endif
        default:
            throw Korvel::Exception("StackMachine: unknown stack element type " + std::to_string(op));
        }
        pc++;
    }
    if (top < 0) {
        throw Korvel::Exception("StackMachine: the program left no value");
    }
    return s[top];
}

void StackMachine::showInstructions() {
    for (int i = 0; i < count; i++) {
        const StackElement& e = program[i];
        switch (e.type) {
        case TYPE_BZ: std::cout << "BZ  " << e.branchOffset << std::endl; break;
        case TYPE_FLOAT: std::cout << "PUSH " << e.value << std::endl; break;
        case TYPE_IDENTIFIER: std::cout << "PUSH var[" << e.vectorIndex << "]" << std::endl; break;
        default:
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

// The expression library as the spatial solver uses it: expressions, symbol
// tables and the exception family.
#pragma once

#include "Exception.h"
#include "Expression.h"
#include "SimpleSymbolTable.h"
#include "SymbolTable.h"

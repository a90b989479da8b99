/**
 * korvel-expr: evaluates expression texts with the Korvel expression library.
 *
 * Sample runs:
 *   korvel-expr rates.txt
 *   echo "Vmax * S / (Km + S) ; Vmax=2 Km=0.5 S=1.5" | korvel-expr
 *
 * Description: every input line holds an expression, then optionally ";" and the values of its
 * identifiers as name=value pairs separated by blanks. Empty lines and lines starting with "#" are
 * skipped. For each line the program prints the expression's infix text and its value, or the exact
 * message of the exception that constructing, binding or evaluating it raised. An expression without
 * values is evaluated as a constant. Exit status: 0 after reading all input, 1 when the input cannot
 * be opened or a name=value pair is malformed.
 */
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "Expression.h"
#include "SimpleSymbolTable.h"

namespace {

bool parseBindings(const std::string& text, std::vector<std::string>& names, std::vector<double>& values,
                   std::string& problem) {
    std::istringstream words(text);
    std::string word;
    while (words >> word) {
        const size_t equals = word.find('=');
        if (equals == std::string::npos || equals == 0) {
            problem = "expected name=value, found \"" + word + "\"";
            return false;
        }
        const std::string number = word.substr(equals + 1);
        char* end = nullptr;
        const double value = std::strtod(number.c_str(), &end);
        if (number.empty() || *end != '\0') {
            problem = "value of " + word.substr(0, equals) + " is not a number: \"" + number + "\"";
            return false;
        }
        names.push_back(word.substr(0, equals));
        values.push_back(value);
    }
    return true;
}

std::string formatValue(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

/// Evaluates one input line; returns false for a malformed binding list.
bool runLine(const std::string& line, int lineNumber) {
    const size_t separator = line.find(';');
    const std::string text = line.substr(0, separator);
    std::vector<std::string> names;
    std::vector<double> values;
    if (separator != std::string::npos) {
        std::string problem;
        if (!parseBindings(line.substr(separator + 1), names, values, problem)) {
            std::cerr << "korvel-expr: line " << lineNumber << ": " << problem << std::endl;
            return false;
        }
    }
    try {
        Korvel::Expression expression(text);
        double result;
        if (names.empty()) {
            result = expression.evaluateConstant();
        } else {
            SimpleSymbolTable table(names.data(), static_cast<int>(names.size()));
            expression.bindExpression(&table);
            result = expression.evaluateVector(values.data());
        }
        std::cout << expression.infix() << " = " << formatValue(result) << std::endl;
    } catch (Korvel::Exception& e) {
        std::cout << e.getMessage() << std::endl;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: korvel-expr [file]" << std::endl;
        return 1;
    }
    std::ifstream file;
    if (argc == 2) {
        file.open(argv[1]);
        if (!file) {
            std::cerr << "korvel-expr: cannot open " << argv[1] << std::endl;
            return 1;
        }
    }
    std::istream& input = argc == 2 ? static_cast<std::istream&>(file) : std::cin;
    std::string line;
    int lineNumber = 0;
    bool ok = true;
    while (std::getline(input, line)) {
        lineNumber++;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back(); // a file written with CR LF line ends
        }
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') {
            continue;
        }
        ok = runLine(line, lineNumber) && ok;
    }
    return ok ? 0 : 1;
}

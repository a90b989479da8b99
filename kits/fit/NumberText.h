#ifndef KORVEL_FIT_NUMBERTEXT_H
#define KORVEL_FIT_NUMBERTEXT_H

#include <string>

/**
 * The one reading of a number in the texts the estimation reads: the problem
 * document's attributes and texts, the data file's cells and the fit items'
 * bounds.
 *
 * A number is the whole text, blanks (spaces, tabs, line ends) around it
 * aside: an optional sign, digits with an optional decimal point (at least one
 * digit in all), an optional exponent ("e" or "E", an optional sign, digits).
 * It is read in the C locale whatever the process's locale. Anything else
 * ("abc", "1,5", "2.5e3x", "0x10", "true", "nan", "inf", "") is not a number;
 * a number beyond the range of a double ("1e999") is not finite; one too small
 * for it ("1e-400") reads as 0.
 */
namespace NumberText
{
enum class Read { number, notANumber, notFinite };

/// Reads text as above; value is set only when the result is Read::number.
Read readDecimal(const std::string& text, double& value);

/// The text without the blanks around it.
std::string trim(const std::string& text);

/**
 * Whether text (blanks around it aside) is one of the words that stand for an
 * infinite value: "INF", "Inf", "inf", "Infinity", "infinity", "INFINITY",
 * each with an optional sign. value receives the signed infinity.
 */
bool readInfinityWord(const std::string& text, double& value);

/**
 * Whether text (blanks before it aside) begins with a decimal number, that
 * is a number of the syntax above can be read from its start: an optional
 * sign, then a digit or a point followed by a digit ("1,5", "2e", "-.5x",
 * "0x10" do; "-", ".", "-x", "NA", "inf" do not).
 */
bool beginsWithNumber(const std::string& text);

/// A double for messages: the shortest of up to 15 significant digits.
std::string show(double value);
}

#endif

/*
 * Implements the base expression error and its helpers. Title and message are kept apart: what()
 * gives only the message, and getMessage() joins the title to the exact message, which a subclass
 * can override. rethrowException throws a fresh copy typed as the exact listed class of its
 * argument.
 */
#include "Exception.h"

#include <cstdio>
#include <typeinfo>

#include "DivideByZeroException.h"
#include "ExpressionBindingException.h"
#include "ExpressionException.h"
#include "FunctionDomainException.h"
#include "FunctionRangeException.h"
#include "ParseException.h"
#include "ParserException.h"
#include "RuntimeException.h"

namespace Korvel {

Exception::Exception(std::string message) : message(std::move(message)), title("Exception") {}

Exception::Exception(std::string title, std::string message)
    : message(std::move(message)), title(std::move(title)) {}

Exception::~Exception() = default;

const char* Exception::what() const noexcept { return message.c_str(); }

std::string Exception::getExactMessage() const { return message; }

std::string Exception::getMessage() const { return title + " : " + getExactMessage(); }

namespace {
template <class T>
bool rethrowAs(Exception& e) {
    // typeid compares dynamic types exactly, so a subclass of T never matches T, and the order of
    // the calls below does not matter.
    if (typeid(e) == typeid(T)) {
        throw static_cast<T&>(e);
    }
    return false;
}
} // namespace

void Exception::rethrowException(Exception& e, std::string newMessage) {
    // The new message is written into e itself, so the caller's object changes too.
    if (!newMessage.empty()) {
        e.message = std::move(newMessage);
    }
    // The copy carries title, message and (for ParseException) the parse details.
    rethrowAs<ParseException>(e);
    rethrowAs<ParserException>(e);
    rethrowAs<DivideByZeroException>(e);
    rethrowAs<FunctionDomainException>(e);
    rethrowAs<FunctionRangeException>(e);
    rethrowAs<ExpressionBindingException>(e);
    rethrowAs<ExpressionException>(e);
    rethrowAs<RuntimeException>(e);
    // Any other dynamic type is rethrown as a plain Exception that carries only its title and
    // message.
    throw Exception(e.title, e.message);
}

std::string Exception::add_escapes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
        // NUL bytes are dropped.
        case 0: break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\\""; break;
        case '\'': out += "\\'"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c >= 0x20 && c <= 0x7e) {
                out += static_cast<char>(c);
            } else {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            }
        }
    }
    return out;
}

} // namespace Korvel

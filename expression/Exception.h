#pragma once

#include <exception>
#include <string>

namespace Korvel {

/// Base of every expression error: a title naming the kind and a message saying what happened.
/// Thrown as an object and caught by reference.
class Exception : public std::exception {
public:
    /// Title "Exception".
    explicit Exception(std::string message);
    /// Title and message as given.
    Exception(std::string title, std::string message);
    Exception(const Exception& other) = default;
    Exception& operator=(const Exception& other) = default;
    ~Exception() override;

    /// The message alone, without the title; valid while this object lives.
    const char* what() const noexcept override;
    /// A copy of the message (overridden by ParseException, which builds its text).
    virtual std::string getExactMessage() const;
    /// Title, " : " and getExactMessage() joined.
    std::string getMessage() const;
    /// The kind of the exception.
    const std::string& getTitle() const { return title; }

    /// Throws a new exception of the exact class of `e` carrying its title and message.
    /// A non-empty `newMessage` first replaces the message of `e` itself.
    [[noreturn]] static void rethrowException(Exception& e, std::string newMessage);
    /// Makes a text printable: C escapes for control characters and quotes, \uXXXX for other bytes.
    static std::string add_escapes(const std::string& text);

protected:
    std::string message;
    std::string title;
};

} // namespace Korvel

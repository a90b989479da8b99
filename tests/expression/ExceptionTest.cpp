// The exception family: titles, joined messages, class-preserving rethrow, escaping of offending text.
#include "IOException.h"
#include "RuntimeException.h"
#include "TestSupport.h"

using namespace korvel_test;

// For every class, getMessage gives "<title> : <message>", with the class name as the default
// title. IOException is the exception: its title is "Exception" and its message starts with
// "IOException: ".
TEST(Exception, GetMessageJoinsTitleAndMessage) {
    struct Case {
        std::function<void()> raise;
        std::string message;
    } cases[] = {
        {[] { throw Korvel::Exception("x"); }, "Exception : x"},
        {[] { throw Korvel::Exception("Title", "x"); }, "Title : x"},
        {[] { throw ExpressionException("x"); }, "ExpressionException : x"},
        {[] { throw ExpressionBindingException("x"); }, "ExpressionBindingException : x"},
        {[] { throw DivideByZeroException("divide by zero"); }, "DivideByZeroException : divide by zero"},
        {[] { throw FunctionDomainException("x"); }, "FunctionDomainException : x"},
        {[] { throw FunctionRangeException("x"); }, "FunctionRangeException : x"},
        {[] { throw ParserException("x"); }, "ParserException : x"},
        {[] { throw RuntimeException("x"); }, "RuntimeException : x"},
        {[] { throw IOException("x"); }, "Exception : IOException: x"},
    };
    // Each thrower runs on its own, so one case that throws something unexpected does not hide the
    // others.
    for (const Case& c : cases) {
        EXPECT_EQ(anyMessageOf(c.raise), c.message);
    }
}

// what() gives the message without the title, and it gives the same text through a std::exception
// reference.
TEST(Exception, WhatGivesTheMessageWithoutTitle) {
    const FunctionDomainException e("bad argument");
    EXPECT_STREQ(e.what(), "bad argument");
    const std::exception& base = e;
    EXPECT_STREQ(base.what(), "bad argument");
}

// Throws each class, catches it as the base class, then rethrows it with an empty new message. The
// outer handler for the exact class must receive it with its message unchanged.
TEST(Exception, RethrowKeepsTheExactClass) {
    // Each listed class comes back as itself, caught by its own handler.
    auto roundTrip = [](auto original) {
        using E = decltype(original);
        try {
            try {
                throw original;
            } catch (Korvel::Exception& e) {
                // With an empty second argument, the message is left as it was, as the check on
                // getMessage below confirms.
                Korvel::Exception::rethrowException(e, "");
            }
        } catch (E& again) {
            // Exact typeid equality also rules out a subclass of E arriving here.
            EXPECT_EQ(typeid(again), typeid(E));
            EXPECT_EQ(again.getMessage(), original.getMessage());
            return;
        } catch (...) {
        }
        // Reached only when something other than E came out of the rethrow, since the catch-all
        // handler above swallows it.
        ADD_FAILURE() << typeid(E).name() << " lost its class";
    };
    roundTrip(ParserException("p"));
    roundTrip(DivideByZeroException("d"));
    roundTrip(FunctionDomainException("f"));
    roundTrip(FunctionRangeException("r"));
    roundTrip(ExpressionBindingException("b"));
    roundTrip(ExpressionException("Custom", "e"));
    roundTrip(RuntimeException("rt"));
}

// Rethrowing with a new message also rewrites the object that was passed in: both the caught
// exception and the original show "new".
TEST(Exception, RethrowWithNewMessageChangesTheCaughtObjectToo) {
    FunctionDomainException original("old");
    try {
        Korvel::Exception::rethrowException(original, "new");
    } catch (FunctionDomainException& e) {
        EXPECT_EQ(e.getMessage(), "FunctionDomainException : new");
    }
    EXPECT_EQ(original.getMessage(), "FunctionDomainException : new");
}

// IOException is not among the classes that rethrow as themselves, so it comes back as a plain
// Korvel::Exception carrying the new message, and its own handler never matches.
TEST(Exception, RethrowOfClassesOutsideTheListGivesPlainException) {
    IOException io("eof");
    bool caughtAsIo = false;
    try {
        try {
            Korvel::Exception::rethrowException(io, "y");
        } catch (IOException&) {
            caughtAsIo = true;
        }
    } catch (Korvel::Exception& e) {
        EXPECT_EQ(typeid(e), typeid(Korvel::Exception));
        EXPECT_EQ(e.getMessage(), "Exception : y");
    }
    EXPECT_FALSE(caughtAsIo);
}

TEST(Exception, AddEscapesMakesEveryByteVisible) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"plain text 0-9 ~", "plain text 0-9 ~"},
        {std::string("\t\"\x01", 3), "\\t\\\"\\u0001"},
        {"\b\n\f\r'\\", "\\b\\n\\f\\r\\'\\\\"},
        {std::string("a\0b", 3), "ab"},
        {"\x7f\xe9", "\\u007f\\u00e9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Korvel::Exception::add_escapes(c.in), c.out);
    }
}

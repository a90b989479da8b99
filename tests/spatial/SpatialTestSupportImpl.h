/*
 * Runs a callable and returns the message of a thrown C string, std::string or Korvel::Exception.
 */
#pragma once

#include "ExpressionImpl.h"

template <typename F>
std::string failureText(F&& call)
{
    try {
        call();
    } catch (const char* text) {
        return text;
    } catch (const std::string& text) {
        return text;
    } catch (Korvel::Exception& e) {
        return e.getMessage();
    }
    /* Empty when the call returned normally; other exception types propagate uncaught. */
    return "";
}

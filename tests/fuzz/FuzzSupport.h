#pragma once
// What the fuzz targets share: a private scratch folder for the readers that
// take a file name, removed when the fuzzer ends normally.

#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <typeinfo>

namespace korvelfuzz {

/// Prints a line where the sanitizers print their reports: scripts/fuzz runs
/// the targets with -close_fd_mask=3, which silences the readers' own output
/// (standard output and standard error) but not this channel.
inline void report(const std::string& line) { __sanitizer_report_error_summary(("korvel fuzz: " + line).c_str()); }

/// An exception that escapes a target ends the run; this names it first.
inline void nameEscapedException()
{
    std::string what = "an exception escaped the reader";
    if (std::exception_ptr escaped = std::current_exception()) {
        try {
            std::rethrow_exception(escaped);
        } catch (const std::exception& e) {
            what += std::string(": ") + typeid(e).name() + ": " + e.what();
        } catch (const std::string& text) {
            what += ": a string: " + text;
        } catch (const char* text) {
            what += std::string(": a character string: ") + (text != nullptr ? text : "(null)");
        } catch (...) {
            what += " (of a type the target does not know)";
        }
    }
    report(what);
    std::abort();
}

inline const bool escapedExceptionsNamed = [] {
    std::set_terminate(nameEscapedException);
    return true;
}();

/// Ends the run as a finding: the fuzzer keeps the input that led here.
[[noreturn]] inline void finding(const std::string& what)
{
    report(what);
    std::abort();
}

/// A folder of its own below the temporary folder, made on first use and
/// removed with everything in it at exit. A crash leaves it behind, with the
/// input that crashed (the fuzzer writes the reproducer elsewhere too).
inline const std::string& scratchFolder()
{
    // The path outlives every static object: the removal at exit runs after their destructors.
    static char path[4096];
    static const std::string folder = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/korvel-fuzz-XXXXXX";
        if (pattern.size() >= sizeof path) {
            finding("the temporary folder's name is too long");
        }
        pattern.copy(path, pattern.size());
        if (::mkdtemp(path) == nullptr) {
            finding("no scratch folder below " + pattern);
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        });
        return std::string(path);
    }();
    return folder;
}

/// Path of a file in the scratch folder.
inline std::string scratchPath(const std::string& name) { return scratchFolder() + "/" + name; }

/// Writes bytes to a file of the scratch folder; returns its path.
inline std::string writeScratchFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = scratchPath(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out) {
        finding("cannot write " + path);
    }
    return path;
}

/// Removes the file written for one input.
inline void removeScratchFile(const std::string& path) { std::remove(path.c_str()); }

/// What exit() throws, in a target linked with -Wl,--wrap=exit and
/// WrappedExit.cpp, while `exitThrows` is set: the program's way out unwinds
/// to the target, which decides whether it is a finding.
struct ProgramStopped {
    int status;
};

/// Set while an input is handled; exit() clears it as it throws, so that an
/// exit() during the unwinding is the real one.
extern bool exitThrows;

/// A refusal must say what is wrong.
inline void expectText(const std::string& text)
{
    if (text.empty()) {
        finding("an input was refused without a text");
    }
}

/// The input as text (the bytes as they are, embedded zeros included).
inline std::string inputText(const uint8_t* data, size_t size)
{
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace korvelfuzz

#pragma once

// The encoding of the child's output that a test decodes in. On POSIX it is the locale's
// codeset: the run's own must be UTF-8 or the C locale, which is read as UTF-8. On Windows it is
// the console's code page, UTF-8 while an object of Utf8ChildOutput lives where the process has
// a console, and the OEM code page where it has none (as under Wine without a display).

#include "LocalText.h"

#ifdef _WIN32
#include <windows.h>
#endif

class Utf8ChildOutput {
  public:
    Utf8ChildOutput() {
#ifdef _WIN32
        saved = ::GetConsoleOutputCP();
        if (saved != 0) {
            ::SetConsoleOutputCP(CP_UTF8);
        }
#endif
    }
    Utf8ChildOutput(const Utf8ChildOutput&) = delete;
    Utf8ChildOutput& operator=(const Utf8ChildOutput&) = delete;
    ~Utf8ChildOutput() {
#ifdef _WIN32
        if (saved != 0) {
            ::SetConsoleOutputCP(saved);
        }
#endif
    }

    // Whether the child's output is UTF-8. Only a Windows process without a console has no
    // choice.
    bool holds() const {
        return childOutputIsUtf8();
    }

  private:
#ifdef _WIN32
    UINT saved = 0;
#endif
};

// Skips a test of UTF-8 rows where the child's output cannot be UTF-8, and fails it on POSIX,
// whose test runs must be in UTF-8 or the C locale.
#ifdef _WIN32
#define REQUIRE_UTF8_CHILD_OUTPUT(output)                                                          \
    do {                                                                                           \
        if (!(output).holds()) {                                                                   \
            GTEST_SKIP() << "the child's output is the OEM code page here";                        \
        }                                                                                          \
    } while (false)
#else
#define REQUIRE_UTF8_CHILD_OUTPUT(output) ASSERT_TRUE((output).holds())
#endif

#pragma once

#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h> // newlocale and uselocale on macOS
#endif

namespace Korvel {

/// Switches the calling thread to the "C" locale for as long as it lives, so that reading and
/// printing numbers use a decimal point whatever locale the host process has set (a Java virtual
/// machine loading the library sets the user's locale, which may write decimal commas).
/// Header-only, so the JNI libraries that do not link the expression library can use it too.
class CLocaleScope {
public:
    // With no "C" locale object (newlocale failed) uselocale(0) only reports the current one.
    CLocaleScope() : previous(uselocale(cLocale())) {}
    ~CLocaleScope()
    {
        if (cLocale() != static_cast<locale_t>(0)) {
            uselocale(previous);
        }
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    static locale_t cLocale()
    {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        return c;
    }

    locale_t previous;
};

} // namespace Korvel

#pragma once

#include <locale.h>
#if defined(__APPLE__)
#include <xlocale.h> // newlocale and uselocale on macOS
#endif

namespace Korvel {

/// Switches the calling thread to the "C" locale for as long as it lives, so that reading and
/// printing numbers use a decimal point whatever locale the host process has set (a Java virtual
/// machine loading the library sets the user's locale, which may write decimal commas).
class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous;
};

} // namespace Korvel

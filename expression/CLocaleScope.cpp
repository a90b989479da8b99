#include "CLocaleScope.h"

namespace Korvel {

namespace {
locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}
} // namespace

// With no "C" locale object (newlocale failed) uselocale(0) only reports the current one.
CLocaleScope::CLocaleScope() : previous(uselocale(cLocale())) {}

CLocaleScope::~CLocaleScope() {
    if (cLocale() != static_cast<locale_t>(0)) {
        uselocale(previous);
    }
}

} // namespace Korvel

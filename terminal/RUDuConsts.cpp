// The start-up snapshot of the regional settings.
#include "terminal/RUDuConsts.h"

#include <langinfo.h>
#include <locale.h>

namespace RUDuConsts {

namespace {

char FirstChar(const char* s, char fallback) { return s && *s ? *s : fallback; }

TRegionalSettings TakeSnapshot() {
    TRegionalSettings r;
    // A private locale object: the process-wide locale is left alone.
    locale_t loc = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(nullptr));
    if (!loc) return r;
    r.DecimalSeparator = FirstChar(::nl_langinfo_l(RADIXCHAR, loc), '.');
    r.ThousandSeparator = FirstChar(::nl_langinfo_l(THOUSEP, loc), r.DecimalSeparator == ',' ? '.' : ',');
    const char* cur = ::nl_langinfo_l(CRNCYSTR, loc);
    if (cur && *cur) r.CurrencyString = cur + 1;  // the first character says where it goes
    const char* am = ::nl_langinfo_l(AM_STR, loc);
    const char* pm = ::nl_langinfo_l(PM_STR, loc);
    if (am && *am) r.TimeAMString = am;
    if (pm && *pm) r.TimePMString = pm;
    r.ListSeparator = r.DecimalSeparator == ',' ? ';' : ',';
    ::freelocale(loc);
    return r;
}

} // namespace

const TRegionalSettings& RegionalSettings() {
    static const TRegionalSettings snapshot = TakeSnapshot();
    return snapshot;
}

} // namespace RUDuConsts

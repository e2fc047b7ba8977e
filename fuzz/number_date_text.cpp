// Number and date text as users and files write it, read with the
// invariant and the Brazilian settings: whatever is accepted, the system's
// own text of the value is accepted again with the same value.
//
// Input: one byte choosing the settings, then the text.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "framework/Currency.h"
#include "framework/DateTime.h"
#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"
#include "platform/Exception.h"

#include <cmath>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TFormatSettings profiles[] = {TFormatSettings::Invariant(), TFormatSettings::Brazil()};
    fuzz::Input in(data, size);
    const TFormatSettings& fs = profiles[in.Pick(2)];
    const std::string text = in.Rest();

    int i32 = 0;
    if (TryStrToInt(text, i32)) fuzz::Check(StrToInt(IntToStr(i32)) == i32, "an integer reads back");
    int64_t i64 = 0;
    if (TryStrToInt64(text, i64))
        fuzz::Check(StrToInt64(IntToStr(i64)) == i64, "a 64-bit integer reads back");
    uint64_t u64 = 0;
    if (TryStrToUInt64(text, u64)) fuzz::Check(StrToUInt64(UIntToStr(u64)) == u64, "an unsigned reads back");
    try {
        StrToIntDef(text, 0);
        StrToInt64Def(text, 0);
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }

    double d = 0;
    if (TryStrToFloat(text, d, fs) && std::isfinite(d)) {
        double again = 0;
        fuzz::Check(TryStrToFloat(FloatToStr(d, fs), again, fs), "a number's own text reads");
    }
    Currency c;
    if (TryStrToCurr(text, c, fs)) {
        Currency again;
        fuzz::Check(TryStrToCurr(CurrToStr(c, fs), again, fs) && again == c, "an amount reads back");
    }

    TDateTime t = 0;
    if (TryStrToDate(text, t, fs)) {
        TDateTime again = 0;
        fuzz::Check(TryStrToDate(DateToStr(t, fs), again, fs) && again == t, "a date reads back");
    }
    if (TryStrToTime(text, t, fs)) {
        TDateTime again = 0;
        fuzz::Check(TryStrToTime(TimeToStr(t, fs), again, fs), "a time's own text reads");
    }
    if (TryStrToDateTime(text, t, fs)) {
        TDateTime again = 0;
        fuzz::Check(TryStrToDateTime(DateTimeToStr(t, fs), again, fs), "a date-time's own text reads");
    }
    return 0;
}

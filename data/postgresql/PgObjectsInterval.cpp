// Interval values: months, days and seconds kept apart, with the server's
// text form written and read.
#include "data/postgresql/PgObjectsUni.h"

#include "data/postgresql/detail/PgValueTexts.h"
#include "framework/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>

namespace txt = postgresql_detail::pgvaluetext;

// Each of the three setters replaces one field, marks the interval as not null and leaves the
// other two fields alone. Nothing carries between fields: 90000 seconds stay seconds and do not
// become a day and an hour.
void TPgInterval::SetMonthsFull(std::int32_t Value) {
    FMonths = Value;
    FIsNull = false;
}

void TPgInterval::SetDays(std::int32_t Value) {
    FDays = Value;
    FIsNull = false;
}

void TPgInterval::SetSecondsFull(double Value) {
    FSeconds = Value;
    FIsNull = false;
}

std::string TPgInterval::GetAsString() const {
    return ConvertToString(FMonths, FDays, FSeconds);
}

void TPgInterval::SetAsString(const std::string& Value) {
    // Read into locals first: a text that fails leaves the value as it was.
    std::int32_t months = 0, days = 0;
    double seconds = 0;
    FromString(Value, months, days, seconds);
    TPgSharedObject::SetAsString(Value);
    FMonths = months;
    FDays = days;
    FSeconds = seconds;
}

// A source of another type raises an exception before any field changes, whereas the geometric
// Assign methods return silently.
void TPgInterval::Assign(const TPgSharedObject& Source) {
    const auto* source = dynamic_cast<const TPgInterval*>(&Source);
    if (!source) throw Exception(txt::CannotConvertType);
    TPgSharedObject::Assign(Source);
    FMonths = source->FMonths;
    FDays = source->FDays;
    FSeconds = source->FSeconds;
}

// The first differing field decides, with no conversion between units, so 1 month ranks above 45
// days.
int TPgInterval::Compare(const TPgInterval& Value) const {
    if (FMonths != Value.FMonths) return FMonths > Value.FMonths ? 1 : -1;
    if (FDays != Value.FDays) return FDays > Value.FDays ? 1 : -1;
    if (FSeconds != Value.FSeconds) return FSeconds > Value.FSeconds ? 1 : -1;
    return 0;
}

void TPgInterval::DecodeInterval(int& Years, int& Months, int& Days, int& Hours, int& Minutes, int& Seconds,
                                 int& Microseconds) const {
    // Division truncates toward zero, so both parts carry the sign: -14 months give -1 year and -2
    // months.
    Years = FMonths / 12;
    Months = FMonths % 12;
    Days = FDays;
    // Seconds set from outside may be anything: not a number counts as none,
    // and the hours stay within what an int holds.
    const double limit = 3600.0 * INT32_MAX;
    // The NaN test must come first, because clamp would pass NaN through to the integer casts
    // below; infinities end at the limit.
    const double seconds = std::isnan(FSeconds) ? 0.0 : std::clamp(FSeconds, -limit, limit);
    double whole;
    // modf gives both parts the sign of the input: -90.5 yields -1 minute, -30 seconds and -500000
    // microseconds.
    Microseconds = static_cast<int>(std::nearbyint(std::modf(seconds, &whole) * 1000000.0));
    const std::int64_t s = static_cast<std::int64_t>(whole);
    Hours = static_cast<int>(s / 3600);
    Minutes = static_cast<int>(s % 3600 / 60);
    Seconds = static_cast<int>(s % 60);
}

void TPgInterval::EncodeInterval(int Years, int Months, int Days, int Hours, int Minutes, int Seconds,
                                 int Microseconds) {
    FMonths = Years * 12 + Months;
    FDays = Days;
    // Hours and minutes are widened to double before multiplying, since 600000 hours times 3600
    // would already overflow an int.
    FSeconds = Microseconds / 1000000.0 + (double(Hours) * 3600 + double(Minutes) * 60 + Seconds);
}

// Zero parts are left out, so an interval of zeros gives an empty text, which FromString reads
// back as zeros.
std::string TPgInterval::ConvertToString(std::int32_t Months, std::int32_t Days, double Seconds) {
    std::string result;
    if (const int years = Months / 12; years != 0) result += std::to_string(years) + " years ";
    if (const int mons = Months % 12; mons != 0) result += std::to_string(mons) + " mons ";
    if (Days != 0) {
        // Each part has its own sign, so a positive one after a negative one gets an explicit
        // plus: -1 month and 3 days give "-1 mons +3 days ".
        if (Months < 0 && Days > 0) result += '+';
        result += std::to_string(Days) + " days ";
    }
    if (Seconds != 0 || std::isnan(Seconds)) {
        if (Seconds < 0)
            result += '-';
        else if (Days < 0 || (Days == 0 && Months < 0))
            result += '+';
        // Whole seconds and microseconds from one rounding, so that a
        // fraction that rounds up to a second carries into the seconds.
        const double magnitude = std::fabs(Seconds);
        if (!std::isfinite(magnitude)) return result + (std::isnan(magnitude) ? "NaN" : "Infinity");
        std::int64_t whole, micro;
        // Below this bound the microsecond total stays under 9e18 and fits in 64 bits. Larger
        // values drop their fraction, and the cap at INT64_MAX avoids a cast that is out of range.
        if (magnitude < 9e12) {
            const std::int64_t total = static_cast<std::int64_t>(std::nearbyint(magnitude * 1000000.0));
            whole = total / 1000000;
            micro = total % 1000000;
        } else {
            whole = magnitude < 9.2e18 ? static_cast<std::int64_t>(magnitude) : INT64_MAX;
            micro = 0;
        }
        const std::int64_t hours = whole / 3600;
        // Hours are padded to two digits but have no upper limit, as they never carry into days:
        // 360000 seconds give 100:00:00.
        if (hours < 10) result += '0';
        result += std::to_string(hours);
        auto two = [&](std::int64_t v) {
            if (v < 10) result += '0';
            result += std::to_string(v);
        };
        result += ':';
        two(whole % 3600 / 60);
        result += ':';
        two(whole % 60);
        if (micro != 0) {
            std::string digits = std::to_string(micro);
            // Leading zeros hold the decimal place and trailing ones are cut: 5000 microseconds
            // become "005000", then "005". The loop ends because micro is not zero.
            digits.insert(0, 6 - digits.size(), '0');
            while (digits.back() == '0')
                digits.pop_back();
            result += '.';
            result += digits;
        }
    }
    return result;
}

// One pass over the text: numbers take their unit from the character that
// follows them; colon forms and a decimal fraction build the seconds.
void TPgInterval::FromString(const std::string& Value, std::int32_t& Months, std::int32_t& Days,
                             double& Seconds) {
    // Months and Days are cleared at once but Seconds is written only at the end, so a caller
    // whose values must survive a failure passes locals, as SetAsString does.
    Months = 0;
    Days = 0;
    const size_t npos = std::string::npos;
    // numStart is npos while no number is waiting for its unit; numEnd is npos until the first
    // character after the digits fixes it.
    size_t numStart = npos, numEnd = npos;
    char lastChar = '\0';
    int colons = 0;
    bool negativeTime = false;
    std::int64_t wholeSeconds = 0, microseconds = 0;
    double time = 0;

    auto number = [&]() -> std::int64_t { return StrToInt(Value.substr(numStart, numEnd - numStart)); };
    // The sign is read from the text because the number loses it at zero: "-00:30:00" has hour 0
    // but means -1800 seconds.
    auto negative = [&] { return Value[numStart] == '-'; };
    auto invalid = [] { throw EConvertError(txt::InvalidInterval); };
    // Parts add up in 64 bits; a sum that overflows is no interval.
    std::int64_t months = 0, days = 0;
    auto add = [&](std::int64_t& sum, std::int64_t factor) {
        std::int64_t part;
        if (__builtin_mul_overflow(number(), factor, &part) || __builtin_add_overflow(sum, part, &sum))
            invalid();
    };

    for (size_t i = 0; i < Value.size(); ++i) {
        const char c = Value[i];
        const bool digit = c >= '0' && c <= '9';
        if (digit || c == '-' || c == '+') {
            if (numStart == npos) {
                numStart = i;
                numEnd = npos;
            } else if (!digit) {
                // A sign inside a number still waiting for its unit is refused, as in "1-2".
                invalid();
            }
            continue;
        }
        if (numStart != npos && numEnd == npos) numEnd = i;
        if (c != ' ') lastChar = c;
        // With no number waiting, the character is skipped; this passes over the rest of a unit
        // word, such as "ays" after the d of "days".
        if (numStart == npos) continue;
        bool closed = true;
        switch (c) {
        case 'Y':
        case 'y':
            add(months, 12);
            break;
        case 'M':
        case 'm': {
            // The letter m is ambiguous, so the next two decide: "5 mins" adds 300 seconds, "5
            // mons" adds 5 months.
            const char next = i + 1 < Value.size() ? Value[i + 1] : '\0';
            const char after = i + 2 < Value.size() ? Value[i + 2] : '\0';
            if (next == 'i' && after == 'l')
                add(microseconds, 1000);
            else if (next == 'i' && after == 'c')
                add(microseconds, 1);
            else if (next == 'i')
                add(wholeSeconds, 60);
            else
                add(months, 1);
            break;
        }
        case 'W':
        case 'w':
            add(days, 7);
            break;
        case 'D':
        case 'd':
            add(days, 1);
            break;
        case 'H':
        case 'h':
            add(wholeSeconds, 3600);
            break;
        case 'S':
        case 's':
            add(wholeSeconds, 1);
            break;
        case ':':
            ++colons;
            if (colons == 1) {
                // The hours go in as a magnitude and the sign waits until the end, so that minutes
                // and seconds extend it: "-01:30:00" builds 5400, then becomes -5400.
                time = 3600.0 * std::llabs(number());
                if (negative()) negativeTime = true;
            } else if (colons == 2) {
                if (negative()) invalid();
                time += 60.0 * number();
            } else {
                invalid();
            }
            break;
        case '.':
            if (negative()) invalid();
            time += double(number());
            break;
        default:
            // A blank lands here and keeps the number waiting, which lets "3 days" find its unit.
            closed = false;
            break;
        }
        if (closed) numStart = numEnd = npos;
    }

    // A number left at the end has no unit, so what came before decides: "90" is 90 seconds,
    // "04:05" adds 5 minutes to 4 hours, and after two colons it is seconds.
    if (numStart != npos) {
        if (numEnd == npos) numEnd = Value.size();
        if (lastChar == '.') {
            if (negative()) invalid();
            const std::string digits = Value.substr(numStart, numEnd - numStart);
            // Without this check from_chars would stop at the plus sign and read the fraction as
            // 0.
            if (digits[0] == '+') invalid();
            // Keeping the digits as text preserves leading zeros, so "05" after the point is 0.05.
            const std::string text = "0." + digits;
            double fraction = 0;
            std::from_chars(text.data(), text.data() + text.size(), fraction);
            time += fraction;
        } else if (colons == 0) {
            time += double(std::llabs(number()));
            if (negative()) negativeTime = true;
        } else {
            if (negative()) invalid();
            time += (colons == 1 ? 60.0 : 1.0) * double(number());
        }
    }
    if (negativeTime) time = -time;
    // The sums are 64-bit, so the range is checked before narrowing: 178956971 years make
    // 2147483652 months and are refused.
    if (months < INT32_MIN || months > INT32_MAX || days < INT32_MIN || days > INT32_MAX) invalid();
    Months = static_cast<std::int32_t>(months);
    Days = static_cast<std::int32_t>(days);
    // Unit words and the colon form add up: "1 hour 00:30" gives 3600 + 1800 = 5400. The delayed
    // sign has touched only the colon part.
    Seconds = double(microseconds) / 1000000.0 + (double(wholeSeconds) + time);
}

// SQL time stamps: comparison and formatting (see CRTimeStamp.h).
#include "data/storage/CRTimeStamp.h"

#include <cstdint>
#include <cstdio>

#include "framework/CivilDate.h"
#include "framework/FormatSettings.h"
#include "platform/Exception.h"

namespace {

// Orders and prints time stamps held as separate fields from year to fractions. Values without a
// zone are compared field by field; values with one first pass through ConvertToUTC, which shifts
// the clock and carries into the date by way of a day number. DateTimeToString hands the format to
// a Formatter, whose Run reads it left to right, appends to one output string and calls itself for
// the named formats in the settings. DayOf turns an impossible date into EConvertError; it is
// reached only for a nonzero zone offset or a day name.
const char* const SInvalidDate = "Invalid argument to date encode";

template <class T> int Cmp(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}

int64_t DayOf(int year, int month, int day) {
    int64_t d;
    if (!framework::TryEncodeDay(year, static_cast<unsigned>(month), static_cast<unsigned>(day), d))
        throw EConvertError(SInvalidDate);
    return d;
}

} // namespace

int SQLTimeStampCompare(const TSQLTimeStamp& a, const TSQLTimeStamp& b) {
    // The year is compared as unsigned, the way the formatter prints it, so a stored -1 counts as
    // 65535 and sorts after 2024. The first field that differs decides.
    if (int c = Cmp(static_cast<uint16_t>(a.Year), static_cast<uint16_t>(b.Year))) return c;
    if (int c = Cmp(a.Month, b.Month)) return c;
    if (int c = Cmp(a.Day, b.Day)) return c;
    if (int c = Cmp(a.Hour, b.Hour)) return c;
    if (int c = Cmp(a.Minute, b.Minute)) return c;
    if (int c = Cmp(a.Second, b.Second)) return c;
    return Cmp(a.Fractions, b.Fractions);
}

TSQLTimeStamp ConvertToUTC(const TSQLTimeStampOffset& value) {
    TSQLTimeStamp r;
    r.Year = value.Year;
    r.Month = value.Month;
    r.Day = value.Day;
    r.Hour = value.Hour;
    r.Minute = value.Minute;
    r.Second = value.Second;
    r.Fractions = value.Fractions;
    // With a zero offset the fields go back as they came, with no check that they form a date.
    if (value.TimeZoneHour == 0 && value.TimeZoneMinute == 0) return r;

    // The offset is taken off the local time to get UTC minutes of the day: 01:00 at +05:30 gives
    // 60 - 300 - 30 = -270.
    int minutes = value.Hour * 60 + value.Minute - value.TimeZoneHour * 60;
    // TimeZoneMinute is used as a magnitude that follows the sign of the hour: 10:00 at -05:30
    // gives 600 + 300 + 30 = 930, which is 15:30.
    if (value.TimeZoneHour <= 0)
        minutes += value.TimeZoneMinute;
    else
        minutes -= value.TimeZoneMinute;
    int64_t day = DayOf(value.Year, value.Month, value.Day);
    // A carry of one day is enough while the time is a real clock time and the offset is under 24
    // hours. The -270 above becomes 1170, or 19:30 on the day before; stepping the day number
    // takes 1 March 2024 to 29 February without month arithmetic here.
    if (minutes < 0) {
        minutes += 1440;
        --day;
    } else if (minutes >= 1440) {
        minutes -= 1440;
        ++day;
    }
    const framework::CivilDate date = framework::DecodeDay(day);
    r.Year = static_cast<int16_t>(date.Year);
    r.Month = static_cast<uint16_t>(date.Month);
    r.Day = static_cast<uint16_t>(date.Day);
    r.Hour = static_cast<uint16_t>(minutes / 60);
    r.Minute = static_cast<uint16_t>(minutes % 60);
    return r;
}

// Only the sign of the result has meaning: UTC years 2024 and 2021 give 3, not 1. Two values that
// name the same instant in different zones compare as 0.
int SQLTimeStampOffsetCompare(const TSQLTimeStampOffset& a, const TSQLTimeStampOffset& b) {
    const TSQLTimeStamp ua = ConvertToUTC(a), ub = ConvertToUTC(b);
    if (ua.Year != ub.Year) return static_cast<uint16_t>(ua.Year) - static_cast<uint16_t>(ub.Year);
    if (ua.Month != ub.Month) return ua.Month - ub.Month;
    if (ua.Day != ub.Day) return ua.Day - ub.Day;
    if (ua.Hour != ub.Hour) return ua.Hour - ub.Hour;
    if (ua.Minute != ub.Minute) return ua.Minute - ub.Minute;
    if (ua.Second != ub.Second) return ua.Second - ub.Second;
    // Compared, not subtracted: a difference of fractions need not fit an int.
    return Cmp(ua.Fractions, ub.Fractions);
}

// ---- Formatting -------------------------------------------------------------

namespace {

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

bool StartsWithNoCase(std::string_view text, size_t pos, std::string_view what) {
    // Text shorter than the word cannot match, and the loop below relies on this to stay inside
    // the view.
    if (pos + what.size() > text.size()) return false;
    for (size_t i = 0; i < what.size(); ++i)
        if (Upper(text[pos + i]) != Upper(what[i])) return false;
    return true;
}

// Pads with zeros up to minDigits but does not cut: 7 with two digits gives 07, 123 with two
// digits gives 123.
std::string Number(long long value, int minDigits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", minDigits, value);
    return buf;
}

// Keeps references to the value and the settings, so it must not outlive either; DateTimeToString
// uses it as a temporary within one call.
class Formatter {
public:
    Formatter(const TSQLTimeStamp& value, const TFormatSettings& settings) : V(value), S(settings) {}

    void Run(std::string_view format, int depth, std::string& out) {
        // Without the limit, a ShortDateFormat that itself contains C would recurse without end.
        // Past the limit a nested format writes nothing.
        if (depth > 2) return; // named formats expand at most two levels deep
        size_t i = 0;
        char previous = 0; // the last date-time letter, for "m after h"
        while (i < format.size()) {
            const char c = format[i];
            const char u = Upper(c);
            if (c == '"' || c == '\'') {
                // A quote without its partner takes the rest of the format as literal text. The
                // other kind of quote inside is ordinary text.
                const size_t end = format.find(c, i + 1);
                const size_t stop = end == std::string_view::npos ? format.size() : end;
                out.append(format.substr(i + 1, stop - i - 1));
                i = stop == format.size() ? stop : stop + 1;
                continue;
            }
            if (c == '/') {
                if (S.DateSeparator != 0) out.push_back(S.DateSeparator);
                ++i;
                continue;
            }
            if (c == ':') {
                if (S.TimeSeparator != 0) out.push_back(S.TimeSeparator);
                ++i;
                continue;
            }
            if (u == 'A') {
                if (StartsWithNoCase(format, i, "AM/PM")) {
                    // The marker is copied from the format itself, which keeps its case: am/pm at
                    // 15:00 writes pm. AMPM below takes the strings of the settings instead.
                    out.append(format.substr(V.Hour < 12 ? i : i + 3, 2));
                    i += 5;
                    continue;
                }
                if (StartsWithNoCase(format, i, "A/P")) {
                    out.push_back(format[V.Hour < 12 ? i : i + 2]);
                    i += 3;
                    continue;
                }
                if (StartsWithNoCase(format, i, "AMPM")) {
                    out += V.Hour < 12 ? S.TimeAMString : S.TimePMString;
                    i += 4;
                    continue;
                }
            }
            // A run of the same letter, in either case, is one item, and its length selects the
            // form. Repeated punctuation is grouped the same way and copied whole.
            size_t n = 1;
            while (i + n < format.size() && Upper(format[i + n]) == u)
                ++n;
            const int count = static_cast<int>(n);
            switch (u) {
            case 'C':
                Run(S.ShortDateFormat, depth + 1, out);
                // At exactly midnight the time part is left out, so a pure date prints without
                // 00:00:00.
                if (V.Hour != 0 || V.Minute != 0 || V.Second != 0 || V.Fractions != 0) {
                    out.push_back(' ');
                    Run(S.LongTimeFormat, depth + 1, out);
                }
                break;
            case 'D':
                if (count <= 2)
                    out += Number(V.Day, count);
                else if (count == 3)
                    out += S.ShortDayNames[WeekDay()];
                else if (count == 4)
                    out += S.LongDayNames[WeekDay()];
                else
                    Run(count == 5 ? S.ShortDateFormat : S.LongDateFormat, depth + 1, out);
                break;
            // M means minutes when the last letter item was H, otherwise the month: hh:mm at 09:05
            // writes 09:05. A month outside 1 to 12 has no name and writes nothing in the name
            // forms, which keeps the array index in range.
            case 'M':
                if (previous == 'H')
                    out += Number(V.Minute, count >= 2 ? 2 : 1);
                else if (count <= 2)
                    out += Number(V.Month, count);
                else if (V.Month >= 1 && V.Month <= 12)
                    out += count == 3 ? S.ShortMonthNames[V.Month - 1] : S.LongMonthNames[V.Month - 1];
                break;
            case 'Y':
                if (count <= 2)
                    out += Number(static_cast<uint16_t>(V.Year) % 100, 2);
                else
                    out += Number(static_cast<uint16_t>(V.Year), 4);
                break;
            case 'H': {
                int hour = V.Hour;
                // The scan starts after this run and covers just the format at hand, so a marker
                // in an enclosing format does not affect a nested one. On the twelve-hour clock 0
                // and 12 both print as 12, and 13 as 1.
                if (TwelveHourClockFollows(format, i + n)) {
                    hour %= 12;
                    if (hour == 0) hour = 12;
                }
                out += Number(hour, count >= 2 ? 2 : 1);
                break;
            }
            case 'N':
                out += Number(V.Minute, count >= 2 ? 2 : 1);
                break;
            case 'S':
                out += Number(V.Second, count >= 2 ? 2 : 1);
                break;
            case 'Z': {
                // A value with more digits than the run is cut from the right: 1234567 with ZZZ
                // writes 123. Longer runs than seven still write seven digits.
                const int digits = count > 7 ? 7 : count;
                std::string f = Number(V.Fractions, digits);
                out += f.substr(0, static_cast<size_t>(digits));
                break;
            }
            case 'T':
                Run(count == 1 ? S.ShortTimeFormat : S.LongTimeFormat, depth + 1, out);
                break;
            case 'A':
                if (count >= 4)
                    out += S.LongDayNames[WeekDay()];
                else if (count == 3)
                    out += S.ShortDayNames[WeekDay()];
                else
                    out.append(format.substr(i, n));
                break;
            case 'G':
                break; // no era without an alternative calendar
            case 'E': {
                const int year = static_cast<uint16_t>(V.Year);
                if (count >= 3)
                    out += Number(year, 4);
                else
                    out += Number(year % 100, count);
                break;
            }
            default:
                out.append(format.substr(i, n));
                break;
            }
            // Separators, quoted text and AM/PM markers leave previous alone, which is why the M
            // in h:m is still read as minutes.
            if (u >= 'A' && u <= 'Z') previous = u;
            i += n;
        }
    }

private:
    // The day number's weekday counts from 1 and the name arrays from 0, hence the subtraction.
    int WeekDay() const { return framework::DayOfWeekOfDay(DayOf(V.Year, V.Month, V.Day)) - 1; }

    // An AM/PM, A/P or AMPM marker later in the format, outside quotes.
    static bool TwelveHourClockFollows(std::string_view format, size_t from) {
        char quote = 0;
        for (size_t i = from; i < format.size(); ++i) {
            const char c = format[i];
            if (quote) {
                if (c == quote) quote = 0;
                continue;
            }
            if (c == '"' || c == '\'') {
                quote = c;
                continue;
            }
            if (StartsWithNoCase(format, i, "AM/PM") || StartsWithNoCase(format, i, "A/P") ||
                StartsWithNoCase(format, i, "AMPM"))
                return true;
        }
        return false;
    }

    const TSQLTimeStamp& V;
    const TFormatSettings& S;
};

} // namespace

void DateTimeToString(std::string& result, std::string_view format, const TSQLTimeStamp& value,
                      const TFormatSettings& settings) {
    // Text is appended as the format is read, so if a day name raises EConvertError the result
    // holds what was written before it.
    result.clear();
    Formatter(value, settings).Run(format.empty() ? std::string_view("C") : format, 0, result);
}

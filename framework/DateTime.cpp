// Calendar arithmetic, the local clock and date-time text.
#include "framework/DateTime.h"

#include <cmath>
#include <ctime>

#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"
#include "platform/Exception.h"

namespace {

// The texts of date and time failures.
constexpr const char* kDateEncode = "Invalid argument to date encode";
constexpr const char* kTimeEncode = "Invalid argument to time encode";
constexpr const char* kInvalidDate = "'%s' is not a valid date";
constexpr const char* kInvalidTime = "'%s' is not a valid time";
constexpr const char* kInvalidDateTime = "'%s' is not a valid date and time";

// Puts the text in place of the first "%s". The pattern must contain one, as the three "is not a
// valid" messages do.
std::string Quoted(const char* pattern, std::string_view text) {
    std::string p = pattern;
    size_t at = p.find("%s");
    return p.substr(0, at) + std::string(text) + p.substr(at + 2);
}

// Row 0 is for common years, row 1 for leap years. Entry m - 1 holds the days before month m, and
// the last entry the length of the year, so the difference of two neighbours is a month's length,
// December included.
const int kDaysBefore[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

// Day count from 1 January 0001 (day 1) and milliseconds of the day. The
// time of a negative date is its fraction taken as a positive time of day.
struct Stamp {
    int64_t Date;
    // ToStamp keeps this below MSecsPerDay by carrying a full day into Date.
    int64_t Time;
};

Stamp ToStamp(TDateTime value) {
    // Outside the calendar (or not a number at all) there is no date; the
    // fields decode as zeros rather than from an overflowed integer.
    if (!(value > MinDateTime - 1 && value < MaxDateTime + 1)) return Stamp{0, 0};
    double whole = std::trunc(value);
    // Rounds to the nearest millisecond, because most times have no exact binary fraction of a day
    // and truncation could lose one. For -1.25 the whole part is -1 and the fraction 0.25, which
    // is 06:00 on day -1, not 18:00 on the day before.
    int64_t ms = int64_t(std::llround(std::fabs(value - whole) * MSecsPerDay));
    Stamp s{int64_t(whole) + DateDelta, ms};
    // A fraction that rounds to a whole day belongs to the next day.
    if (s.Time >= int64_t(MSecsPerDay)) {
        s.Time -= int64_t(MSecsPerDay);
        s.Date += 1;
    }
    return s;
}

// Reverse of ToStamp. Before day zero the time is subtracted, moving the number away from zero:
// day -1 at 06:00 becomes -1.25. Adding would give -0.75, which reads back as day 0 at 18:00.
TDateTime FromStamp(int64_t date, int64_t time) {
    double days = double(date - DateDelta);
    double frac = double(time) / MSecsPerDay;
    return days < 0 ? days - frac : days + frac;
}

// Turns a day number into a date by peeling off whole cycles of 400, 100, 4 and 1 years, largest
// first. A day number of zero or less has no date and gives three zeros.
void DecodeDays(int64_t days, int& year, int& month, int& day) {
    if (days <= 0) {
        year = month = day = 0;
        return;
    }
    // Counts from zero so that the divisions fall on cycle borders; day 1 is 1 January of year 1.
    int64_t t = days - 1;
    int64_t y = 1;
    int64_t n400 = t / 146097;
    t %= 146097;
    y += n400 * 400;
    int64_t n100 = t / 36524;
    // The last day of a 400-year cycle would start a fifth century, because the fourth one is a
    // day longer than 36524. For day 146097, t is 146096 and the quotient 4; held at 3, the date
    // comes out as 31 December 400.
    if (n100 == 4) n100 = 3;
    t -= n100 * 36524;
    y += n100 * 100;
    int64_t n4 = t / 1461;
    t %= 1461;
    y += n4 * 4;
    int64_t n1 = t / 365;
    // The same correction for the extra day of a leap year. For day 1461, t is 1460 and 1460 / 365
    // is 4; held at 3, it leaves t = 365 in year 4, which is 31 December.
    if (n1 == 4) n1 = 3;
    t -= n1 * 365;
    y += n1;
    year = int(y);
    const int* table = kDaysBefore[IsLeapYear(year) ? 1 : 0];
    int m = 1;
    // t is now the zero-based day of the year. The search stops at the first month whose end lies
    // beyond it.
    while (m < 12 && t >= table[m])
        ++m;
    month = m;
    day = int(t - table[m - 1] + 1);
}

} // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// An invalid month gives 0, which makes every day fail the check in TryEncodeDate. February 2024
// gives 60 - 31 = 29.
int DaysInMonth(int year, int month) {
    if (month < 1 || month > 12) return 0;
    const int* t = kDaysBefore[IsLeapYear(year) ? 1 : 0];
    return t[month] - t[month - 1];
}

// Leaves result untouched when the date does not exist, which TryStrToDateTime relies on.
bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
        return false;
    // Whole years before this one, with one day added for each leap year among them. For 1 March
    // 2024, y is 2023: 738395 + 505 - 20 + 5 = 738885, and 60 days before March plus day 1 give
    // 738946.
    int64_t y = year - 1;
    int64_t days =
        y * 365 + y / 4 - y / 100 + y / 400 + kDaysBefore[IsLeapYear(year) ? 1 : 0][month - 1] + day;
    result = double(days - DateDelta);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime r;
    if (!TryEncodeDate(year, month, day, r)) throw EConvertError(kDateEncode);
    return r;
}

// Second 60 is refused, so a leap second has to be clamped beforehand, as FromTm does. On failure
// result is left untouched.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& result) {
    if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999)
        return false;
    // Computed in floating point as a fraction of the day: 12:00 gives 0.5, and 23:59:59.999 stays
    // just below 1.
    result = (((hour * 60.0 + min) * 60.0 + sec) * 1000.0 + msec) / MSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
    TDateTime r;
    if (!TryEncodeTime(hour, min, sec, msec, r)) throw EConvertError(kTimeEncode);
    return r;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec,
                       TDateTime& result) {
    TDateTime d, t;
    if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, min, sec, msec, t)) return false;
    // Before day zero the time is subtracted, the form ToStamp expects.
    result = d < 0 ? d - t : d + t;
    return true;
}

// Encodes the two parts separately so that the exception says whether the date or the time was
// wrong.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
    TDateTime d = EncodeDate(year, month, day);
    TDateTime t = EncodeTime(hour, min, sec, msec);
    return d < 0 ? d - t : d + t;
}

void DecodeDate(TDateTime value, int& year, int& month, int& day) {
    DecodeDays(ToStamp(value).Date, year, month, day);
}

// Returns whether the year is a leap year, not whether decoding worked; a value without a date
// shows as zeros in the fields and in dow.
bool DecodeDateFully(TDateTime value, int& year, int& month, int& day, int& dow) {
    Stamp s = ToStamp(value);
    DecodeDays(s.Date, year, month, day);
    // 1 is Sunday and 7 is Saturday. Day 1, a Monday in the proleptic Gregorian calendar, gives 1
    // % 7 + 1 = 2.
    dow = s.Date > 0 ? int(s.Date % 7 + 1) : 0;
    return year > 0 && IsLeapYear(year);
}

// Splits the rounded milliseconds from ToStamp: 0.75 is 64800000 ms, which is 18:00:00.000.
void DecodeTime(TDateTime value, int& hour, int& min, int& sec, int& msec) {
    int64_t ms = ToStamp(value).Time;
    hour = int(ms / 3600000);
    min = int(ms / 60000 % 60);
    sec = int(ms / 1000 % 60);
    msec = int(ms % 1000);
}

// Both halves go through ToStamp, so a time that rounds up to midnight shows as 00:00 on the
// following day in both.
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& min, int& sec,
                    int& msec) {
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, min, sec, msec);
}

int DayOfWeek(TDateTime value) {
    int64_t d = ToStamp(value).Date;
    // The double modulo keeps the result within 1 to 7 for negative day numbers too, where % alone
    // would be negative.
    return int(((d % 7) + 7) % 7 + 1);
}

TDateTime DateOf(TDateTime value) {
    // Truncation, not floor: before day zero the time lies away from zero, so -1.25 belongs to day
    // -1.
    return std::trunc(value);
}

TDateTime TimeOf(TDateTime value) {
    // The absolute value makes the time of -1.25 read as 0.25, or 06:00.
    return std::fabs(value - std::trunc(value));
}

// Keeps the time of day and shortens the day to the length of the target month: 31 January 2024
// plus one month is 29 February. A result outside years 1 to 9999 raises EConvertError.
TDateTime IncMonth(TDateTime value, int months) {
    int y, m, d;
    DecodeDate(value, y, m, d);
    // Months counted from year 0, so that division and remainder give year and month. For January
    // 2024 plus 1 the total is 24289, hence year 2024 and remainder 1, February.
    int64_t total = int64_t(y) * 12 + (m - 1) + months;
    int ny = int(total / 12), nm = int(total % 12) + 1;
    int nd = std::min(d, DaysInMonth(ny, nm));
    TDateTime date = EncodeDate(ny, nm, nd);
    // The time comes from the same rounded stamp as the date above, so a carry into the next day
    // is not counted twice.
    Stamp s = ToStamp(value);
    double frac = double(s.Time) / MSecsPerDay;
    return date < 0 ? date - frac : date + frac;
}

// A steadily increasing count, unlike TDateTime itself, whose fraction runs backwards before day
// zero. Arithmetic across that point should therefore use this form.
int64_t DateTimeToMSecs(TDateTime value) {
    Stamp s = ToStamp(value);
    return s.Date * int64_t(MSecsPerDay) + s.Time;
}

TDateTime MSecsToDateTime(int64_t msecs) {
    int64_t date = msecs / int64_t(MSecsPerDay), time = msecs % int64_t(MSecsPerDay);
    // C++ division rounds toward zero, so a negative count needs a borrow: -1 ms becomes 86399999
    // ms on day -1.
    if (time < 0) {
        time += int64_t(MSecsPerDay);
        --date;
    }
    return FromStamp(date, time);
}

// Goes through milliseconds because plain addition fails before day zero. -1.75 is day -1 at
// 18:00; twelve hours later is day 0 at 06:00, or 0.25, whereas adding 0.5 gives -1.25.
TDateTime IncMilliSecond(TDateTime value, int64_t msecs) {
    return MSecsToDateTime(DateTimeToMSecs(value) + msecs);
}

// ---- The clock --------------------------------------------------------------

namespace {

TDateTime FromTm(const std::tm& tm, long nanos) {
    TDateTime r;
    // tm counts years from 1900 and months from 0. It may report second 60 for a leap second,
    // which TryEncodeTime refuses, hence the limit of 59. Nanoseconds are cut to whole
    // milliseconds.
    TryEncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                      std::min(tm.tm_sec, 59), int(nanos / 1000000), r);
    return r;
}

} // namespace

TDateTime Now() {
    std::timespec ts;
    std::timespec_get(&ts, TIME_UTC);
    std::tm tm;
    // The reentrant form fills the caller's own structure instead of a shared static one.
    localtime_r(&ts.tv_sec, &tm);
    return FromTm(tm, ts.tv_nsec);
}

TDateTime NowUtc() {
    std::timespec ts;
    std::timespec_get(&ts, TIME_UTC);
    std::tm tm;
    gmtime_r(&ts.tv_sec, &tm);
    return FromTm(tm, ts.tv_nsec);
}

TDateTime Date() {
    return DateOf(Now());
}
TDateTime Time() {
    return TimeOf(Now());
}

// Minutes to add to UTC to get local time, positive east of Greenwich, as in force at the given
// local time; 0 when mktime fails.
int LocalUtcOffsetMinutes(TDateTime localTime) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(localTime, y, mo, d, h, mi, s, ms);
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // Lets mktime decide whether summer time applies; 0 or 1 would impose an answer.
    tm.tm_isdst = -1;
    if (std::mktime(&tm) == std::time_t(-1)) return 0;
    // mktime has filled in the offset for the moment it settled on.
    return int(tm.tm_gmtoff / 60);
}

int LocalUtcOffsetMinutes() {
    std::time_t now = std::time(nullptr);
    std::tm tm;
    localtime_r(&now, &tm);
    return int(tm.tm_gmtoff / 60);
}

// The offset is subtracted: 12:00 at +120 minutes is 10:00 UTC.
TDateTime LocalTimeToUtc(TDateTime localTime) {
    return IncMilliSecond(localTime, -int64_t(LocalUtcOffsetMinutes(localTime)) * 60000);
}

TDateTime UtcToLocalTime(TDateTime utcTime) {
    // The offset at the UTC moment: try the offset of the naive local time,
    // then correct once across a transition.
    int offset = LocalUtcOffsetMinutes(utcTime);
    TDateTime local = IncMilliSecond(utcTime, int64_t(offset) * 60000);
    int again = LocalUtcOffsetMinutes(local);
    // Starts again from utcTime so that only one offset is applied. Where clocks go from +600 to
    // +660 minutes at 16:00 UTC, 18:00 UTC that day first gives 04:00; the offset there is 660, so
    // the result is 05:00.
    if (again != offset) local = IncMilliSecond(utcTime, int64_t(again) * 60000);
    return local;
}

// ---- Formatting -------------------------------------------------------------

namespace {

// Handles ASCII letters only, independent of the C locale; bytes of UTF-8 sequences pass
// unchanged.
char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

bool StartsWithNoCase(std::string_view s, size_t at, std::string_view word) {
    if (at + word.size() > s.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (Upper(s[at + i]) != Upper(word[i])) return false;
    return true;
}

// Pads with zeros but never shortens: 7 in two digits is "07", while 2024 stays "2024".
std::string Pad(int value, int digits) {
    std::string s = std::to_string(value);
    if (int(s.size()) < digits) s.insert(0, size_t(digits - int(s.size())), '0');
    return s;
}

struct DateParts {
    int Year, Month, Day, Hour, Minute, Second, MSec, Dow;
};

// Whether an am/pm marker follows at or after `from`, outside quotes.
bool TwelveHourClock(std::string_view f, size_t from) {
    // Holds the quote character that is open, so a marker inside quoted text is not taken for a
    // real one. An unclosed quote hides the rest of the format.
    char quote = 0;
    for (size_t i = from; i < f.size(); ++i) {
        char c = f[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if ((c == 'a' || c == 'A') &&
                   (StartsWithNoCase(f, i, "am/pm") || StartsWithNoCase(f, i, "a/p") ||
                    StartsWithNoCase(f, i, "ampm"))) {
            return true;
        }
    }
    return false;
}

// Walks the format letter by letter and appends the text for each run of equal letters. Letters
// that stand for a whole format of the settings are expanded by a recursive call.
void AppendFormat(std::string& out, std::string_view f, const DateParts& p, const TFormatSettings& s,
                  int depth) {
    // Stops formats in the settings that refer to themselves, such as a ShortDateFormat containing
    // "ddddd", from recursing without end.
    if (depth > 2) return;
    char lastToken = ' ';
    bool twelve = false;
    size_t i = 0;
    // The main loop has already consumed the first letter, so the count starts at 1. Afterwards i
    // stands behind the run.
    auto count = [&](char letter) {
        int n = 1;
        while (i < f.size() && Upper(f[i]) == letter) {
            ++n;
            ++i;
        }
        return n;
    };
    while (i < f.size()) {
        char c = f[i++];
        char u = Upper(c);
        switch (u) {
        case '"':
        case '\'': {
            // Quoted text is copied unchanged up to the same quote character, or to the end of the
            // format if none follows.
            while (i < f.size() && f[i] != c)
                out.push_back(f[i++]);
            if (i < f.size()) ++i;
            break;
        }
        case '/':
            // A separator of zero is left out altogether. Separators do not touch lastToken, which
            // is why "mm" in "hh:mm" still follows an hour.
            if (s.DateSeparator) out.push_back(s.DateSeparator);
            break;
        case ':':
            if (s.TimeSeparator) out.push_back(s.TimeSeparator);
            break;
        case 'C':
            count('C');
            AppendFormat(out, s.ShortDateFormat, p, s, depth + 1);
            // At exactly midnight only the date is written.
            if (p.Hour || p.Minute || p.Second || p.MSec) {
                out.push_back(' ');
                AppendFormat(out, s.LongTimeFormat, p, s, depth + 1);
            }
            lastToken = 'C';
            break;
        case 'D': {
            int n = count('D');
            switch (n) {
            case 1:
                out += std::to_string(p.Day);
                break;
            case 2:
                out += Pad(p.Day, 2);
                break;
            case 3:
                out += s.ShortDayNames[size_t(p.Dow - 1)];
                break;
            case 4:
                out += s.LongDayNames[size_t(p.Dow - 1)];
                break;
            case 5:
                // Five letters give the short date format, six or more the long one.
                AppendFormat(out, s.ShortDateFormat, p, s, depth + 1);
                break;
            default:
                AppendFormat(out, s.LongDateFormat, p, s, depth + 1);
                break;
            }
            lastToken = 'D';
            break;
        }
        case 'Y': {
            int n = count('Y');
            // One or two letters give the year within its century, "24" for 2024; longer runs give
            // at least four digits.
            out += n <= 2 ? Pad(p.Year % 100, 2) : Pad(p.Year, 4);
            lastToken = 'Y';
            break;
        }
        case 'M': {
            int n = count('M');
            // M means minutes directly after an hour and months elsewhere: "hh:mm" prints minutes,
            // "mm/yyyy" a month. The letter N always means minutes.
            if (lastToken == 'H') {
                out += n == 1 ? std::to_string(p.Minute) : Pad(p.Minute, 2);
            } else if (n <= 2) {
                out += n == 1 ? std::to_string(p.Month) : Pad(p.Month, 2);
            } else {
                out +=
                    n == 3 ? s.ShortMonthNames[size_t(p.Month - 1)] : s.LongMonthNames[size_t(p.Month - 1)];
            }
            lastToken = 'M';
            break;
        }
        case 'H': {
            int n = count('H');
            // The marker usually comes after the hour, so the format must be searched ahead before
            // the hour can be written.
            twelve = TwelveHourClock(f, i);
            int h = p.Hour;
            if (twelve) {
                // Hours 0 and 12 both show as 12, and 13 shows as 1.
                h %= 12;
                if (h == 0) h = 12;
            }
            out += n == 1 ? std::to_string(h) : Pad(h, 2);
            lastToken = 'H';
            break;
        }
        case 'N': {
            int n = count('N');
            out += n == 1 ? std::to_string(p.Minute) : Pad(p.Minute, 2);
            lastToken = 'N';
            break;
        }
        case 'S': {
            int n = count('S');
            out += n == 1 ? std::to_string(p.Second) : Pad(p.Second, 2);
            lastToken = 'S';
            break;
        }
        case 'Z': {
            int n = count('Z');
            out += Pad(p.MSec, n > 3 ? 3 : n);
            lastToken = 'Z';
            break;
        }
        case 'T': {
            int n = count('T');
            AppendFormat(out, n == 1 ? s.ShortTimeFormat : s.LongTimeFormat, p, s, depth + 1);
            lastToken = 'T';
            break;
        }
        case 'A': {
            // Position of the letter A itself, since i has already moved past it.
            size_t at = i - 1;
            bool pm = p.Hour >= 12;
            if (StartsWithNoCase(f, at, "am/pm")) {
                // The marker is copied from the format, so its letter case is kept: "AM/PM" gives
                // "PM", "am/pm" gives "pm".
                out += pm ? std::string(f.substr(at + 3, 2)) : std::string(f.substr(at, 2));
                i = at + 5;
            } else if (StartsWithNoCase(f, at, "a/p")) {
                out.push_back(pm ? f[at + 2] : f[at]);
                i = at + 3;
            } else if (StartsWithNoCase(f, at, "ampm")) {
                // This form takes its text from the settings instead of the format.
                out += pm ? s.TimePMString : s.TimeAMString;
                i = at + 4;
            } else if (StartsWithNoCase(f, at, "aaaa")) {
                out += s.LongDayNames[size_t(p.Dow - 1)];
                i = at + 4;
            } else if (StartsWithNoCase(f, at, "aaa")) {
                // Tested after "aaaa", which begins with the same three letters and would
                // otherwise never match.
                out += s.ShortDayNames[size_t(p.Dow - 1)];
                i = at + 3;
            } else {
                out.push_back(c);
            }
            lastToken = 'A';
            break;
        }
        default:
            out.push_back(c);
            break;
        }
    }
}

} // namespace

std::string FormatDateTime(std::string_view format, TDateTime value) {
    return FormatDateTime(format, value, FormatSettings());
}

std::string FormatDateTime(std::string_view format, TDateTime value, const TFormatSettings& s) {
    DateParts p{};
    DecodeDateTime(value, p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MSec);
    p.Dow = DayOfWeek(value);
    // Dates outside 0001..9999 have no calendar fields; show them as zeros
    // rather than reading beyond the name tables.
    if (p.Month < 1) {
        // Month and weekday index the name tables from 1, so zero would read before their start.
        // Year and day remain 0.
        p.Month = 1;
        p.Dow = 1;
    }
    std::string out;
    // An empty format means "c", the short date followed by the time unless it is midnight.
    AppendFormat(out, format.empty() ? std::string_view("C") : format, p, s, 0);
    return out;
}

std::string DateToStr(TDateTime value) {
    return DateToStr(value, FormatSettings());
}
std::string DateToStr(TDateTime value, const TFormatSettings& s) {
    // Five letters D select ShortDateFormat.
    return FormatDateTime("ddddd", value, s);
}
std::string TimeToStr(TDateTime value) {
    return TimeToStr(value, FormatSettings());
}
std::string TimeToStr(TDateTime value, const TFormatSettings& s) {
    // Two letters T select LongTimeFormat; a single one would be the short form.
    return FormatDateTime("tt", value, s);
}
std::string DateTimeToStr(TDateTime value) {
    return DateTimeToStr(value, FormatSettings());
}
std::string DateTimeToStr(TDateTime value, const TFormatSettings& s) {
    return FormatDateTime("c", value, s);
}

// ---- Reading ----------------------------------------------------------------

namespace {

enum class DateOrder { MDY, DMY, YMD };

// The first of the letters D, M or Y in the format decides the order: "dd/mm/yyyy" gives DMY. A
// format with none of them reads as MDY.
DateOrder OrderOf(std::string_view format) {
    for (char c : format) {
        switch (Upper(c)) {
        case 'D':
            return DateOrder::DMY;
        case 'Y':
            return DateOrder::YMD;
        case 'M':
            return DateOrder::MDY;
        default:
            break;
        }
    }
    return DateOrder::MDY;
}

// A cursor over the text being read. It holds only a view, so the text must outlive it. Char,
// Number and Word skip blanks first, and that skip remains even when they fail, so callers that
// back out restore Pos themselves.
struct Scanner {
    std::string_view Text;
    size_t Pos = 0;

    void Blanks() {
        while (Pos < Text.size() && Text[Pos] == ' ')
            ++Pos;
    }
    bool AtEnd() const { return Pos >= Text.size(); }
    bool Char(char c) {
        Blanks();
        if (Pos < Text.size() && Text[Pos] == c) {
            ++Pos;
            return true;
        }
        return false;
    }
    // Up to `maxDigits` decimal digits; the count read goes to `length`.
    bool Number(int& value, int& length, int maxDigits = 4) {
        Blanks();
        size_t start = Pos;
        value = 0;
        while (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9' && int(Pos - start) < maxDigits) {
            value = value * 10 + (Text[Pos] - '0');
            ++Pos;
        }
        length = int(Pos - start);
        // More digits than a field can hold make the text invalid.
        if (Pos < Text.size() && Text[Pos] >= '0' && Text[Pos] <= '9') return false;
        return length > 0;
    }
    bool Word(std::string_view word) {
        Blanks();
        // An empty word would match anywhere, so an AM or PM string left empty in the settings
        // must count as absent.
        if (word.empty() || !StartsWithNoCase(Text, Pos, word)) return false;
        Pos += word.size();
        return true;
    }
};

// Reads two or three numbers split by the date separator and orders them by ShortDateFormat. Both
// separators and the ranges are checked before out is written.
bool ScanDate(Scanner& sc, TDateTime& out, const TFormatSettings& s) {
    size_t start = sc.Pos;
    DateOrder order = OrderOf(s.ShortDateFormat);
    int n1, n2, n3 = 0, l1, l2, l3 = 0;
    if (!sc.Number(n1, l1)) return false;
    if (!sc.Char(s.DateSeparator)) {
        // Rewinds so that TryStrToDateTime can read the same text as a time: in "10:30" the 10
        // looks like the start of a date until the separator is missing.
        sc.Pos = start;
        return false;
    }
    if (!sc.Number(n2, l2)) {
        sc.Pos = start;
        return false;
    }
    bool three = false;
    size_t mark = sc.Pos;
    if (sc.Char(s.DateSeparator)) {
        if (!sc.Number(n3, l3)) {
            sc.Pos = start;
            return false;
        }
        three = true;
    } else {
        // Gives back the blanks that Char skipped while looking for a second separator, so the
        // scan ends right after the second number.
        sc.Pos = mark;
    }
    int y, m, d;
    int yLen;
    int currentYear, cm, cd;
    // The current year is needed for dates without a year and for placing two-digit years.
    DecodeDate(Now(), currentYear, cm, cd);
    if (!three) {
        // Two numbers: day and month in the order of the format, this year.
        y = currentYear;
        yLen = 4;
        if (order == DateOrder::MDY) {
            m = n1;
            d = n2;
        } else if (order == DateOrder::DMY) {
            d = n1;
            m = n2;
        } else {
            m = n1;
            d = n2;
        }
    } else {
        switch (order) {
        case DateOrder::MDY:
            m = n1;
            d = n2;
            y = n3;
            yLen = l3;
            break;
        case DateOrder::DMY:
            d = n1;
            m = n2;
            y = n3;
            yLen = l3;
            break;
        default:
            y = n1;
            yLen = l1;
            m = n2;
            d = n3;
            break;
        }
        if (yLen <= 2) {
            // Puts a two-digit year into the hundred years starting at base. In 2024 with a window
            // of 50, base is 1974: "80" becomes 1980, while "24" becomes 1924, lies before base
            // and moves to 2024. With a window of 0 the year stays in the current century.
            int base = currentYear - s.TwoDigitYearCenturyWindow;
            y += base / 100 * 100;
            if (s.TwoDigitYearCenturyWindow > 0 && y < base) y += 100;
        }
    }
    // Rejects combinations such as 31 February, which the number scan alone lets through.
    if (!TryEncodeDate(y, m, d, out)) {
        sc.Pos = start;
        return false;
    }
    return true;
}

bool ScanTime(Scanner& sc, TDateTime& out, const TFormatSettings& s) {
    size_t start = sc.Pos;
    int hour, min = 0, sec = 0, msec = 0, len;
    // Restores the position and returns false, so each failure can leave with one statement.
    auto fail = [&] {
        sc.Pos = start;
        return false;
    };
    if (!sc.Number(hour, len, 2)) return fail();
    bool hasMinutes = false;
    if (sc.Char(s.TimeSeparator)) {
        if (!sc.Number(min, len, 2)) return fail();
        hasMinutes = true;
        if (sc.Char(s.TimeSeparator)) {
            if (!sc.Number(sec, len, 2)) return fail();
            if (sc.Char(s.DecimalSeparator)) {
                if (!sc.Number(msec, len, 3)) return fail();
            }
        }
    }
    // 12-hour clock markers.
    int ampm = 0;
    auto tryMarker = [&](std::string_view am, std::string_view pm) {
        if (ampm) return;
        if (sc.Word(am))
            ampm = 1;
        else if (sc.Word(pm))
            ampm = 2;
    };
    tryMarker("AM", "PM");
    // The markers of the settings are tried only when neither of the fixed words matched.
    tryMarker(s.TimeAMString, s.TimePMString);
    // A lone number is not a time: "5" is refused, while "5 PM" and "5:00" are accepted.
    if (!hasMinutes && !ampm) return fail();
    if (ampm) {
        // With a marker the hour must be 1 to 12. 12 AM becomes 0, 12 PM stays 12 and 1 PM becomes
        // 13.
        if (hour == 0 || hour > 12) return fail();
        if (ampm == 1 && hour == 12)
            hour = 0;
        else if (ampm == 2 && hour < 12)
            hour += 12;
    }
    if (!TryEncodeTime(hour, min, sec, msec, out)) return fail();
    return true;
}

// The whole text is one value read by Scan, blanks after it allowed; value
// changes only on success.
bool ScanWhole(std::string_view text, TDateTime& value, const TFormatSettings& s,
               bool (*Scan)(Scanner&, TDateTime&, const TFormatSettings&)) {
    Scanner sc{text};
    TDateTime v;
    if (!Scan(sc, v, s)) return false;
    sc.Blanks();
    // Anything left over, such as a time after a date, makes the whole text invalid.
    if (!sc.AtEnd()) return false;
    value = v;
    return true;
}

} // namespace

bool TryStrToDate(std::string_view text, TDateTime& value) {
    return TryStrToDate(text, value, FormatSettings());
}
bool TryStrToDate(std::string_view text, TDateTime& value, const TFormatSettings& s) {
    return ScanWhole(text, value, s, ScanDate);
}

TDateTime StrToDate(std::string_view text) {
    return StrToDate(text, FormatSettings());
}
TDateTime StrToDate(std::string_view text, const TFormatSettings& s) {
    TDateTime d;
    if (!TryStrToDate(text, d, s)) throw EConvertError(Quoted(kInvalidDate, text));
    return d;
}

// Returns def instead of raising when the text is not a date.
TDateTime StrToDateDef(std::string_view text, TDateTime def) {
    TDateTime d;
    return TryStrToDate(text, d) ? d : def;
}

bool TryStrToTime(std::string_view text, TDateTime& value) {
    return TryStrToTime(text, value, FormatSettings());
}
bool TryStrToTime(std::string_view text, TDateTime& value, const TFormatSettings& s) {
    return ScanWhole(text, value, s, ScanTime);
}

TDateTime StrToTime(std::string_view text) {
    return StrToTime(text, FormatSettings());
}
TDateTime StrToTime(std::string_view text, const TFormatSettings& s) {
    TDateTime t;
    if (!TryStrToTime(text, t, s)) throw EConvertError(Quoted(kInvalidTime, text));
    return t;
}

TDateTime StrToTimeDef(std::string_view text, TDateTime def) {
    TDateTime t;
    return TryStrToTime(text, t) ? t : def;
}

bool TryStrToDateTime(std::string_view text, TDateTime& value) {
    return TryStrToDateTime(text, value, FormatSettings());
}
// Accepts a date, a time or a date followed by a time. A missing part counts as zero, so a time
// alone falls on day zero; text with neither is refused.
bool TryStrToDateTime(std::string_view text, TDateTime& value, const TFormatSettings& s) {
    Scanner sc{text};
    TDateTime d = 0, t = 0;
    bool hasDate = ScanDate(sc, d, s);
    sc.Blanks();
    if (!sc.AtEnd()) {
        if (!ScanTime(sc, t, s)) return false;
        sc.Blanks();
        if (!sc.AtEnd()) return false;
    } else if (!hasDate) {
        // The text ended without a date, so it was empty or blank.
        return false;
    }
    // Joins the parts with the sign rule of EncodeDateTime, so dates before day zero decode to the
    // same time again.
    value = d < 0 ? d - t : d + t;
    return true;
}

TDateTime StrToDateTime(std::string_view text) {
    return StrToDateTime(text, FormatSettings());
}
TDateTime StrToDateTime(std::string_view text, const TFormatSettings& s) {
    TDateTime v;
    if (!TryStrToDateTime(text, v, s)) throw EConvertError(Quoted(kInvalidDateTime, text));
    return v;
}

TDateTime StrToDateTimeDef(std::string_view text, TDateTime def) {
    TDateTime v;
    return TryStrToDateTime(text, v) ? v : def;
}

// Text forms of dates, times and timestamps: the date-time format language
// that writes them, and the scanner that reads them in the server's date
// style or with the local regional settings.
#include "data/postgresql/PgObjectsUni.h"

#include "data/postgresql/detail/PgLocalTime.h"
#include "data/postgresql/detail/PgValueTexts.h"
#include "framework/FormatSettings.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"

#include "framework/DateTime.h"
#include "platform/TimeZones.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace txt = postgresql_detail::pgvaluetext;

namespace {

char Upper(char c) {
    // toupper is undefined for negative values, which a plain char can hold for bytes above 127;
    // hence the cast.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

bool IsLetter(char c) {
    // Plain ASCII letters, so the bytes of a multi-byte character in a format are copied through
    // as literal text.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether Text holds Word at Pos, case ignored.
bool MatchesAt(std::string_view Text, size_t Pos, std::string_view Word) {
    // An empty Word must not match: a locale may have an empty AM or PM string, which would
    // otherwise be found everywhere.
    if (Word.empty() || Pos + Word.size() > Text.size()) return false;
    for (size_t i = 0; i < Word.size(); ++i)
        if (Upper(Text[Pos + i]) != Upper(Word[i])) return false;
    return true;
}

int MonthLengthOf(int Year, int Month) {
    static const int Lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const std::int64_t y = Year;
    // Century years are leap only when divisible by 400: 2000 has a 29 February, 1900 has not.
    // Month indexes the table below, so it must already be known to lie in 1 to 12.
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return Month == 2 && leap ? 29 : Lengths[Month - 1];
}

std::string ZeroPadded(std::int64_t Value, int Width) {
    std::string digits = std::to_string(Value);
    // Pads but does not cut: 5 in width 2 gives "05", 123 gives "123". The zeros would go in front
    // of a minus sign, which is why years are passed as absolute values.
    if (static_cast<int>(digits.size()) < Width) digits.insert(0, size_t(Width) - digits.size(), '0');
    return digits;
}

// ---------------------------------------------------------------------------
// Writing: the format language
// ---------------------------------------------------------------------------

class FormatWriter {
public:
    FormatWriter(std::int32_t Days, std::int64_t Ticks) : FDays(Days), FTicks(Ticks) { FOut.reserve(128); }

    // Expands Format at nesting depth Depth (the caller's text is 1); a
    // nested format deeper than two levels yields nothing.
    void Expand(std::string_view Format, int Depth);

    std::string FOut;
    // Set when some part of the format needed the date. ConvertToString reads it with FYear to
    // decide whether "BC" belongs after the text.
    bool FDateDecoded = false;
    int FYear = 0;

private:
    void DecodeDate() {
        if (FDateDecoded) return;
        TCustomPgTimeStamp::InternalDecodeDate(FDays, FYear, FMonth, FDay);
        FDateDecoded = true;
    }
    void DecodeTime() {
        if (FTimeDecoded) return;
        int msec;
        TCustomPgTimeStamp::InternalDecodeTime(FTicks, FHour, FMinute, FSecond, msec);
        // InternalDecodeTime yields milliseconds only, so the fraction is taken from the ticks
        // themselves: 12.345678 seconds leave 345678 here.
        FMicro = FTicks % McSecsPerSec;
        FTimeDecoded = true;
    }
    // 1 (Sunday) to 7 (Saturday); day 0, 1 January 2000, is a Saturday.
    int WeekDay() const {
        // Widened before the subtraction so that the smallest day number does not overflow. Day 0
        // gives -1, raised to 6, so 7 for Saturday; day 1 gives 0, so 1 for Sunday.
        int d = static_cast<int>((std::int64_t(FDays) - 1) % 7);
        if (d < 0) d += 7;
        return d + 1;
    }
    void Nested(const std::string& Format, int Depth) {
        // The limit stops endless recursion when a regional format refers to itself, for example a
        // short date format that contains "ddddd".
        if (Depth + 1 <= 2) Expand(Format, Depth + 1);
    }

    std::int32_t FDays;
    std::int64_t FTicks;
    bool FTimeDecoded = false;
    int FMonth = 0, FDay = 0, FHour = 0, FMinute = 0, FSecond = 0;
    std::int64_t FMicro = 0;
};

// Whether the first A or a ahead (quoted text skipped, stopping at the next
// H) begins one of the AM/PM forms.
bool TwelveHourAhead(std::string_view Format, size_t Pos) {
    while (Pos < Format.size()) {
        const char c = Format[Pos];
        if (c == '"' || c == '\'') {
            const size_t close = Format.find(c, Pos + 1);
            // An unclosed quote takes in the rest of the format, so no marker can follow it.
            if (close == std::string_view::npos) return false;
            Pos = close + 1;
            continue;
        }
        // The next hour token makes its own search, so a marker behind it does not count for this
        // one.
        if (c == 'H' || c == 'h') return false;
        if (c == 'A' || c == 'a')
            return MatchesAt(Format, Pos, "AM/PM") || MatchesAt(Format, Pos, "A/P") ||
                   MatchesAt(Format, Pos, "AMPM");
        ++Pos;
    }
    return false;
}

void FormatWriter::Expand(std::string_view Format, int Depth) {
    const TFormatSettings& fs = FormatSettings();
    // Local to this call: an AM/PM marker or an hour inside a nested format does not change how
    // the outer format is read.
    bool twelveHour = false;
    char lastToken = ' ';
    size_t i = 0;
    while (i < Format.size()) {
        const char c = Format[i];
        if (IsLetter(c)) {
            char token = Upper(c);
            if (std::string_view("YMDHNSZTC").find(token) != std::string_view::npos) {
                size_t run = 1;
                // The run is compared with the exact character, so "MM" is one token and "Mm" is
                // two.
                while (i + run < Format.size() && Format[i + run] == c)
                    ++run;
                const size_t start = i;
                i += run;
                // M directly after an hour token means minutes: "hh:mm" writes the minute, "dd/mm"
                // the month. Separators and quoted text leave lastToken alone, so the colon does
                // not break the link.
                if (token == 'M' && lastToken == 'H') token = 'N';
                switch (token) {
                case 'Y':
                    DecodeDate();
                    // The sign is dropped here because ConvertToString marks negative years with
                    // "BC". Year 5 gives "05" for "yy" and "0005" for "yyyy".
                    FOut += run <= 2 ? ZeroPadded(std::abs(FYear) % 100, 2) : ZeroPadded(std::abs(FYear), 4);
                    break;
                case 'M':
                    DecodeDate();
                    if (run <= 2)
                        FOut += ZeroPadded(FMonth, static_cast<int>(run));
                    else if (run == 3)
                        FOut += fs.ShortMonthNames[size_t(FMonth - 1)];
                    else
                        FOut += fs.LongMonthNames[size_t(FMonth - 1)];
                    break;
                case 'D':
                    if (run <= 2) {
                        DecodeDate();
                        FOut += ZeroPadded(FDay, static_cast<int>(run));
                    } else if (run == 3) {
                        FOut += fs.ShortDayNames[size_t(WeekDay() - 1)];
                    } else if (run == 4) {
                        FOut += fs.LongDayNames[size_t(WeekDay() - 1)];
                    } else if (run == 5) {
                        Nested(fs.ShortDateFormat, Depth);
                    } else {
                        Nested(fs.LongDateFormat, Depth);
                    }
                    break;
                case 'H': {
                    DecodeTime();
                    // The hour is written before its marker is reached, so the format is searched
                    // ahead. Once found, the 12-hour clock holds for the rest of this format.
                    if (!twelveHour) twelveHour = TwelveHourAhead(Format, start + run);
                    int hour = FHour;
                    // Hour 0 becomes 12, 12 stays 12 and 13 becomes 1.
                    if (twelveHour) hour = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
                    FOut += ZeroPadded(hour, run < 2 ? 1 : 2);
                    break;
                }
                case 'N':
                    DecodeTime();
                    FOut += ZeroPadded(FMinute, run < 2 ? 1 : 2);
                    break;
                case 'S':
                    DecodeTime();
                    FOut += ZeroPadded(FSecond, run < 2 ? 1 : 2);
                    break;
                case 'Z':
                    // For 7 milliseconds, "z" writes 7, "zzz" writes 007, and four or more letters
                    // write 007000.
                    DecodeTime();
                    // Six places show every stored microsecond.
                    if (run <= 3)
                        FOut += ZeroPadded(FMicro / 1000, static_cast<int>(run));
                    else
                        FOut += ZeroPadded(FMicro, 6);
                    break;
                case 'T':
                    Nested(run == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, Depth);
                    break;
                case 'C':
                    // Both parts are nested formats, so a "C" inside an already nested format
                    // writes just the blank between them.
                    Nested(fs.ShortDateFormat, Depth);
                    FOut += ' ';
                    Nested(fs.LongTimeFormat, Depth);
                    break;
                }
                lastToken = token;
                continue;
            }
            if (token == 'A') {
                DecodeTime();
                // The marker's text comes from the format itself, so "am/pm" writes "am" and
                // "AM/PM" writes "AM". The AMPM form below uses the regional strings instead.
                if (MatchesAt(Format, i, "AM/PM")) {
                    FOut += FHour < 12 ? Format.substr(i, 2) : Format.substr(i + 3, 2);
                    twelveHour = true;
                    i += 5;
                } else if (MatchesAt(Format, i, "A/P")) {
                    FOut += FHour < 12 ? Format[i] : Format[i + 2];
                    twelveHour = true;
                    i += 3;
                } else if (MatchesAt(Format, i, "AMPM")) {
                    FOut += FHour < 12 ? fs.TimeAMString : fs.TimePMString;
                    twelveHour = true;
                    // AAAA has to be tested before AAA, which would match its first three letters
                    // and leave the fourth as literal text.
                    i += 4;
                } else if (MatchesAt(Format, i, "AAAA")) {
                    FOut += fs.LongDayNames[size_t(WeekDay() - 1)];
                    i += 4;
                } else if (MatchesAt(Format, i, "AAA")) {
                    FOut += fs.ShortDayNames[size_t(WeekDay() - 1)];
                    i += 3;
                } else {
                    FOut += c;
                    ++i;
                }
                lastToken = token;
                continue;
            }
            FOut += c;
            // A literal letter also becomes the last token, so an M after it is a month again, not
            // minutes.
            lastToken = token;
            ++i;
            continue;
        }
        if (c == '/') {
            // A slash or colon stands for the regional separator; where the settings have none,
            // nothing is written.
            if (fs.DateSeparator != '\0') FOut += fs.DateSeparator;
        } else if (c == ':') {
            if (fs.TimeSeparator != '\0') FOut += fs.TimeSeparator;
        } else if (c == '"' || c == '\'') {
            size_t close = Format.find(c, i + 1);
            // An unclosed quote runs to the end of the format. If the quote is the last character,
            // the copied part is empty.
            if (close == std::string_view::npos) close = Format.size();
            FOut.append(Format.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        } else {
            FOut += c;
        }
        ++i;
    }
}

// ---------------------------------------------------------------------------
// Reading: the scanner
// ---------------------------------------------------------------------------

struct ParsedDateTime {
    // Month and day start at 1 so that a text holding just a time passes the range checks in
    // ParseWithDateStyle.
    int Year = 0, Month = 1, Day = 1, Hour = 0, Minute = 0, Second = 0;
    std::int64_t Micro = 0; // microseconds within the second
    std::int32_t Offset = PgNoTimeZoneOffset;
    bool DateFound = false, TimeFound = false;
};

// An abbreviation (capitals only, as CET or PDT) names one offset all the
// year: the program's table has it.
bool IsZoneAbbreviation(const std::string& Name) {
    // One small letter or other character is enough to treat a name as a region: "UTC" goes to the
    // table, "Europe/Berlin" to the system's database.
    return std::all_of(Name.begin(), Name.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The offset of a zone name at the value's own date and time (today's for
// a time alone): a region such as "Europe/Berlin" through the system's
// time-zone database, so that winter and summer differ; an abbreviation,
// or a name the system does not know, through the program's table. None
// for a name that is no zone.
std::optional<std::int32_t> ZoneOffset(const std::string& Name, const ParsedDateTime& R) {
    const int index = PgTimeZones().IndexOf(Name);
    if (!IsZoneAbbreviation(Name)) {
        int year = R.Year, month = R.Month, day = R.Day;
        if (!R.DateFound) DecodeDate(Date(), year, month, day);
        TDateTime date = 0;
        // A date that cannot be encoded falls through to the table. For 1 July 2020, 12:00, the
        // day number is 44013, so local is 18444 * 86400 + 43200 = 1593604800.
        if (TryEncodeDate(year, month, day, date)) {
            // Seconds of the zone's clock since 1970-01-01 (day 25569).
            const std::int64_t local = (static_cast<std::int64_t>(std::llround(date)) - 25569) * 86400 +
                                       std::int64_t(R.Hour) * 3600 + std::int64_t(R.Minute) * 60 + R.Second;
            // The table's spelling: zone files are named with their case.
            const std::string file = index >= 0 ? PgTimeZones().Rows(index).Name : Name;
            if (const auto offset = platform::ZoneOffsetAtLocal(file, local)) return offset;
        }
    }
    // Reached for abbreviations and for regions that gave no offset above. This offset is fixed,
    // whatever the date.
    if (index >= 0) return PgTimeZones().Rows(index).Offset;
    return std::nullopt;
}

// A cursor over the text. A reading that returns false puts Pos back where it began, so the caller
// can try another one at the same place. S is a view: the text must outlive the scanner.
class Scanner {
public:
    explicit Scanner(std::string_view Text) : S(Text) {}

    std::string_view S;
    size_t Pos = 0;

    bool AtEnd() const { return Pos >= S.size(); }
    // The zero returned at the end compares unequal to real separators, which spares callers a
    // length test.
    char Peek() const { return AtEnd() ? '\0' : S[Pos]; }
    void SkipBlanks() {
        while (Pos < S.size() && S[Pos] == ' ')
            ++Pos;
    }
    // Blanks, then a run of digits; digit runs beyond 32 bits fail.
    bool Number(int& Value, int& Digits) {
        const size_t save = Pos;
        SkipBlanks();
        std::int64_t v = 0;
        Digits = 0;
        while (Pos < S.size() && S[Pos] >= '0' && S[Pos] <= '9') {
            v = v * 10 + (S[Pos] - '0');
            // Tested after each digit, so the 64-bit value itself cannot overflow: 2147483647 is
            // accepted, 2147483648 fails as a whole instead of being cut.
            if (v > INT32_MAX) {
                Pos = save;
                return false;
            }
            ++Pos;
            ++Digits;
        }
        if (Digits == 0) {
            Pos = save;
            return false;
        }
        Value = static_cast<int>(v);
        return true;
    }
    bool Number(int& Value) {
        int digits;
        return Number(Value, digits);
    }

    bool ScanDate(int& Year, int& Month, int& Day, TDateStyle DateStyle, TDateOrder DateOrder);
    bool ScanTime(ParsedDateTime& Result, bool FixedSeparators);

private:
    bool ScanTimeBlock(int& Hour, int& Minute, int& Second, std::int64_t& Micro, char TimeSep, char DecSep);
    // 0 for AM, 12 for PM, -1 when neither follows.
    int ScanAMPM();
};

// The order of the parts in the local short date format.
TDateOrder LocalDateOrder() {
    // The first of the letters D, E, Y and M decides: "dd.mm.yyyy" gives day first, "yyyy-mm-dd"
    // year first. A format with none of them counts as month first.
    for (char c : FormatSettings().ShortDateFormat) {
        switch (Upper(c)) {
        case 'D':
            return doDMY;
        case 'E':
        case 'Y':
            return doYMD;
        case 'M':
            return doMDY;
        default:
            break;
        }
    }
    return doMDY;
}

int MonthIndex(const std::string& Name) {
    std::string upper;
    for (char c : Name)
        upper += Upper(c);
    for (int i = 0; i < 12; ++i)
        if (upper == MonthNames[i]) return i + 1;
    throw EConvertError(txt::MonthRange);
}

bool Scanner::ScanDate(int& Year, int& Month, int& Day, TDateStyle DateStyle, TDateOrder DateOrder) {
    const size_t start = Pos;
    // The output parts are assigned after the last call of this, so a text that is no date leaves
    // them unchanged. A bad month name or number in the middle throws instead of returning false.
    auto fail = [&] {
        Pos = start;
        return false;
    };
    int n1, l1;
    if (!Number(n1, l1)) return fail();
    char sep;
    TDateOrder order;
    if (DateStyle == dsUnknown) {
        // Without a server style the regional settings rule, but four digits and a hyphen are read
        // as year, month and day in any locale. The DateOrder argument is not used in this branch.
        if (l1 == 4 && Peek() == '-') {
            sep = '-';
            order = doYMD;
        } else {
            sep = FormatSettings().DateSeparator;
            order = LocalDateOrder();
        }
    } else {
        sep = DateStyle == dsSQL ? '/' : (DateStyle == dsGerman ? '.' : '-');
        order = DateOrder;
    }
    SkipBlanks();
    // "12:30:00" stops here, as the colon is not the date separator, and the caller then reads the
    // text as a time. A separator of zero is refused because Peek returns zero at the end of the
    // text.
    if (Peek() != sep || sep == '\0') return fail();
    ++Pos;
    const size_t next = S.find(sep, Pos);
    if (next == std::string_view::npos) return fail();
    // Kept as text rather than a number because the middle part can be a month name, with blanks
    // around it.
    std::string middle(S.substr(Pos, next - Pos));
    while (!middle.empty() && middle.back() == ' ')
        middle.pop_back();
    while (!middle.empty() && middle.front() == ' ')
        middle.erase(0, 1);
    Pos = next + 1;
    int n3, l3;
    if (!Number(n3, l3)) return fail();

    // More than two characters are taken as a name: "17-Dec-1997" gives month 12, "17-12-1997"
    // goes through StrToInt.
    auto middleMonth = [&] { return middle.size() > 2 ? MonthIndex(middle) : StrToInt(middle); };
    int yearDigits;
    switch (order) {
    case doMDY:
        Month = n1;
        Day = StrToInt(middle);
        Year = n3;
        yearDigits = l3;
        break;
    case doDMY:
    case doShowTime:
    case doHideTime:
        Day = n1;
        Month = middleMonth();
        Year = n3;
        yearDigits = l3;
        break;
    case doYMD:
        Year = n1;
        Month = middleMonth();
        Day = n3;
        // The number of digits decides about the century, not the value: "0050" stays the year 50,
        // while "50" is completed below.
        yearDigits = l1;
        break;
    default:
        Year = Month = Day = 0;
        yearDigits = 4;
        break;
    }
    if (yearDigits <= 2) {
        if (DateStyle == dsUnknown) {
            int currentYear, m, d;
            ::DecodeDate(Now(), currentYear, m, d);
            const int window = FormatSettings().TwoDigitYearCenturyWindow;
            // In 2024 with a window of 50, the earliest year is 1974 and the base century 1900: 80
            // stays 1980, while 30 gives 1930, which is too early and becomes 2030.
            Year += ((currentYear - window) / 100) * 100;
            if (window > 0 && Year < currentYear - window) Year += 100;
        } else {
            // Takes the century that is nearer to 2020. For 69, 2069 is 49 years away and 1969 is
            // 51, so 2069 wins; for 70 both are 50 away and the tie goes to 1970.
            Year = std::abs(Year + 2000 - 2020) < std::abs(Year + 1900 - 2020) ? Year + 2000 : Year + 1900;
        }
    }
    // Some regional formats end with the separator, as in "24. 12. 2020."; it must not be left
    // over for the time.
    if (Peek() == sep) ++Pos;
    return true;
}

int Scanner::ScanAMPM() {
    const size_t save = Pos;
    SkipBlanks();
    const TFormatSettings& fs = FormatSettings();
    // A word of its own: "AM" at the start of "America/..." is no AM.
    auto word = [&](const std::string& w) {
        return MatchesAt(S, Pos, w) && (Pos + w.size() >= S.size() || !IsLetter(S[Pos + w.size()]));
    };
    // The regional word is tried first, then the English one. Where the regional word is empty it
    // does not match, and "AM" still works.
    for (const std::string& w : {fs.TimeAMString, std::string("AM")})
        if (word(w)) {
            Pos += w.size();
            return 0;
        }
    for (const std::string& w : {fs.TimePMString, std::string("PM")})
        if (word(w)) {
            Pos += w.size();
            return 12;
        }
    Pos = save;
    return -1;
}

bool Scanner::ScanTimeBlock(int& Hour, int& Minute, int& Second, std::int64_t& Micro, char TimeSep,
                            char DecSep) {
    const size_t start = Pos;
    auto fail = [&] {
        Pos = start;
        return false;
    };
    Hour = Minute = Second = 0;
    Micro = 0;
    if (!Number(Hour)) return fail();
    // Minutes and seconds are optional: "14" is 14:00:00 and "14:30" is 14:30:00. A separator with
    // no number behind it fails.
    if (Peek() != TimeSep) return true;
    ++Pos;
    if (!Number(Minute)) return fail();
    if (Peek() != TimeSep) return true;
    ++Pos;
    if (!Number(Second)) return fail();
    // The point is accepted beside the regional decimal separator, so "12.5" seconds reads the
    // same where a comma is usual.
    if (Peek() != DecSep && Peek() != '.') return true;
    ++Pos;
    // Every digit up to microseconds is kept; finer ones are dropped.
    int digits = 0;
    while (Pos < S.size() && S[Pos] >= '0' && S[Pos] <= '9') {
        if (digits < 6) Micro = Micro * 10 + (S[Pos] - '0');
        ++digits;
        ++Pos;
    }
    if (digits == 0) return fail();
    // Scales a short fraction up to microseconds: ".5" becomes 500000. For ".1234567" the seventh
    // digit has been consumed without effect, leaving 123456.
    for (int i = digits; i < 6; ++i)
        Micro *= 10;
    return true;
}

bool Scanner::ScanTime(ParsedDateTime& Result, bool FixedSeparators) {
    const size_t start = Pos;
    auto fail = [&] {
        Pos = start;
        return false;
    };
    // Replaces whatever the caller had set, so a time read without a zone reports that it has
    // none.
    Result.Offset = PgNoTimeZoneOffset;
    const TFormatSettings& fs = FormatSettings();
    const char decSep = FixedSeparators ? '.' : fs.DecimalSeparator;
    const char timeSep = FixedSeparators ? ':' : fs.TimeSeparator;
    int ampm = -1;
    // The AM/PM word may come before the time, after it or after the zone, and is looked for in
    // that order. Server styles use fixed separators and no such word.
    if (!FixedSeparators) {
        ampm = ScanAMPM();
        SkipBlanks();
    }
    if (!ScanTimeBlock(Result.Hour, Result.Minute, Result.Second, Result.Micro, timeSep, decSep))
        return fail();
    if (!FixedSeparators && ampm < 0) ampm = ScanAMPM();
    SkipBlanks();
    if (!AtEnd()) {
        const char c = Peek();
        if (c == '+' || c == '-') {
            ++Pos;
            int h, m, s;
            std::int64_t micro;
            if (!ScanTimeBlock(h, m, s, micro, ':', '.')) return fail();
            // Computed in 64 bits because the hour may be as large as a 32-bit number. "+05:30"
            // gives 5 * 3600 + 30 * 60 = 19800 and "-03" gives -10800.
            const std::int64_t offset = std::int64_t(h) * 3600 + std::int64_t(m) * 60 + s;
            if (offset > INT32_MAX) return fail();
            Result.Offset = static_cast<std::int32_t>(c == '-' ? -offset : offset);
        } else {
            size_t end = S.find(' ', Pos);
            if (end == std::string_view::npos) end = S.size();
            // A word that is no zone is not consumed and is no error here. This is how a "BC"
            // after the time reaches FromString.
            if (const auto offset = ZoneOffset(std::string(S.substr(Pos, end - Pos)), Result)) {
                Result.Offset = *offset;
                Pos = end;
            }
        }
    }
    if (!FixedSeparators && ampm < 0) ampm = ScanAMPM();
    if (ampm >= 0) {
        // With AM or PM the hour must be 1 to 12. 12 counts as 0 before the half day is added: 12
        // AM is 0, 12 PM is 12 and 3 PM is 15.
        if (Result.Hour == 0 || Result.Hour > 12) return fail();
        if (Result.Hour == 12) Result.Hour = 0;
        Result.Hour += ampm;
    }
    return true;
}

// The date-style parse (InternalParseDateTime) on a scanner.
void ParseWithDateStyle(Scanner& Scan, TDateStyle DateStyle, TDateOrder DateOrder, ParsedDateTime& R) {
    R = ParsedDateTime();
    // A text with just a date keeps this 0, since ScanTime, which would reset the offset to
    // "none", is not called.
    R.Offset = 0;
    R.DateFound = Scan.ScanDate(R.Year, R.Month, R.Day, DateStyle, DateOrder);
    if (!R.DateFound) Scan.Pos = 0;
    R.TimeFound = !Scan.AtEnd();
    // The result is not tested: a failed scan leaves Pos in front of the text, where FromString
    // accepts a "BC" or "AD" and rejects anything else.
    if (R.TimeFound) Scan.ScanTime(R, true);
    // The month must be checked before the day, because MonthLengthOf uses it as a table index.
    if (R.Month < 1 || R.Month > 12) throw EConvertError(txt::MonthRange);
    if (R.Day < 1 || R.Day > MonthLengthOf(R.Year, R.Month)) throw EConvertError(txt::DayRange);
    // The upper bounds are inclusive: hour 24 passes, which the server writes for the end of a
    // day, and so do minute 60 and second 60.
    if (R.Hour < 0 || R.Hour > 24) throw EConvertError(txt::HourRange);
    if (R.Minute < 0 || R.Minute > 60) throw EConvertError(txt::MinuteRange);
    if (R.Second < 0 || R.Second > 60) throw EConvertError(txt::SecondRange);
    if (R.Micro < 0) throw EConvertError(txt::MilliSecondRange);
}

[[noreturn]] void InvalidText(bool DateUsed, bool TimeUsed) {
    // The error follows from what the caller asked for, not from what the text looked like.
    if (!TimeUsed) throw EConvertError(txt::InvalidDate);
    if (!DateUsed) throw EConvertError(txt::InvalidTime);
    throw EConvertError(txt::InvalidTimeStamp);
}

} // namespace

// ---------------------------------------------------------------------------
// TCustomPgTimeStamp text operations
// ---------------------------------------------------------------------------

std::string TCustomPgTimeStamp::ConvertToString(std::int32_t Days, std::int64_t Ticks, bool HasTimeZone,
                                                std::int32_t TimeZoneOffset, const std::string& Format) {
    // Infinity is marked in the ticks and has no calendar date, so it must be caught before
    // anything is decoded.
    if (Ticks == PgTimeStampPosInfinity) return "infinity";
    if (Ticks == PgTimeStampNegInfinity) return "-infinity";
    FormatWriter writer(Days, Ticks);
    // "C" writes the short date and the long time of the regional settings.
    writer.Expand(Format.empty() ? std::string_view("C") : std::string_view(Format), 1);
    if (HasTimeZone) {
        const char sep = FormatSettings().TimeSeparator;
        // The sign is written separately, so the parts are taken from the absolute value: -12600
        // gives "-03:30", 3600 gives just "+01". The 64-bit value keeps even the smallest 32-bit
        // offset valid.
        const std::int64_t offset = std::abs(std::int64_t(TimeZoneOffset));
        const std::int64_t minutes = offset % 3600 / 60, seconds = offset % 60;
        writer.FOut += TimeZoneOffset < 0 ? '-' : '+';
        writer.FOut += ZeroPadded(offset / 3600, 2);
        if (minutes != 0 || seconds != 0) {
            writer.FOut += sep;
            writer.FOut += ZeroPadded(minutes, 2);
        }
        if (seconds != 0) {
            writer.FOut += sep;
            writer.FOut += ZeroPadded(seconds, 2);
        }
    }
    // A format that shows no date part, such as "hh:nn", gets no "BC". Nested formats write
    // through the same object, so a year decoded there counts too.
    if (writer.FDateDecoded && writer.FYear < 0) writer.FOut += " BC";
    return writer.FOut;
}

void TCustomPgTimeStamp::InternalParseDateTime(const std::string& Value, TDateStyle DateStyle,
                                               TDateOrder DateOrder, int& Pos, int& Year, int& Month,
                                               int& Day, int& Hour, int& Minute, int& Second, int& MSec,
                                               std::int32_t& TimeZoneOffset, bool& DateFound,
                                               bool& TimeFound) {
    Scanner scan(Value);
    ParsedDateTime r;
    ParseWithDateStyle(scan, DateStyle, DateOrder, r);
    // Callers get a position that counts from 1 and names the first character not read; 1 means
    // nothing was consumed.
    Pos = static_cast<int>(scan.Pos) + 1;
    Year = r.Year;
    Month = r.Month;
    Day = r.Day;
    Hour = r.Hour;
    Minute = r.Minute;
    Second = r.Second;
    // Digits below a millisecond are dropped: 345678 microseconds give 345.
    MSec = static_cast<int>(r.Micro / 1000);
    TimeZoneOffset = r.Offset;
    DateFound = r.DateFound;
    TimeFound = r.TimeFound;
}

void TCustomPgTimeStamp::FromString(const std::string& Value, std::int32_t& Days, std::int64_t& Ticks,
                                    std::int32_t& TimeZoneOffset, bool DateUsed, bool TimeUsed,
                                    bool UseDateStyle, TDateStyle DateStyle, TDateOrder DateOrder) {
    TimeZoneOffset = PgNoTimeZoneOffset;
    Scanner scan(Value);
    // Infinity is looked for only when both parts are wanted; TPgDate handles its own infinite
    // values before it calls this method.
    if (DateUsed && TimeUsed) {
        scan.SkipBlanks();
        bool negative = false;
        if (scan.Peek() == '+' || scan.Peek() == '-') {
            negative = scan.Peek() == '-';
            ++scan.Pos;
        }
        if (MatchesAt(scan.S, scan.Pos, "INFINITY")) {
            scan.Pos += 8;
            scan.SkipBlanks();
            if (!scan.AtEnd()) InvalidText(DateUsed, TimeUsed);
            Ticks = negative ? PgTimeStampNegInfinity : PgTimeStampPosInfinity;
            Days = 0;
            return;
        }
        // Blanks or a sign may have been consumed by the test; the ordinary reading starts again
        // at the beginning.
        scan.Pos = 0;
    }

    ParsedDateTime r;
    if (UseDateStyle) {
        ParseWithDateStyle(scan, DateStyle, DateOrder, r);
        // Here the whole text has been read whatever was asked for, so an unwanted part is
        // dropped: a date with a time is accepted where just a date is wanted. The regional branch
        // does not scan the unwanted time, and the leftover text is rejected below.
        r.DateFound = r.DateFound && DateUsed;
        r.TimeFound = r.TimeFound && TimeUsed;
        TimeZoneOffset = r.Offset;
    } else {
        if (DateUsed) r.DateFound = scan.ScanDate(r.Year, r.Month, r.Day, DateStyle, DateOrder);
        if (!r.DateFound) scan.Pos = 0;
        if (TimeUsed && !scan.AtEnd()) r.TimeFound = scan.ScanTime(r, false);
        // Without a time the offset keeps the "none" value set at the start.
        if (r.TimeFound) TimeZoneOffset = r.Offset;
    }
    if (!r.DateFound && !r.TimeFound) InvalidText(DateUsed, TimeUsed);
    if (!scan.AtEnd()) {
        scan.SkipBlanks();
        // An era needs a date in front of it. It is stored as the sign of the year: "0044-03-15
        // BC" gives -44.
        if (r.DateFound && MatchesAt(scan.S, scan.Pos, "BC")) {
            r.Year = -r.Year;
            scan.Pos += 2;
        } else if (r.DateFound && MatchesAt(scan.S, scan.Pos, "AD")) {
            scan.Pos += 2;
        }
        scan.SkipBlanks();
        // Whatever is still unread after the era makes the whole text invalid, so trailing
        // characters are not silently ignored.
        if (!scan.AtEnd()) InvalidText(DateUsed, TimeUsed);
    }
    std::int32_t days = 0;
    std::int64_t ticks = 0;
    if (r.DateFound) InternalEncodeDate(days, r.Year, r.Month, r.Day);
    // Applies to a plain time of exactly 24:00:00, which is kept apart from 00:00:00. When a date
    // is wanted, hour 24 goes through InternalEncodeTime like other hours.
    if (r.TimeFound && !DateUsed && r.Hour == 24 && r.Minute == 0 && r.Second == 0 && r.Micro == 0) {
        ticks = McSecsPerDay; // the end of the day, a time the server has
    } else if (r.TimeFound) {
        InternalEncodeTime(ticks, r.Hour, r.Minute, r.Second, 0);
        // InternalEncodeTime takes milliseconds, so it gets 0 and the full microseconds are added
        // here; .345678 seconds add 345678.
        ticks += r.Micro;
    }
    // Assigned last, so an exception while encoding leaves the caller's day and ticks untouched.
    Days = days;
    Ticks = ticks;
}

// ---------------------------------------------------------------------------
// Class front ends and AsString
// ---------------------------------------------------------------------------

void TPgTimeStamp::FromString(const std::string& Value, std::int32_t& Days, std::int64_t& Ticks,
                              std::int32_t& TimeZoneOffset, TDateStyle DateStyle, TDateOrder DateOrder) {
    // dsUnknown selects the regional settings; any other style selects the server's fixed
    // separators.
    TCustomPgTimeStamp::FromString(Value, Days, Ticks, TimeZoneOffset, true, true, DateStyle != dsUnknown,
                                   DateStyle, DateOrder);
    // A value without a zone is taken as local time already. An infinite one must not be shifted,
    // since its ticks are a marker and not a time.
    if (TimeZoneOffset == PgNoTimeZoneOffset || Ticks == PgTimeStampPosInfinity ||
        Ticks == PgTimeStampNegInfinity) {
        TimeZoneOffset = postgresql_detail::PgCurrentLocalOffset();
        return;
    }
    // To the instant first, then to the local offset in force at it: the
    // parsed value is not local time, so its own local offset could be the
    // wrong one next to a daylight-saving change.
    LocalTimeToUTCTime(Days, Ticks, TimeZoneOffset);
    // For "12:00+05:30" the first step gives 06:30 UTC, and this one gives the local clock time at
    // that instant.
    UTCTimeToLocalTime(Days, Ticks);
}

void TPgDate::FromString(const std::string& Value, std::int32_t& Days, TDateStyle DateStyle,
                         TDateOrder DateOrder) {
    // The server's infinite dates: the day numbers of its binary form.
    const std::string word = Trim(Value);
    if (SameText(word, "infinity") || SameText(word, "+infinity")) {
        Days = PgDateInfinity;
        return;
    }
    if (SameText(word, "-infinity")) {
        Days = PgDateNegInfinity;
        return;
    }
    std::int64_t ticks;
    std::int32_t offset;
    // The ticks and the offset are needed only to satisfy the shared parser and are discarded.
    TCustomPgTimeStamp::FromString(Value, Days, ticks, offset, true, false, DateStyle != dsUnknown, DateStyle,
                                   DateOrder);
}

void TPgTime::FromString(const std::string& Value, std::int64_t& Ticks, std::int32_t& TimeZoneOffset,
                         TDateStyle DateStyle, TDateOrder DateOrder) {
    std::int32_t days;
    TCustomPgTimeStamp::FromString(Value, days, Ticks, TimeZoneOffset, false, true, DateStyle != dsUnknown,
                                   DateStyle, DateOrder);
    // With a server style a missing zone is left as "none" for the caller; the local offset is
    // filled in only for text in regional form.
    if (TimeZoneOffset == PgNoTimeZoneOffset && DateStyle == dsUnknown)
        TimeZoneOffset = postgresql_detail::PgCurrentLocalOffset();
}

std::string TPgDate::ConvertToString(std::int32_t Days, const std::string& Format) {
    if (Days == PgDateInfinity) return "infinity";
    if (Days == PgDateNegInfinity) return "-infinity";
    // Passes midnight and no zone, so time letters in Format write zeros.
    return TCustomPgTimeStamp::ConvertToString(Days, 0, false, 0, Format);
}

std::string TPgTime::ConvertToString(std::int64_t Ticks, bool HasTimeZone, std::int32_t TimeZoneOffset,
                                     const std::string& Format) {
    // Passes day 0, so date letters in Format would write 1 January 2000.
    return TCustomPgTimeStamp::ConvertToString(0, Ticks, HasTimeZone, TimeZoneOffset, Format);
}

std::string TPgTimeStamp::GetAsString() const {
    if (FIsNull) return std::string();
    return ConvertToString(FDays, FTicks, FHasTimeZone, GetTimeZoneOffset(), std::string());
}

void TPgTimeStamp::SetAsString(const std::string& Value) {
    TPgSharedObject::SetAsString(Value);
    // Parsed into locals first: text that cannot be read throws before the day, ticks and offset
    // fields change.
    std::int32_t days, offset;
    std::int64_t ticks;
    // The order given here has no effect, because with dsUnknown ScanDate takes it from the
    // regional short date format, the same one GetAsString writes with.
    FromString(Value, days, ticks, offset, dsUnknown, doYMD);
    FDays = days;
    FTicks = ticks;
    FTimeZoneOffset = offset;
}

std::string TPgDate::GetAsString() const {
    if (FIsNull) return std::string();
    return ConvertToString(FDays, FormatSettings().ShortDateFormat);
}

void TPgDate::SetAsString(const std::string& Value) {
    TPgSharedObject::SetAsString(Value);
    std::int32_t days;
    FromString(Value, days, dsUnknown, doYMD);
    FDays = days;
}

std::string TPgTime::GetAsString() const {
    if (FIsNull) return std::string();
    return ConvertToString(FTicks, FHasTimeZone, GetTimeZoneOffset(), FormatSettings().LongTimeFormat);
}

void TPgTime::SetAsString(const std::string& Value) {
    TPgSharedObject::SetAsString(Value);
    std::int64_t ticks;
    std::int32_t offset;
    FromString(Value, ticks, offset, dsUnknown, doYMD);
    FTicks = ticks;
    FTimeZoneOffset = offset;
}

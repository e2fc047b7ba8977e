// Free functions shared by the data-access side (see CRFunctions.h).
#include "data/storage/CRFunctions.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "data/storage/detail/CivilDate.h"
#include "data/storage/detail/Utf.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "platform/Dispatcher.h"

// ---- Events -----------------------------------------------------------------

struct TCREvent::State {
    // Guards IsSet; Signal is waited on with this same mutex.
    std::mutex Lock;
    std::condition_variable Signal;
    bool IsSet = false;
};

TCREvent::TCREvent(bool initialState) : FState(std::make_unique<State>()) {
    FState->IsSet = initialState;
}
// Defined where State is complete, because the unique_ptr needs the full type to delete it.
TCREvent::~TCREvent() = default;

void TCREvent::SetEvent() {
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->IsSet = true;
    // Every waiting thread is woken, since the event stays set until ResetEvent and none of them
    // uses it up.
    FState->Signal.notify_all();
}

void TCREvent::ResetEvent() {
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->IsSet = false;
}

// Returns true when the event is set and false when the time runs out first. Waiting does not
// clear the event. A timeout of 0 just reads the state, and 0xFFFFFFFF waits without limit.
bool TCREvent::WaitFor(uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(FState->Lock);
    if (timeoutMs == 0xFFFFFFFFu) {
        // The condition is checked before sleeping and after each wake-up, so an earlier SetEvent
        // is not missed and a spurious wake-up does not end the wait.
        FState->Signal.wait(lock, [this] { return FState->IsSet; });
        return true;
    }
    return FState->Signal.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [this] { return FState->IsSet; });
}

std::unique_ptr<TCREvent> CreateEvent(bool initialState) {
    try {
        return std::make_unique<TCREvent>(initialState);
    } catch (const std::system_error& e) {
        // The library error is turned into the framework's Exception; snprintf cuts a longer
        // message to fit the buffer.
        char text[512];
        std::snprintf(text, sizeof text, "Cannot create event:\r\n%s.\r\nError Code: %d", e.what(),
                      e.code().value());
        throw Exception(text);
    }
}

// ---- Time zones -------------------------------------------------------------

namespace {

struct SplitDateTime {
    int64_t Day;      // day number, trunc of the value
    double TimeOfDay; // fraction of a day, 0 <= t < 1
};

// The fraction counts forward from midnight even for negative values: -1.25 is day -1 at 06:00, so
// it splits into -1 and 0.25. Flooring would give day -2 instead.
SplitDateTime Split(TDateTime value) {
    const double day = std::trunc(value);
    return {static_cast<int64_t>(day), std::fabs(value - day)};
}

// Reverses Split: for negative days the time is subtracted, so -1 and 0.25 give -1.25 again.
TDateTime Join(int64_t day, double timeOfDay) {
    return day >= 0 ? static_cast<double>(day) + timeOfDay : static_cast<double>(day) - timeOfDay;
}

// Seconds since 1970 of a date-time read as UTC (rounded to the second).
int64_t ToUnixSeconds(TDateTime value) {
    const SplitDateTime s = Split(value);
    // Rounding may give 86400 just before midnight; the sum below then carries into the next day
    // by itself.
    const int64_t secs = static_cast<int64_t>(std::llround(s.TimeOfDay * 86400.0));
    return (s.Day + storage_detail::DateTimeEpoch) * 86400 + secs;
}

// Counts the fields as if they were UTC, with no zone applied. tm_year counts from 1900 and tm_mon
// from 0, hence the two corrections.
int64_t BrokenDownSeconds(const std::tm& t) {
    return storage_detail::DaysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1),
                                         static_cast<unsigned>(t.tm_mday)) *
               86400 +
           t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

// The zone's rules are read again (a changed TZ or zone file) at most once
// a minute, not at every conversion: each reading asks the file system.
void RefreshZoneRules() {
    // INT64_MIN stands for "never read". It must be tested before the subtraction, which would
    // overflow with it.
    static std::atomic<int64_t> lastRead{INT64_MIN};
    const int64_t now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    int64_t last = lastRead.load(std::memory_order_relaxed);
    if (last != INT64_MIN && now - last < 60) return;
    // When several threads arrive together, the exchange succeeds for one of them, and the others
    // go on without reading the rules again.
    if (lastRead.compare_exchange_strong(last, now)) tzset();
}

// Offset of the zone at a UTC instant (seconds since 1970), and whether
// daylight-saving time is in force then.
int64_t OffsetAtInstant(std::time_t instant, bool& isDst) {
    // localtime_r is not required to read the zone settings itself, so this has to come first.
    RefreshZoneRules();
    std::tm local{};
    localtime_r(&instant, &local);
    // A negative tm_isdst means unknown and counts as no daylight time.
    isDst = local.tm_isdst > 0;
    // Local fields read as UTC minus the true instant give the offset, positive east of Greenwich:
    // one hour ahead, instant 0 shows 01:00 and gives 3600.
    return BrokenDownSeconds(local) - static_cast<int64_t>(instant);
}

// The zone's standard offset in a year: daylight time only ever adds, so
// the smaller of the January and July offsets.
int64_t StandardOffset(int64_t year) {
    bool dst;
    // Taking both months covers both hemispheres: offsets of 3600 in January and 7200 in July give
    // 3600, and 39600 and 36000 give 36000.
    const int64_t jan =
        OffsetAtInstant(static_cast<std::time_t>(storage_detail::DaysFromCivil(year, 1, 1) * 86400), dst);
    const int64_t jul =
        OffsetAtInstant(static_cast<std::time_t>(storage_detail::DaysFromCivil(year, 7, 1) * 86400), dst);
    return std::min(jan, jul);
}

int64_t YearOf(TDateTime value) {
    return storage_detail::DecodeDay(Split(value).Day).Year;
}

} // namespace

// Finds the given weekday in its week of the month, with dayOfWeek from 0 for Sunday to 6. Week 5
// or more means the last such day of the month. A month or year that cannot be encoded gives 0.
TDateTime GetDayOfWeek(int year, int month, int dayOfWeek, int week, int hour, int minute, int second,
                       int msec) {
    const double time = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / 86400000.0;
    int64_t day;
    if (week >= 5) {
        if (!storage_detail::TryEncodeDay(year, month, storage_detail::DaysInMonth(year, month), day))
            return 0;
        // Walks back from the last day of the month, at most six steps. DayOfWeekOfDay counts from
        // 1, so one is taken off to compare.
        while ((storage_detail::DayOfWeekOfDay(day) - 1) != dayOfWeek)
            --day;
        return Join(day, time);
    }
    if (!storage_detail::TryEncodeDay(year, month, 1, day)) return 0;
    int delta = dayOfWeek - (storage_detail::DayOfWeekOfDay(day) - 1);
    // If the 1st is a Wednesday (3) and Sunday (0) is wanted, -3 becomes 4, the 5th; week 2 then
    // gives the 12th. For weeks 1 to 4 the result is at most 1 + 6 + 21 = 28, so it stays inside
    // the month.
    if (delta < 0) delta += 7;
    return Join(day + delta + 7 * (week - 1), time);
}

namespace {

bool IsDstAt(int64_t instant) {
    bool dst;
    OffsetAtInstant(static_cast<std::time_t>(instant), dst);
    return dst;
}

// The first second at which daylight time is in force (or not) after
// `from`, given that it changes before `to`.
int64_t FindSwitch(int64_t from, int64_t to) {
    const bool before = IsDstAt(from);
    // Halves the range while from keeps the old state and to the new one. When they are one second
    // apart, to is the first second of the new state; a day takes about 17 steps.
    while (to - from > 1) {
        const int64_t mid = from + (to - from) / 2;
        if (IsDstAt(mid) == before)
            from = mid;
        else
            to = mid;
    }
    return to;
}

} // namespace

// Walks the year day by day, looking for days whose start and end differ in daylight state, and
// narrows each with FindSwitch. Both results stay NaN when daylight time is not wanted or when the
// year lacks either of the two switches.
void GetDaylightChanges(int year, TDateTime& daylightStart, TDateTime& standardStart, bool useDaylight) {
    daylightStart = standardStart = std::nan("");
    if (!useDaylight) return;
    const int64_t first = storage_detail::DaysFromCivil(year, 1, 1) * 86400;
    const int64_t last = storage_detail::DaysFromCivil(year + 1, 1, 1) * 86400;
    const int64_t standard = StandardOffset(year);
    int64_t dstOn = -1, dstOff = -1;
    for (int64_t t = first; t < last; t += 86400) {
        const int64_t next = std::min(t + 86400, last);
        // Only the daylight flag is compared, so a zone that changes its offset without it does
        // not count as a switch.
        if (IsDstAt(t) == IsDstAt(next)) continue;
        const int64_t at = FindSwitch(t, next);
        if (IsDstAt(at))
            dstOn = at;
        else
            dstOff = at;
    }
    if (dstOn < 0 || dstOff < 0) return;
    bool dst;
    const int64_t daylight = OffsetAtInstant(static_cast<std::time_t>(dstOn), dst);
    auto toDateTime = [](int64_t unixSeconds) {
        return static_cast<double>(unixSeconds) / 86400.0 -
               static_cast<double>(storage_detail::DateTimeEpoch);
    };
    // Each moment is given in the wall-clock time in force just before it. In a zone one hour
    // ahead, two in summer, with both switches at 01:00 UTC, the start reads 02:00 and the end
    // 03:00.
    daylightStart = toDateTime(dstOn + standard);
    standardStart = toDateTime(dstOff + daylight);
}

int64_t GetUTCOffset(TDateTime localTime, bool useDaylight) {
    // The local wall-clock time read as UTC, shifted by the offset that
    // applies near it, lands on the instant; a second pass settles moments
    // close to a transition.
    const int64_t wall = ToUnixSeconds(localTime);
    bool dst;
    int64_t offset = OffsetAtInstant(static_cast<std::time_t>(wall), dst);
    // With a switch to two hours at 01:00 UTC, local 01:30 first gets 7200, because 01:30 UTC is
    // past the switch. Going back by that gives 23:30 UTC, where the right 3600 applies.
    offset = OffsetAtInstant(static_cast<std::time_t>(wall - offset), dst);
    // Without daylight time the standard offset of the value's year replaces the result of both
    // passes.
    if (!useDaylight) return StandardOffset(YearOf(localTime));
    return offset;
}

// Returns seconds, like GetUTCOffset, but needs a single lookup because the argument already names
// the instant.
int64_t GetUTCOffsetByUTCTime(TDateTime utcTime, bool useDaylight) {
    if (!useDaylight) return StandardOffset(YearOf(utcTime));
    bool dst;
    return OffsetAtInstant(static_cast<std::time_t>(ToUnixSeconds(utcTime)), dst);
}

// Adds days and time of day separately, since a plain sum goes wrong for negative date-times,
// whose fraction still counts forward. -1.25 is day -1 at 06:00; adding 0.5 must give -1.75, which
// is 18:00 of that day, and not -0.75.
TDateTime AddTimeSpan(TDateTime dateTime, double span) {
    int64_t days = static_cast<int64_t>(std::trunc(dateTime)) + static_cast<int64_t>(std::trunc(span));
    double fraction = std::fabs(dateTime - std::trunc(dateTime)) + (span - std::trunc(span));
    // The sum lies between -1 and 2, so one step of correction is enough. 10.25 with a span of
    // -0.5 gives 10 and -0.25, which becomes 9 and 0.75.
    if (fraction < 0) {
        fraction += 1;
        --days;
    } else if (fraction >= 1) {
        fraction -= 1;
        ++days;
    }
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

TDateTime UTCTimeToTimeZoneByOffset(TDateTime utcTime, double offsetDays) {
    const TDateTime result = AddTimeSpan(utcTime, offsetDays);
    // A shift to the west can fall below the smallest date-time, so the result is held at that
    // limit.
    return result < CRFunctions::MinDateTime ? CRFunctions::MinDateTime : result;
}

TDateTime UTCTimeToLocalTime(TDateTime utcTime, bool useDaylight) {
    return UTCTimeToTimeZoneByOffset(
        utcTime, static_cast<double>(GetUTCOffsetByUTCTime(utcTime, useDaylight)) / 86400.0);
}

// In minutes, for the present moment, with daylight time included when it is in force.
int GetLocalTimeZoneOffset() {
    bool dst;
    return static_cast<int>(OffsetAtInstant(std::time(nullptr), dst) / 60);
}

// ---- Packed decimals --------------------------------------------------------

namespace {

// Two digits share a byte, the first in the high four bits, so digit 3 is the low half of
// Fraction[1].
int Digit(const TBcd& bcd, int i) {
    const uint8_t b = bcd.Fraction[i / 2];
    return (i % 2 == 0) ? (b >> 4) : (b & 0x0F);
}

// The digit count the record claims, kept within its 64 nibbles.
int DigitCount(const TBcd& bcd) {
    return std::min<int>(bcd.Precision, 64);
}

} // namespace

// Powers up to 18 come straight from the table; larger ones are multiplied up, so 25 becomes 1e18
// times 1e7. Zero and negative exponents give 1.
long double Exponent10(int n) {
    static const long double power10[19] = {1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,
                                            1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
                                            1e14L, 1e15L, 1e16L, 1e17L, 1e18L};
    if (n <= 0) return 1.0L;
    long double result = 1.0L;
    while (n > 18) {
        result *= power10[18];
        n -= 18;
    }
    return result * power10[n];
}

// Counts from the first to the last digit that is not zero, zeros between them included. Digits
// 001230 give 3, and a value of zero gives 0. The decimal point plays no part, so trailing zeros
// of a whole number are dropped too.
int GetBcdPrecision(const TBcd& bcd) {
    const int digits = DigitCount(bcd);
    int first = -1, last = -1;
    for (int i = 0; i < digits; ++i)
        if (Digit(bcd, i) != 0) {
            if (first < 0) first = i;
            last = i;
        }
    return first < 0 ? 0 : last - first + 1;
}

// Returns the decimal places left after dropping trailing zeros: 12.3400 has 6 digits and 4
// places, the last digit that is not zero is at index 3, and 3 - 2 + 1 gives 2.
int GetBcdScale(const TBcd& bcd) {
    const int digits = DigitCount(bcd);
    // The mask takes off the top bit, which holds the sign.
    const int places = bcd.SignSpecialPlaces & 0x7F;
    if (places > digits) return 0;
    const int intDigits = digits - places;
    for (int i = digits - 1; i >= intDigits; --i)
        if (Digit(bcd, i) != 0) return i - intDigits + 1;
    return 0;
}

bool IsBcdInt(const TBcd& bcd) {
    const int digits = DigitCount(bcd);
    // Places are limited to the digits present, which keeps the start index from going negative.
    // With no places the loop does not run and the value counts as whole.
    const int places = std::min(bcd.SignSpecialPlaces & 0x7F, digits);
    for (int i = digits - places; i < digits; ++i)
        if (Digit(bcd, i) != 0) return false;
    return true;
}

// ---- UTF-8 and UTF-16 -------------------------------------------------------

size_t UnicodeToUtf8(char* dest, size_t maxDestBytes, const char16_t* source, size_t sourceChars) {
    if (!source) return 0;
    const std::string bytes = storage_detail::Utf16ToUtf8Lenient(std::u16string_view(source, sourceChars));
    if (!dest) return bytes.size() + 1;
    if (maxDestBytes == 0) return 0;
    size_t n = std::min(bytes.size(), maxDestBytes);
    // Never split a character: step back to the lead byte of a cut sequence.
    if (n < bytes.size())
        while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80)
            --n;
    std::copy(bytes.data(), bytes.data() + n, dest);
    // "aé" takes three bytes, so in a buffer of three there is no room for the zero. Dropping the
    // last byte would leave half of "é", so n goes on from 2 to 1 and the result is "a" with a
    // return value of 2.
    if (n == maxDestBytes) {
        // The buffer is full: the last character gives way to the zero.
        --n;
        while (n > 0 && (static_cast<unsigned char>(dest[n]) & 0xC0) == 0x80)
            --n;
    }
    dest[n] = 0;
    return n + 1;
}

// The counterpart of UnicodeToUtf8, with sizes and the return value in 16-bit units and the same
// answers for null arguments.
size_t Utf8ToUnicode(char16_t* dest, size_t maxDestChars, const char* source, size_t sourceBytes) {
    if (!source) return 0;
    const std::u16string units = storage_detail::Utf8ToUtf16Lenient(std::string_view(source, sourceBytes));
    if (!dest) return units.size() + 1;
    if (maxDestChars == 0) return 0;
    size_t n = std::min(units.size(), maxDestChars);
    // A low surrogate at the cut means its high half is the last unit kept, so that one is dropped
    // as well.
    if (n < units.size() && n > 0 && units[n] >= 0xDC00 && units[n] <= 0xDFFF) --n;
    std::copy(units.data(), units.data() + n, dest);
    if (n == maxDestChars) {
        --n;
        if (n > 0 && dest[n] >= 0xDC00 && dest[n] <= 0xDFFF) --n;
    }
    dest[n] = 0;
    return n + 1;
}

std::string AnsiToUtf8(std::string_view ansi) {
    // Ansi means code page 1252 here, whatever the system's own code page is.
    return Cp1252ToUtf8(ansi);
}
std::string Utf8ToAnsi(std::string_view text) {
    return Utf8ToCp1252(text);
}

std::string Utf8Encode(std::u16string_view text) {
    return storage_detail::Utf16ToUtf8Lenient(text);
}
std::u16string Utf8Decode(std::string_view text) {
    return storage_detail::Utf8ToUtf16Lenient(text);
}

// Returns how many bytes at the end of the buffer belong to a character that is not complete yet,
// or 0 when the end is whole, so a reader can hold them back for the next block. It walks back
// over continuation bytes to the lead byte and compares the length announced there with the bytes
// present.
int DetectUtf8LastBrockenChar(const void* buffer, size_t length) {
    const auto* p = static_cast<const unsigned char*>(buffer);
    for (size_t back = 1; back <= 6 && back <= length; ++back) {
        const unsigned char c = p[length - back];
        if (c < 0x80) return 0;
        if ((c & 0xC0) == 0x80) continue; // continuation byte
        int need;
        if ((c & 0xE0) == 0xC0)
            need = 2;
        else if ((c & 0xF0) == 0xE0)
            need = 3;
        else if ((c & 0xF8) == 0xF0)
            need = 4;
        else if ((c & 0xFC) == 0xFC)
            need = 6;
        else
            need = 5;
        // A buffer ending in E2 82 has two of three bytes and gives 2; with AC after them all
        // three are there and the result is 0.
        return static_cast<int>(back) < need ? static_cast<int>(back) : 0;
    }
    return 0;
}

void ConvertBigEndianBuffer(void* buffer, size_t count) {
    ConvertBigEndianBuffer(buffer, buffer, count);
}

// Swaps the two bytes of each 16-bit unit, so the same call converts in either direction. count is
// in bytes.
void ConvertBigEndianBuffer(const void* source, void* dest, size_t count) {
    const auto* s = static_cast<const unsigned char*>(source);
    auto* d = static_cast<unsigned char*>(dest);
    for (size_t i = 0; i + 1 < count; i += 2) {
        // Both bytes are read before either is written, which lets source and dest be the same
        // buffer.
        const unsigned char lo = s[i], hi = s[i + 1];
        d[i] = hi;
        d[i + 1] = lo;
    }
    // An odd last byte has no partner and is copied as it is; in place it is already there.
    if (count % 2 != 0 && s != d) d[count - 1] = s[count - 1];
}

// Reads the character at a 1-based index and sets charLength to the units it takes, 1 or 2. A bad
// index or half a surrogate pair throws, and charLength is then left unchanged.
uint32_t ConvertToUtf32(std::u16string_view s, int index, int& charLength) {
    char text[256];
    if (index < 1 || static_cast<size_t>(index) > s.size()) {
        std::snprintf(text, sizeof text, "String index out of range (%d).  Must be >= %d and <= %d", index, 1,
                      static_cast<int>(s.size()));
        throw EArgumentException(text);
    }
    const char16_t c = s[index - 1];
    if (c < 0xD800 || c > 0xDFFF) {
        charLength = 1;
        return c;
    }
    if (c <= 0xDBFF) {
        // Because index counts from 1, s[index] is the unit after c.
        if (static_cast<size_t>(index) < s.size() && s[index] >= 0xDC00 && s[index] <= 0xDFFF) {
            charLength = 2;
            // D83D and DE00 give 10000 + 3D * 400 + 200 in hexadecimal, which is 1F600.
            return 0x10000u + (static_cast<uint32_t>(c) - 0xD800u) * 0x400u +
                   (static_cast<uint32_t>(s[index]) - 0xDC00u);
        }
        std::snprintf(
            text, sizeof text,
            "High surrogate char without a following low surrogate char at index: %d. Check that the "
            "string is encoded properly",
            index);
        throw EArgumentException(text);
    }
    std::snprintf(
        text, sizeof text,
        "Low surrogate char without a preceding high surrogate char at index: %d. Check that the string "
        "is encoded properly",
        index);
    throw EArgumentException(text);
}

// ---- Numbers, GUIDs, words --------------------------------------------------

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool TryStrToGUID(std::string_view s, TGUID& guid) {
    // Fixes the form {8-4-4-4-12}: 38 characters with braces and hyphens at set places, so the
    // reads below stay inside the text.
    if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' || s[14] != '-' || s[19] != '-' ||
        s[24] != '-')
        return false;
    auto hex = [&](size_t from, size_t count, uint64_t& out) {
        out = 0;
        for (size_t i = from; i < from + count; ++i) {
            const int d = HexDigit(s[i]);
            if (d < 0) return false;
            out = out * 16 + static_cast<uint64_t>(d);
        }
        return true;
    };
    uint64_t v;
    TGUID g;
    if (!hex(1, 8, v)) return false;
    g.D1 = static_cast<uint32_t>(v);
    if (!hex(10, 4, v)) return false;
    g.D2 = static_cast<uint16_t>(v);
    if (!hex(15, 4, v)) return false;
    g.D3 = static_cast<uint16_t>(v);
    // Positions of the last eight bytes; the step from 22 to 25 passes over the hyphen at 24.
    const size_t bytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
    for (int i = 0; i < 8; ++i) {
        if (!hex(bytePos[i], 2, v)) return false;
        g.D4[i] = static_cast<uint8_t>(v);
    }
    // Assigned only after each part was read, so a failed call leaves the caller's value as it
    // was.
    guid = g;
    return true;
}

std::string GUIDToString(const TGUID& guid) {
    // The text has 38 characters and a closing zero, and TryStrToGUID reads it back.
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.D1, guid.D2,
                  guid.D3, guid.D4[0], guid.D4[1], guid.D4[2], guid.D4[3], guid.D4[4], guid.D4[5], guid.D4[6],
                  guid.D4[7]);
    return text;
}

// Cuts the first word off s, so repeated calls walk through a list: "a,b" gives "a" and leaves
// "b". Without a separator in s the whole text is returned and s becomes empty.
std::string ExtractFirstWord(std::string& s, std::string_view separator) {
    // An empty separator would be found at position 0 and cut off nothing, so it counts as not
    // found.
    const size_t p = separator.empty() ? std::string::npos : s.find(separator);
    if (p == std::string::npos) {
        std::string word = std::move(s);
        // A moved-from string has no guaranteed content, and callers need it to be empty here.
        s.clear();
        return word;
    }
    std::string word = s.substr(0, p);
    s.erase(0, p + separator.size());
    return word;
}

std::string GetFirstWord(std::string_view s, std::string_view separator) {
    const size_t p = separator.empty() ? std::string_view::npos : s.find(separator);
    return std::string(p == std::string_view::npos ? s : s.substr(0, p));
}

// Collects factors of value from 7 down to 2 while their product stays within maxDevider. For 60
// and 10: 5 is taken, leaving 12; 3 would make 15 and is passed over; 2 makes exactly 10, which is
// returned.
int GetMaxDevider(int value, int maxDevider) {
    static const int pdiv[] = {2, 3, 5, 7};
    int result = 1;
    int i = 3;
    while (value > 1 && i >= 0) {
        const int prime = pdiv[i];
        if (value % prime == 0) {
            // Computed in 64 bits, so the trial product cannot overflow before it is compared.
            const int64_t product = static_cast<int64_t>(result) * prime;
            if (product < maxDevider) {
                value /= prime;
                result = static_cast<int>(product);
                continue;
            }
            if (product == maxDevider) return static_cast<int>(product);
        }
        --i;
    }
    return result;
}

namespace {
// Rotates left by k bits; k must be from 1 to 31, because a shift by 32 is undefined.
inline uint32_t Rot(uint32_t x, int k) {
    return (x << k) | (x >> (32 - k));
}
} // namespace

// Mixes the data in blocks of 12 bytes into three words, then folds in the last 1 to 12 bytes and
// returns one word. Changing the order or a rotation count changes the resulting hashes.
uint32_t HashLittle(const void* data, size_t length, uint32_t initVal) {
    const auto* k = static_cast<const uint8_t*>(data);
    uint32_t a, b, c;
    // The length is part of the starting state, so inputs that differ only in trailing zero bytes
    // start out differently.
    a = b = c = 0xDEADBEEFu + 4u * static_cast<uint32_t>(length) + initVal;
    // Builds the word byte by byte with the lowest first, so the result depends neither on the
    // machine's byte order nor on alignment. Bytes beyond n count as zero.
    auto word = [](const uint8_t* p, size_t n) {
        uint32_t w = 0;
        for (size_t i = 0; i < n; ++i)
            w |= static_cast<uint32_t>(p[i]) << (8 * i);
        return w;
    };
    // Exactly 12 bytes are left to the final steps; 13 bytes make one round here and leave one.
    while (length > 12) {
        a += word(k, 4);
        b += word(k + 4, 4);
        c += word(k + 8, 4);
        a -= c;
        a ^= Rot(c, 4);
        c += b;
        b -= a;
        b ^= Rot(a, 6);
        a += c;
        c -= b;
        c ^= Rot(b, 8);
        b += a;
        a -= c;
        a ^= Rot(c, 16);
        c += b;
        b -= a;
        b ^= Rot(a, 19);
        a += c;
        c -= b;
        c ^= Rot(b, 4);
        b += a;
        length -= 12;
        k += 12;
    }
    // Empty input skips the final mixing and returns the starting state.
    if (length == 0) return c;
    a += word(k, std::min<size_t>(length, 4));
    if (length > 4) b += word(k + 4, std::min<size_t>(length - 4, 4));
    if (length > 8) c += word(k + 8, length - 8);
    c ^= b;
    c -= Rot(b, 14);
    a ^= c;
    a -= Rot(c, 11);
    b ^= a;
    b -= Rot(a, 25);
    c ^= b;
    c -= Rot(b, 16);
    a ^= c;
    a -= Rot(c, 4);
    b ^= a;
    b -= Rot(a, 14);
    c ^= b;
    c -= Rot(b, 24);
    return c;
}

uint32_t BobJenkinsHash(const void* data, size_t length, uint32_t initVal) {
    return HashLittle(data, length, initVal);
}

// ---- Web-header dates -------------------------------------------------------

namespace {

// Sunday comes first, to match the day numbers 1 to 7; the same names are used for reading and
// writing.
const char* const WeekDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Month abbreviations of several languages, row by row; UTF-8 text.
const char* const Months[8][12] = {
    {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"},
    {"", "", "", "", "", "JUNE", "JULY", "", "SEPT", "", "", ""},
    {"ENO", "FBRO", "MZO", "AB", "", "", "", "AGTO", "SBRE", "OBRE", "NBRE", "DBRE"},
    {"", "", "MRZ", "", "MAI", "", "", "", "", "OKT", "", "DEZ"},
    {"", "", "MRT", "", "MEI", "", "", "", "", "OKT", "", ""},
    {"", "", "", "", "MAJ", "", "", "AVG", "", "", "", ""},
    {"JANV", "F\xC3\x89V", "MARS", "AVR", "MAI", "JUIN", "JUIL", "AO\xC3\x9B", "SEPT", "", "",
     "D\xC3\x89"
     "C"},
    {"", "F\xC3\x89VR", "", "", "", "", "JUI", "AO\xC3\x9BT", "", "", "", ""},
};

// Upper case of ASCII letters and of the accented letters the month table
// uses (é, û as UTF-8).
std::string UpperForMonths(std::string_view s) {
    std::string r(s);
    for (size_t i = 0; i < r.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(r[i]);
        if (c >= 'a' && c <= 'z')
            r[i] = static_cast<char>(c - 32);
        else if (c == 0xC3 && i + 1 < r.size()) {
            const unsigned char n = static_cast<unsigned char>(r[i + 1]);
            // In this block the small letter lies 0x20 above the capital, so é (C3 A9) becomes C3
            // 89. B7 is left out because it is the division sign.
            if (n >= 0xA0 && n <= 0xBE && n != 0xB7) r[i + 1] = static_cast<char>(n - 0x20);
            ++i;
        }
    }
    return r;
}

bool ReadInt(std::string_view s, int& value) {
    // Nine digits at most fit an int without overflow. Signs and blanks fail, and value is then
    // left unchanged.
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

void TrimLeftBlanks(std::string& s) {
    size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ')
        ++i;
    s.erase(0, i);
}

void TrimRightBlanks(std::string& s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.pop_back();
}

// The text up to the first separator; s keeps what follows it.
std::string TakeWord(std::string& s, char separator) {
    const size_t p = s.find(separator);
    std::string word = s.substr(0, p);
    s.erase(0, p == std::string::npos ? s.size() : p + 1);
    return word;
}

} // namespace

int StrToDay(std::string_view s) {
    for (int i = 0; i < 7; ++i)
        if (storage_detail::CompareKeys(s, WeekDayNames[i]) == 0) return i + 1;
    return 0;
}

int StrToMonth(std::string_view s) {
    if (s.empty()) return 0;
    const std::string upper = UpperForMonths(s);
    // Rows hold empty cells where a language adds no new form; these are skipped. The first match
    // wins, and 0 means no month.
    for (const auto& row : Months)
        for (int m = 0; m < 12; ++m)
            if (row[m][0] != 0 && upper == row[m]) return m + 1;
    return 0;
}

// Consumes s from the left: weekday, day and month in either order, year, then time. "Tue, 05 Mar
// 2024 10:20:30 GMT" leaves "GMT" in s; the zone is not applied to dateTime. On failure dateTime
// is 0 and s may be partly consumed.
bool TryInternetStrToDateTime(std::string& s, TDateTime& dateTime) {
    dateTime = 0;
    TrimLeftBlanks(s);
    TrimRightBlanks(s);
    if (s.empty()) return false;

    if (s.size() >= 3 && StrToDay(std::string_view(s).substr(0, 3)) != 0) {
        // "Tue,05 Mar" has no blank to cut at, so one is put in; otherwise the day would be
        // dropped along with the weekday.
        if (s.size() >= 5 && s[3] == ',' && s[4] != ' ') s = s.substr(0, 4) + " " + s.substr(4);
        TakeWord(s, ' ');
        TrimLeftBlanks(s);
    }

    const size_t firstBlank = s.find(' ');
    const size_t dash = s.find('-', 1);
    // A hyphen before the first blank means the form 05-Mar-2024. Only day and month use it, since
    // the year ends at a blank in both forms.
    const char separator = (dash != std::string::npos && dash < firstBlank) ? '-' : ' ';

    int day = 1, month = 0;
    {
        // Looks at the first word on a copy, because s must stay whole until it is known whether
        // the month or the day comes first.
        std::string probe = s;
        const std::string first = TakeWord(probe, separator);
        if (StrToMonth(first) == 0) {
            const std::string dayWord = TakeWord(s, separator);
            if (!ReadInt(dayWord, day)) day = 1;
            TrimLeftBlanks(s);
            month = StrToMonth(TakeWord(s, separator));
            TrimLeftBlanks(s);
        } else {
            month = StrToMonth(TakeWord(s, separator));
            TrimLeftBlanks(s);
            const std::string dayWord = TakeWord(s, separator);
            if (!ReadInt(dayWord, day)) day = 1;
            TrimLeftBlanks(s);
        }
    }

    int year;
    std::string yearWord = TakeWord(s, ' ');
    if (!ReadInt(yearWord, year)) {
        // The time came first: the year follows it.
        std::string timeWord = yearWord;
        TrimLeftBlanks(s);
        yearWord = TakeWord(s, ' ');
        if (!ReadInt(yearWord, year)) return dateTime = 0, false;
        // "Mar 5 10:20:30 2024" brings the time where the year was expected. It is put back in
        // front, so the time code below sees the usual order.
        s = timeWord + " " + s;
        TrimRightBlanks(s);
    }
    // The length of the word decides, not its value: "49" is 2049, "50" is 1950 and "104" is 2004,
    // while four digits are taken as written.
    if (yearWord.size() == 2)
        year += year < 50 ? 2000 : 1900;
    else if (yearWord.size() == 3)
        year += 1900;

    int64_t dayNumber;
    if (month == 0 || !storage_detail::TryEncodeDay(year, static_cast<unsigned>(month),
                                                    static_cast<unsigned>(day), dayNumber))
        return dateTime = 0, false;

    bool am = false, pm = false;
    // Everything from the marker on is cut off, so text after it is not left in s.
    if (size_t p = s.find("AM"); p != std::string::npos) {
        s.erase(p);
        am = true;
    } else if (size_t q = s.find("PM"); q != std::string::npos) {
        s.erase(q);
        pm = true;
    }
    TrimLeftBlanks(s);
    const size_t blank = s.find(' ');
    const size_t dot = s.find('.');
    // Accepts 10.20.30 as well when a dot comes before the first blank.
    const char timeSep = (dot != std::string::npos && dot < blank) ? '.' : ':';
    double time = 0;
    if (s.find(timeSep) != std::string::npos) {
        std::string timeWord = TakeWord(s, ' ');
        int h = 0, n = 0, sec = 0;
        // Parts that are missing or unreadable count as 0, so "10:20" has 0 seconds. Without any
        // separator the time stays at midnight.
        if (!ReadInt(TakeWord(timeWord, timeSep), h)) h = 0;
        if (!ReadInt(TakeWord(timeWord, timeSep), n)) n = 0;
        if (!ReadInt(TakeWord(timeWord, timeSep), sec)) sec = 0;
        // 12 AM is midnight and becomes 0, 12 PM stays 12, and 1 PM becomes 13.
        if (am && h == 12) h = 0;
        if (pm && h < 12) h += 12;
        if (h > 23 || n > 59 || sec > 59) return dateTime = 0, false;
        time = (h * 3600.0 + n * 60.0 + sec) / 86400.0;
    }
    TrimLeftBlanks(s);
    dateTime = Join(dayNumber, time);
    return true;
}

TDateTime InternetStrToDateTime(std::string_view s) {
    std::string text(s);
    TDateTime result;
    // Failure gives 0, the same value as midnight of day 0; callers that must tell them apart need
    // the Try form.
    return TryInternetStrToDateTime(text, result) ? result : 0;
}

// Labels the value as GMT without converting it, so the caller has to pass UTC. Fractions of a
// second are dropped.
std::string DateTimeToHttpStr(TDateTime dateTime) {
    const SplitDateTime split = Split(dateTime);
    const storage_detail::CivilDate date = storage_detail::DecodeDay(split.Day);
    const int weekDay = storage_detail::DayOfWeekOfDay(split.Day);
    int64_t ms = std::llround(split.TimeOfDay * 86400000.0);
    // Rounding can reach a full day, which would print 24:00:00 beside a date that is already
    // fixed; the last millisecond is used in its place.
    if (ms >= 86400000) ms = 86399999;
    const int h = static_cast<int>(ms / 3600000), n = static_cast<int>(ms / 60000 % 60),
              sec = static_cast<int>(ms / 1000 % 60);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02u %s %lld %02d:%02d:%02d GMT", WeekDayNames[weekDay - 1],
                  date.Day, MonthNames[date.Month - 1], static_cast<long long>(date.Year), h, n, sec);
    return text;
}

// ---- Other ------------------------------------------------------------------

void AssignStrings(const TStrings& source, TStrings& dest) {
    // Assigning a list to itself is skipped, so Assign does not have to cope with its source
    // changing underneath it.
    if (&source == &dest) return;
    dest.Assign(&source);
}

bool IsMainThread() {
    // The dispatcher decides which thread counts as the main one.
    return platform::Dispatcher::Instance().IsMainThread();
}

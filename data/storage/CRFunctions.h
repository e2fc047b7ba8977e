// Free functions shared by the data-access side: UTC offsets, UTF-8 and
// UTF-16 helpers, 64-bit number and GUID parsing, web-header dates, events,
// the lookup3 hash and small pointer helpers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "data/storage/CRTypes.h"
#include "framework/Bcd.h"
#include "framework/NumberFormat.h"

using TDateTime = double;

// ---- Events -----------------------------------------------------------------

// A manual-reset event: SetEvent releases every waiter until ResetEvent.
// Any thread may call any method.
class TCREvent {
public:
    explicit TCREvent(bool initialState);
    ~TCREvent();
    TCREvent(const TCREvent&) = delete;
    TCREvent& operator=(const TCREvent&) = delete;

    void SetEvent();
    void ResetEvent();
    // True when the event was (or became) set within timeoutMs;
    // 0xFFFFFFFF waits without limit.
    bool WaitFor(uint32_t timeoutMs);

private:
    struct State;
    std::unique_ptr<State> FState;
};

// A manual-reset event in the given state. Raises Exception "Cannot create
// event:\r\n%s.\r\nError Code: %d" when the system refuses one.
std::unique_ptr<TCREvent> CreateEvent(bool initialState);

// ---- Time zones (offsets are local time minus UTC) ----------------------------

// The date and time of the Week-th (1..4; 5 or more: the last) weekday
// (0 = Sunday) of a month.
TDateTime GetDayOfWeek(int year, int month, int dayOfWeek, int week, int hour, int minute, int second,
                       int msec);
// The year's two transition moments of the local zone: the local standard
// time at which daylight-saving time starts and the local daylight time at
// which it ends. Both NaN when the zone has no daylight time that year or
// useDaylight is false.
void GetDaylightChanges(int year, TDateTime& daylightStart, TDateTime& standardStart,
                        bool useDaylight = true);
// Offset in seconds of the local machine's zone at a local moment and at a
// UTC moment, with the zone's daylight-saving rules when useDaylight is set.
int64_t GetUTCOffset(TDateTime localTime, bool useDaylight = true);
int64_t GetUTCOffsetByUTCTime(TDateTime utcTime, bool useDaylight = true);
// The sum of a date-time and a span in days, right on both sides of day 0
// (dates before 30 December 1899 keep their time as a subtracted fraction).
TDateTime AddTimeSpan(TDateTime dateTime, double span);
// The data side's earliest date (1 January 100) is not the platform's
// (1 January 1); it lives in the unit's own namespace so both can be seen.
namespace CRFunctions {
inline constexpr TDateTime MinDateTime = -657434.0;
}
TDateTime UTCTimeToTimeZoneByOffset(TDateTime utcTime, double offsetDays);
TDateTime UTCTimeToLocalTime(TDateTime utcTime, bool useDaylight = true);
// The current offset in minutes, read anew at every call.
int GetLocalTimeZoneOffset();

// ---- Packed decimals (the platform's TBcd) -----------------------------------

// 10^n for n >= 0.
long double Exponent10(int n);
// Digits from the first to the last non-zero digit; 0 for zero.
int GetBcdPrecision(const TBcd& bcd);
// Decimal places up to the last non-zero decimal digit; 0 when they are all
// zero or the places exceed the precision.
int GetBcdScale(const TBcd& bcd);
bool IsBcdInt(const TBcd& bcd);
// NormalizeBcd (re-scaling by moving digits, never rounding) is the
// platform's: framework/Bcd.h.

// ---- UTF-8 and UTF-16 -------------------------------------------------------

// UTF-16 to UTF-8 into a byte buffer with a terminating zero; a full buffer
// gives up its last whole character for the zero. Returns the bytes written
// including the zero; with no destination, the bytes the source needs.
size_t UnicodeToUtf8(char* dest, size_t maxDestBytes, const char16_t* source, size_t sourceChars);
// UTF-8 to UTF-16 alike; a surrogate pair gives way as a whole.
size_t Utf8ToUnicode(char16_t* dest, size_t maxDestChars, const char* source, size_t sourceBytes);
std::string Utf8Encode(std::u16string_view text);
std::u16string Utf8Decode(std::string_view text);
// Bytes at the end of a buffer that begin an incomplete UTF-8 sequence.
int DetectUtf8LastBrockenChar(const void* buffer, size_t length);
// Swaps the bytes of every 16-bit unit of count bytes (an odd last byte stays).
void ConvertBigEndianBuffer(void* buffer, size_t count);
void ConvertBigEndianBuffer(const void* source, void* dest, size_t count);
// The code point at a 1-based index of UTF-16 text and its length in units.
// Raises EArgumentException for an index outside the text or a lone surrogate.
uint32_t ConvertToUtf32(std::u16string_view s, int index, int& charLength);
inline size_t LengthA(std::string_view s) {
    return s.size();
}
// 8-bit text of the ANSI code page (1252) to UTF-8 and back; characters the
// code page lacks become '?'.
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view text);

// ---- Numbers, GUIDs, words --------------------------------------------------

// StrToUInt64 and TryStrToUInt64 come from the platform's number routines:
// decimal, or hexadecimal after "$", "x", "X", "0x" or "0X"; a "-" only
// before a zero value; nothing beyond 64 bits.

struct TGUID {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};
};
inline bool operator==(const TGUID& a, const TGUID& b) {
    return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && std::equal(a.D4, a.D4 + 8, b.D4);
}
// The braced 38-character form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
bool TryStrToGUID(std::string_view s, TGUID& guid);
std::string GUIDToString(const TGUID& guid);

// The text before the first separator (all of s when there is none); s
// becomes the text after it (empty when there is none).
std::string ExtractFirstWord(std::string& s, std::string_view separator);
std::string GetFirstWord(std::string_view s, std::string_view separator);
// A divisor of value built from the primes 7, 5, 3, 2 (greedily) that stays
// below maxDevider, or equals it.
int GetMaxDevider(int value, int maxDevider);
// The lookup3 "hashlittle" of a byte block.
uint32_t HashLittle(const void* data, size_t length, uint32_t initVal);
uint32_t BobJenkinsHash(const void* data, size_t length, uint32_t initVal);

// ---- Web-header dates -------------------------------------------------------

// 1..7 for "Sun".."Sat" ignoring case, else 0.
int StrToDay(std::string_view s);
// 1..12 for a month abbreviation of several languages, else 0.
int StrToMonth(std::string_view s);
// Reads the three date forms of web headers; s keeps what follows the time
// (the zone, not applied). False with 0 when no date can be read.
bool TryInternetStrToDateTime(std::string& s, TDateTime& dateTime);
TDateTime InternetStrToDateTime(std::string_view s);
// "Sun, 06 Nov 1994 08:49:37 GMT"; the value is written as given.
std::string DateTimeToHttpStr(TDateTime dateTime);

// ---- Other ------------------------------------------------------------------

// Dest takes the lines (and objects) of source.
void AssignStrings(const TStrings& source, TStrings& dest);

inline void* PtrOffset(void* p, std::ptrdiff_t offset) {
    return static_cast<char*>(p) + offset;
}
inline const void* PtrOffset(const void* p, std::ptrdiff_t offset) {
    return static_cast<const char*>(p) + offset;
}
inline std::ptrdiff_t PtrSubstract(const void* p1, const void* p2) {
    return static_cast<const char*>(p1) - static_cast<const char*>(p2);
}
bool IsMainThread();
// Milliseconds from start to finish of the 32-bit tick counter, right
// across its wrap-around.
inline uint32_t GetTickInterval(uint32_t startTick, uint32_t finishTick) {
    return finishTick - startTick;
}

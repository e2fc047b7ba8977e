// Time-zone offsets read from the system's zone files (the compiled form,
// TZif, under /usr/share/zoneinfo): the transitions they list and, past the
// last of them, the rule of their footer.
#include "platform/TimeZones.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

namespace {

// Answers offset queries by loading a compiled zone file once and searching it in memory. FindZone
// looks in a locked cache and falls back to LoadZone, which checks the name, reads the data blocks
// through Bytes and hands the footer text to RuleReader. The resulting Zone picks an offset from
// its transition list, or from PosixRule once the list has run out. Queries by local time are
// built on the UTC lookup, which they repeat with trial offsets.
constexpr const char* kZoneFolder = "/usr/share/zoneinfo/";

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls at its very end.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year, with March as month 0: 1 April gives (153 * 1 + 2) / 5 = 31.
    // For 1970-01-01 the year is 1969, doy is 306 and doe is 135080, and the return value becomes
    // 4 * 146097 + 135080 - 719468 = 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reverses DaysFromCivil but keeps only the year. Day 0 gives era 4, yoe 369 and month 1, hence
// 369 + 1600 + 1 = 1970; the final 1 undoes the March-based shift for January and February.
std::int64_t YearOfDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

// Rounds down where C++ division rounds toward zero, so that moments before 1970 land on the right
// day: -1 second over 86400 gives day -1, not 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The footer's rule ("CET-1CEST,M3.5.0,M10.5.0/3"): a standard offset and,
// when the zone keeps daylight saving, the two yearly changes in the
// "month, week, weekday" form. Other forms are taken as standard time only.
struct PosixRule {
    std::int32_t StdOffset = 0; // seconds east of UTC
    bool HasDst = false;
    std::int32_t DstOffset = 0;
    struct Change {
        unsigned Month = 0, Week = 0, Weekday = 0;
        std::int32_t Time = 7200; // seconds after local midnight
    } Start, End;

    // Turns a change into seconds on the zone's own clock; the caller subtracts the offset in
    // force before the change to get UTC.
    std::int64_t ChangeAt(const Change& C, std::int64_t Year) const {
        const std::int64_t first = DaysFromCivil(Year, C.Month, 1);
        // Day 0 was a Thursday, weekday 4 when Sunday is 0. The added 7 keeps the remainder from
        // going negative before 1970.
        const unsigned firstWeekday = static_cast<unsigned>(((first % 7) + 7 + 4) % 7);
        std::int64_t day = (C.Weekday + 7 - firstWeekday) % 7 + 7 * (C.Week - 1);
        const std::int64_t length =
            DaysFromCivil(C.Month == 12 ? Year + 1 : Year, C.Month == 12 ? 1 : C.Month + 1, 1) - first;
        // Week 5 means the last such weekday of the month, so a day past the end steps back by a
        // week. For M10.5.0 in 2024, 1 October is a Tuesday: 5 + 28 = 33 is too large and becomes
        // 26, which is 27 October.
        while (day >= length)
            day -= 7;
        return (first + day) * 86400 + C.Time;
    }

    std::int32_t OffsetAt(std::int64_t Utc) const {
        if (!HasDst) return StdOffset;
        // The year is taken on the standard-time clock, since a moment near New Year can fall in
        // another year in UTC.
        const std::int64_t year = YearOfDays(FloorDiv(Utc + StdOffset, 86400));
        // The start is given in standard time and the end in daylight time. With
        // CET-1CEST,M3.5.0,M10.5.0/3 these are 02:00 - 1 h and 03:00 - 2 h, so both changes fall
        // at 01:00 UTC.
        const std::int64_t start = ChangeAt(Start, year) - StdOffset;
        const std::int64_t end = ChangeAt(End, year) - DstOffset;
        // When the start lies later in the year than the end, as in the southern hemisphere,
        // daylight time covers both ends of the year and the test is inverted.
        const bool dst = start < end ? (Utc >= start && Utc < end) : !(Utc >= end && Utc < start);
        return dst ? DstOffset : StdOffset;
    }
};

class RuleReader {
public:
    explicit RuleReader(std::string Text) : FText(std::move(Text)) {}

    // Succeeds only if the whole text is consumed. On false the caller leaves HasRule unset, so
    // values already written to Rule go unused.
    bool Read(PosixRule& Rule) {
        if (!Name()) return false;
        std::int32_t west = 0;
        if (!Offset(west)) return false;
        // The footer counts offsets positive to the west, the opposite of StdOffset: "CET-1" reads
        // as -3600 and is stored as 3600.
        Rule.StdOffset = -west;
        if (AtEnd()) return true;
        if (!Name()) return false;
        // Daylight time is one hour ahead of standard time unless the text gives its own offset.
        Rule.DstOffset = Rule.StdOffset + 3600;
        if (!AtEnd() && Peek() != ',') {
            if (!Offset(west)) return false;
            Rule.DstOffset = -west;
        }
        if (AtEnd() || Peek() != ',') return false;
        ++FPos;
        if (!Change(Rule.Start) || AtEnd() || Peek() != ',') return false;
        ++FPos;
        if (!Change(Rule.End) || !AtEnd()) return false;
        Rule.HasDst = true;
        return true;
    }

private:
    bool AtEnd() const { return FPos >= FText.size(); }
    char Peek() const { return FText[FPos]; }

    // Skips a zone abbreviation without keeping it. The bracketed form allows digits and signs, as
    // in <+03>; the bare form needs at least three letters.
    bool Name() {
        if (!AtEnd() && Peek() == '<') {
            const size_t close = FText.find('>', FPos);
            if (close == std::string::npos) return false;
            FPos = close + 1;
            return true;
        }
        const size_t start = FPos;
        while (!AtEnd() && ((Peek() >= 'A' && Peek() <= 'Z') || (Peek() >= 'a' && Peek() <= 'z')))
            ++FPos;
        return FPos - start >= 3;
    }
    // Reads at most three digits, which bounds the value at 999. A fourth digit stays in the text
    // for the next step to reject.
    bool Number(std::int32_t& Value) {
        const size_t start = FPos;
        Value = 0;
        while (!AtEnd() && Peek() >= '0' && Peek() <= '9' && FPos - start < 3)
            Value = Value * 10 + (FText[FPos++] - '0');
        return FPos > start;
    }
    // [+-]hh[:mm[:ss]] in seconds.
    bool Offset(std::int32_t& Seconds) {
        int sign = 1;
        if (!AtEnd() && (Peek() == '+' || Peek() == '-')) sign = FText[FPos++] == '-' ? -1 : 1;
        std::int32_t part = 0;
        if (!Number(part)) return false;
        Seconds = part * 3600;
        for (int unit : {60, 1}) {
            if (AtEnd() || Peek() != ':') break;
            ++FPos;
            if (!Number(part)) return false;
            Seconds += part * unit;
        }
        // The sign applies to the whole sum: "-3:30" gives -(10800 + 1800) = -12600.
        Seconds *= sign;
        return true;
    }
    bool Change(PosixRule::Change& C) {
        if (AtEnd() || Peek() != 'M') return false;
        ++FPos;
        std::int32_t m = 0, w = 0, d = 0;
        if (!Number(m) || AtEnd() || Peek() != '.') return false;
        ++FPos;
        if (!Number(w) || AtEnd() || Peek() != '.') return false;
        ++FPos;
        if (!Number(d)) return false;
        if (m < 1 || m > 12 || w < 1 || w > 5 || d > 6) return false;
        C.Month = static_cast<unsigned>(m);
        C.Week = static_cast<unsigned>(w);
        C.Weekday = static_cast<unsigned>(d);
        // Without a "/time" part C.Time keeps its default of 7200, that is 02:00.
        if (!AtEnd() && Peek() == '/') {
            ++FPos;
            if (!Offset(C.Time)) return false;
        }
        return true;
    }

    std::string FText;
    size_t FPos = 0;
};

// One zone file: its transitions (UTC seconds, each with the offset that
// starts there), the offset before the first, and the footer's rule.
struct Zone {
    std::vector<std::int64_t> Times;
    std::vector<std::int32_t> Offsets;
    std::int32_t FirstOffset = 0;
    bool HasRule = false;
    PosixRule Rule;

    // Times and Offsets run in parallel. A zone without transitions uses its rule for all moments
    // if it has one.
    std::int32_t OffsetAt(std::int64_t Utc) const {
        if (Times.empty() || Utc < Times.front())
            return Times.empty() && HasRule ? Rule.OffsetAt(Utc) : FirstOffset;
        if (Utc >= Times.back() && HasRule) return Rule.OffsetAt(Utc);
        // Finds the first transition after Utc, so the entry before it applies and a moment equal
        // to a transition already gets the new offset. The check on Times.front() above guarantees
        // that such an entry exists.
        const auto at = std::upper_bound(Times.begin(), Times.end(), Utc);
        return Offsets[static_cast<size_t>(at - Times.begin()) - 1];
    }
};

// A reading position over data it does not own, so the vector must outlive it. Int, Byte and Skip
// do no bounds check; callers ask Has first.
class Bytes {
public:
    explicit Bytes(const std::vector<unsigned char>& Data) : FData(Data) {}
    bool Has(size_t Count) const { return FPos + Count <= FData.size(); }
    std::int64_t Int(int Size) {
        std::uint64_t v = 0;
        for (int i = 0; i < Size; ++i)
            v = (v << 8) | FData[FPos++];
        // Numbers are stored high byte first. Four-byte values go through int32 to extend the
        // sign, so FF FF FF FF becomes -1.
        if (Size == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        return static_cast<std::int64_t>(v);
    }
    unsigned char Byte() { return FData[FPos++]; }
    void Skip(size_t Count) { FPos += Count; }
    size_t Pos() const { return FPos; }

private:
    const std::vector<unsigned char>& FData;
    size_t FPos = 0;
};

// Reads one data block of the file: 4-byte times for version 1, 8-byte
// for the block that follows a version 2 or later header.
bool ReadBlock(Bytes& In, int TimeSize, Zone& Out) {
    if (!In.Has(44)) return false;
    In.Skip(4 + 1 + 15); // magic, version, reserved
    // The counts are read in file order, which the order of these declarators must follow.
    const std::int64_t isut = In.Int(4), isstd = In.Int(4), leap = In.Int(4), timecnt = In.Int(4),
                       typecnt = In.Int(4), charcnt = In.Int(4);
    if (isut < 0 || isstd < 0 || leap < 0 || timecnt < 0 || typecnt <= 0 || charcnt < 0 || timecnt > 100000 ||
        typecnt > 256)
        return false;
    // Sizes the whole body up front, so one Has check covers the reads below. A transition takes
    // TimeSize + 1 bytes (time and type index), a type 6 and a leap-second entry TimeSize + 4.
    const size_t size = static_cast<size_t>(timecnt) * (static_cast<size_t>(TimeSize) + 1) +
                        static_cast<size_t>(typecnt) * 6 + static_cast<size_t>(charcnt) +
                        static_cast<size_t>(leap) * (static_cast<size_t>(TimeSize) + 4) +
                        static_cast<size_t>(isstd + isut);
    if (!In.Has(size)) return false;
    std::vector<std::int64_t> times(static_cast<size_t>(timecnt));
    for (auto& t : times)
        t = In.Int(TimeSize);
    std::vector<unsigned char> types(static_cast<size_t>(timecnt));
    for (auto& t : types)
        t = In.Byte();
    std::vector<std::int32_t> offsets(static_cast<size_t>(typecnt));
    for (auto& o : offsets) {
        o = static_cast<std::int32_t>(In.Int(4));
        In.Skip(2); // daylight-saving flag, abbreviation index
    }
    // Leaves the position just past the block, where the next header or the footer begins.
    In.Skip(static_cast<size_t>(charcnt) + static_cast<size_t>(leap) * (static_cast<size_t>(TimeSize) + 4) +
            static_cast<size_t>(isstd + isut));
    Out.Times = std::move(times);
    Out.Offsets.clear();
    for (unsigned char t : types) {
        // The type index comes from the file and must be checked before it selects an offset.
        if (t >= offsets.size()) return false;
        Out.Offsets.push_back(offsets[t]);
    }
    Out.FirstOffset = offsets[0];
    return true;
}

std::unique_ptr<Zone> LoadZone(const std::string& Name) {
    // The name becomes part of a path, so it is refused if it is absolute or contains "..".
    if (Name.empty() || Name.size() > 64 || Name.front() == '/' || Name.find("..") != std::string::npos)
        return nullptr;
    const bool plain = std::all_of(Name.begin(), Name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
               c == '_' || c == '-' || c == '+';
    });
    if (!plain) return nullptr;
    std::ifstream file(kZoneFolder + Name, std::ios::binary);
    if (!file) return nullptr;
    const std::vector<unsigned char> data((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    if (data.size() < 44 || data[0] != 'T' || data[1] != 'Z' || data[2] != 'i' || data[3] != 'f')
        return nullptr;
    auto zone = std::make_unique<Zone>();
    Bytes in(data);
    if (!ReadBlock(in, 4, *zone)) return nullptr;
    if (data[4] >= '2') {
        // The first block had to be read to get here; this one replaces its times and offsets with
        // the 64-bit set.
        if (!ReadBlock(in, 8, *zone)) return nullptr;
        // The footer: the rule for the times after the last transition.
        if (in.Has(1) && in.Byte() == '\n') {
            std::string footer;
            while (in.Has(1)) {
                const char c = static_cast<char>(in.Byte());
                if (c == '\n') break;
                footer += c;
            }
            zone->HasRule = RuleReader(footer).Read(zone->Rule);
        }
    }
    return zone;
}

// Zones read so far, kept for the process. A name that is no zone is not
// kept: names come from texts, and remembering every one would let them
// fill the memory.
const Zone* FindZone(const std::string& Name) {
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<Zone>> zones;
    // Held during the load too, so two threads asking for the same new zone do not both read it.
    // The returned pointer stays valid without the lock, because entries are neither changed nor
    // erased.
    std::lock_guard<std::mutex> guard(lock);
    auto it = zones.find(Name);
    if (it != zones.end()) return it->second.get();
    std::unique_ptr<Zone> zone = LoadZone(Name);
    if (!zone) return nullptr;
    return zones.emplace(Name, std::move(zone)).first->second.get();
}

} // namespace

std::optional<std::int32_t> ZoneOffsetAtUTC(const std::string& Name, std::int64_t UtcSeconds) {
    const Zone* zone = FindZone(Name);
    if (!zone) return std::nullopt;
    return zone->OffsetAt(UtcSeconds);
}

std::optional<std::int32_t> ZoneOffsetAtLocal(const std::string& Name, std::int64_t LocalSeconds) {
    const Zone* zone = FindZone(Name);
    if (!zone) return std::nullopt;
    // The offset a day earlier is the one in force before any change near
    // this moment; it is kept unless the moment, read with it, lies past
    // the change.
    const std::int32_t before = zone->OffsetAt(LocalSeconds - 86400);
    const std::int32_t after = zone->OffsetAt(LocalSeconds - before);
    // Keeps the later offset only if it also holds when the moment is read with it. In Berlin on
    // 31 March 2024, 02:30 is skipped: read with +1 h it is 01:30 UTC, where +2 h applies, but
    // read with +2 h it is 00:30 UTC, where +1 h applies, so +1 h is returned.
    return after == zone->OffsetAt(LocalSeconds - after) ? after : before;
}

} // namespace platform

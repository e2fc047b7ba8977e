// Value objects of the PostgreSQL provider that hold server values exactly:
// dates, times and timestamps (day number and microseconds), intervals
// (months, days, seconds), numerics (base-10000 words), and the table of
// time-zone names that time texts may end with.
#pragma once

#include "data/storage/MemBlob.h"
#include "framework/Bcd.h"
#include "framework/SQLTimeStamp.h"

#include <cstdint>
#include <string>
#include <vector>

// How the server writes dates in text (its DateStyle setting). dsUnknown
// means: read and write with the local regional settings.
enum TDateStyle { dsUnknown = 0, dsISO = 1, dsSQL = 2, dsPostgres = 3, dsGerman = 4, dsRedwood = 5 };
// The order of day, month and year in the server's date texts.
enum TDateOrder { doMDY = 0, doDMY = 1, doYMD = 2, doShowTime = 3, doHideTime = 4 };

constexpr TDateStyle DefDateStyle = dsISO;
constexpr TDateOrder DefDateOrder = doYMD;

// ---------------------------------------------------------------------------
// TPgSharedObject: base of every value object of the provider. Reference
// counted (a record buffer or row holds one reference; Free drops it); a new
// object is null until a value is written. One thread at a time.
// ---------------------------------------------------------------------------
class TPgSharedObject : public TSharedObject {
public:
    TPgSharedObject() = default;

    virtual bool GetIsNull() const { return FIsNull; }
    bool IsNull() const { return GetIsNull(); }
    void SetIsNull(bool Value) { FIsNull = Value; }

    // The value's text (property AsString); a write clears the null flag
    // first, so a refused text leaves the object not null.
    virtual std::string GetAsString() const = 0;
    virtual void SetAsString(const std::string& Value);
    std::string AsString() const { return GetAsString(); }

    // Copies the null flag (subclasses copy their value too). A source of
    // another family raises Exception "Cannot convert type".
    virtual void Assign(const TPgSharedObject& Source);

    const char* ClassName() const override { return "TPgSharedObject"; }

protected:
    ~TPgSharedObject() override = default;
    bool FIsNull = true;
};

// ---------------------------------------------------------------------------
// Date, time and timestamp values
// ---------------------------------------------------------------------------

// Calendar and tick constants of the server's representation.
constexpr std::int32_t POSTGRES_EPOCH_JDATE = 2451545; // Julian day of 2000-01-01
constexpr std::int32_t PostgresBaseDate = 36526;       // TDateTime of 2000-01-01
constexpr std::int64_t McSecsPerSec = 1000000;
constexpr std::int64_t McSecsPerMin = 60000000;
constexpr std::int64_t McSecsPerHour = 3600000000LL;
constexpr std::int64_t McSecsPerDay = 86400000000LL;
constexpr int JulianMinYear = -4713;
constexpr int JulianMinMonth = 11;
constexpr int JulianMinDay = 24;
constexpr int JulianMaxYear = 5874898;
// Tick markers of the infinite timestamps, as the server sends them.
constexpr std::int64_t PgTimeStampPosInfinity = INT64_MAX;
constexpr std::int64_t PgTimeStampNegInfinity = INT64_MIN;
// Day numbers of the server's infinite dates.
constexpr std::int32_t PgDateInfinity = INT32_MAX;
constexpr std::int32_t PgDateNegInfinity = INT32_MIN;
// A zone offset that was not given.
constexpr std::int32_t PgNoTimeZoneOffset = 2147483647;
extern const char* const MonthNames[12];

// The common base: FDays counts days from 2000-01-01 (proleptic Gregorian,
// negative before it), FTicks microseconds since midnight or one of the two
// infinity markers. Conversion failures raise EConvertError with the texts
// of the value ("Day is out of range", "Invalid TIMESTAMP string", ...).
class TCustomPgTimeStamp : public TPgSharedObject {
public:
    TCustomPgTimeStamp() = default;

    // --- the value
    std::int32_t Days() const { return FDays; }
    void SetDays(std::int32_t Value);
    std::int64_t Ticks() const { return FTicks; }
    void SetTicks(std::int64_t Value);
    bool HasTimeZone() const { return FHasTimeZone; }
    void SetHasTimeZone(bool Value) { FHasTimeZone = Value; }
    // Seconds east of UTC shown by the text form: the local machine's offset
    // at this value when it belongs to a with-time-zone column, else 0.
    virtual std::int32_t GetTimeZoneOffset() const;
    std::int32_t TimeZoneOffset() const { return GetTimeZoneOffset(); }
    bool IsInfinity() const { return IsPosInfinity() || IsNegInfinity(); }
    bool IsPosInfinity() const { return FTicks == PgTimeStampPosInfinity; }
    bool IsNegInfinity() const { return FTicks == PgTimeStampNegInfinity; }
    // Only marking a value infinite is supported; writing false does nothing.
    void SetIsInfinity(bool Value) { SetIsPosInfinity(Value); }
    void SetIsPosInfinity(bool Value);
    void SetIsNegInfinity(bool Value);

    virtual TDateTime GetAsDateTime() const = 0;
    virtual void SetAsDateTime(TDateTime Value);
    TDateTime AsDateTime() const { return GetAsDateTime(); }
    virtual TSQLTimeStamp GetAsSQLTimeStamp() const = 0;
    virtual void SetAsSQLTimeStamp(const TSQLTimeStamp& Value);
    TSQLTimeStamp AsSQLTimeStamp() const { return GetAsSQLTimeStamp(); }

    void Assign(const TPgSharedObject& Source) override;
    // -1, 0 or 1.
    virtual int Compare(const TCustomPgTimeStamp& Value) const = 0;

    // --- calendar fields of this value (leave the null flag alone). A BC
    // year is negative (1 BC = -1). The last argument counts milliseconds.
    void DecodeDate(int& Year, int& Month, int& Day) const;
    void DecodeTime(int& Hour, int& Minute, int& Second, int& Microsecond) const;
    void DecodeDateTime(int& Year, int& Month, int& Day, int& Hour, int& Minute, int& Second,
                        int& Microsecond) const;
    void EncodeDate(int Year, int Month, int Day);
    void EncodeTime(int Hour, int Minute, int Second, int Microsecond);
    void EncodeDateTime(int Year, int Month, int Day, int Hour, int Minute, int Second, int Microsecond);

    // --- class operations on plain day numbers and tick counts
    // A day number before Julian day 0 raises EAssertionFailed.
    static void InternalDecodeDate(std::int32_t Days, int& Year, int& Month, int& Day);
    static void InternalDecodeTime(std::int64_t Ticks, int& Hour, int& Minute, int& Second, int& MSec);
    static void InternalDecodeDateTime(std::int32_t Days, std::int64_t Ticks, int& Year, int& Month, int& Day,
                                       int& Hour, int& Minute, int& Second, int& MSec);
    static void InternalEncodeDate(std::int32_t& Days, int Year, int Month, int Day);
    static void InternalEncodeTime(std::int64_t& Ticks, int Hour, int Minute, int Second, int MSec);
    static void InternalEncodeDateTime(std::int32_t& Days, std::int64_t& Ticks, int Year, int Month, int Day,
                                       int Hour, int Minute, int Second, int MSec);

    // The text of a value through the date-time format language (an empty
    // format is "C"), with the zone suffix and " BC" as needed.
    static std::string ConvertToString(std::int32_t Days, std::int64_t Ticks, bool HasTimeZone,
                                       std::int32_t TimeZoneOffset, const std::string& Format);
    // Reads a date, a time or both. With UseDateStyle the server's style and
    // order apply, else the local regional settings. TimeZoneOffset is
    // PgNoTimeZoneOffset when the text gave none.
    static void FromString(const std::string& Value, std::int32_t& Days, std::int64_t& Ticks,
                           std::int32_t& TimeZoneOffset, bool DateUsed, bool TimeUsed, bool UseDateStyle,
                           TDateStyle DateStyle, TDateOrder DateOrder);
    // The date-style parse of a whole text; Pos is 1-based and ends after
    // what was read. MSec counts milliseconds (finer digits are dropped).
    static void InternalParseDateTime(const std::string& Value, TDateStyle DateStyle, TDateOrder DateOrder,
                                      int& Pos, int& Year, int& Month, int& Day, int& Hour, int& Minute,
                                      int& Second, int& MSec, std::int32_t& TimeZoneOffset, bool& DateFound,
                                      bool& TimeFound);

    const char* ClassName() const override { return "TCustomPgTimeStamp"; }

protected:
    ~TCustomPgTimeStamp() override = default;

    std::int32_t FDays = 0;
    std::int64_t FTicks = 0;
    bool FHasTimeZone = false;
};

// A timestamp (with or without time zone).
class TPgTimeStamp : public TCustomPgTimeStamp {
public:
    TPgTimeStamp() = default;

    std::string GetAsString() const override;
    void SetAsString(const std::string& Value) override;
    TDateTime GetAsDateTime() const override;
    void SetAsDateTime(TDateTime Value) override;
    TSQLTimeStamp GetAsSQLTimeStamp() const override;
    void SetAsSQLTimeStamp(const TSQLTimeStamp& Value) override;
    void Assign(const TPgSharedObject& Source) override;
    int Compare(const TCustomPgTimeStamp& Value) const override;

    // The offset the value was read with (seconds east of UTC); the text
    // form shows the local machine's offset instead.
    std::int32_t TimeZoneOffset() const { return FTimeZoneOffset; }
    void SetTimeZoneOffset(std::int32_t Value) { FTimeZoneOffset = Value; }

    static TDateTime ToDateTime(std::int32_t Days, std::int64_t Ticks);
    static void FromDateTime(TDateTime Value, std::int32_t& Days, std::int64_t& Ticks);
    static void FromSQLTimeStamp(const TSQLTimeStamp& Value, std::int32_t& Days, std::int64_t& Ticks);
    static void ToSQLTimeStamp(std::int32_t Days, std::int64_t Ticks, TSQLTimeStamp& Value);
    // A text with an offset is turned into local time; TimeZoneOffset keeps
    // the offset read (or the local one when none was given).
    static void FromString(const std::string& Value, std::int32_t& Days, std::int64_t& Ticks,
                           std::int32_t& TimeZoneOffset, TDateStyle DateStyle, TDateOrder DateOrder);

    const char* ClassName() const override { return "TPgTimeStamp"; }

    std::int32_t FTimeZoneOffset = PgNoTimeZoneOffset;

protected:
    ~TPgTimeStamp() override = default;
};

// A date.
class TPgDate : public TCustomPgTimeStamp {
public:
    TPgDate() = default;

    std::string GetAsString() const override;
    void SetAsString(const std::string& Value) override;
    TDateTime GetAsDateTime() const override;
    void SetAsDateTime(TDateTime Value) override;
    TSQLTimeStamp GetAsSQLTimeStamp() const override;
    void SetAsSQLTimeStamp(const TSQLTimeStamp& Value) override;
    int Compare(const TCustomPgTimeStamp& Value) const override;

    static TDateTime ToDateTime(std::int32_t Days);
    static void FromDateTime(TDateTime Value, std::int32_t& Days);
    static void FromSQLTimeStamp(const TSQLTimeStamp& Value, std::int32_t& Days);
    static std::string ConvertToString(std::int32_t Days, const std::string& Format);
    static void FromString(const std::string& Value, std::int32_t& Days, TDateStyle DateStyle,
                           TDateOrder DateOrder);

    const char* ClassName() const override { return "TPgDate"; }

protected:
    ~TPgDate() override = default;
};

// A time of day (with or without time zone).
class TPgTime : public TCustomPgTimeStamp {
public:
    TPgTime() = default;

    std::string GetAsString() const override;
    void SetAsString(const std::string& Value) override;
    TDateTime GetAsDateTime() const override;
    void SetAsDateTime(TDateTime Value) override;
    TSQLTimeStamp GetAsSQLTimeStamp() const override;
    void SetAsSQLTimeStamp(const TSQLTimeStamp& Value) override;
    void Assign(const TPgSharedObject& Source) override;
    int Compare(const TCustomPgTimeStamp& Value) const override;
    // With a time zone: the local machine's offset now.
    std::int32_t GetTimeZoneOffset() const override;

    std::int32_t TimeZoneOffset() const { return FTimeZoneOffset; }
    void SetTimeZoneOffset(std::int32_t Value) { FTimeZoneOffset = Value; }

    static TDateTime ToDateTime(std::int64_t Ticks);
    static void FromDateTime(TDateTime Value, std::int64_t& Ticks);
    static void FromSQLTimeStamp(const TSQLTimeStamp& Value, std::int64_t& Ticks);
    static std::string ConvertToString(std::int64_t Ticks, bool HasTimeZone, std::int32_t TimeZoneOffset,
                                       const std::string& Format);
    static void FromString(const std::string& Value, std::int64_t& Ticks, std::int32_t& TimeZoneOffset,
                           TDateStyle DateStyle, TDateOrder DateOrder);

    const char* ClassName() const override { return "TPgTime"; }

    std::int32_t FTimeZoneOffset = PgNoTimeZoneOffset;

protected:
    ~TPgTime() override = default;
};

// Moving a (day, microsecond) pair. Span and offsets: AddTimeSpan takes
// microseconds, the others seconds east of UTC. A step crosses at most one
// midnight, as zone offsets never exceed a day.
void AddTimeSpan(std::int32_t& Days, std::int64_t& Ticks, std::int64_t Span);
void UTCTimeToLocalTime(std::int32_t& Days, std::int64_t& Ticks, std::int32_t Offset);
// With the local machine's offset at that UTC moment.
void UTCTimeToLocalTime(std::int32_t& Days, std::int64_t& Ticks);
void LocalTimeToUTCTime(std::int32_t& Days, std::int64_t& Ticks, std::int32_t Offset);
// With the local machine's offset at that local moment.
void LocalTimeToUTCTime(std::int32_t& Days, std::int64_t& Ticks);
void ServerTimeToUTCTime(std::int32_t& Days, std::int64_t& Ticks, std::int32_t Offset);
// From the server's offset to local time; Offset becomes the local one.
void ServerTimeToLocalTime(std::int32_t& Days, std::int64_t& Ticks, std::int32_t& Offset);

// ---------------------------------------------------------------------------
// Time-zone table
// ---------------------------------------------------------------------------

// One zone name with its offset in seconds east of UTC (Dst: the offset
// includes daylight saving; nothing reads it).
struct TPgTimeZoneRec {
    const char* Name;
    std::int32_t Offset;
    bool Dst;
};

constexpr int PgTimeZoneCount = 676;
extern const TPgTimeZoneRec PgTimeZoneRecs[PgTimeZoneCount];

// The names of PgTimeZoneRecs in case-insensitive order, built once at first
// use and only read afterwards (any thread).
class TPgTimeZones {
public:
    int Count() const { return static_cast<int>(FRows.size()); }
    // The position of the name (case ignored), or -1.
    int IndexOf(const std::string& Name) const;
    const TPgTimeZoneRec& Rows(int Index) const { return *FRows.at(static_cast<size_t>(Index)); }

private:
    friend const TPgTimeZones& PgTimeZones();
    TPgTimeZones();
    std::vector<const TPgTimeZoneRec*> FRows;
};
const TPgTimeZones& PgTimeZones();

// ---------------------------------------------------------------------------
// Interval values
// ---------------------------------------------------------------------------

// An interval in its three independent parts. Bad text raises EConvertError
// "Invalid interval string".
class TPgInterval : public TPgSharedObject {
public:
    TPgInterval() = default;

    std::int32_t MonthsFull() const { return FMonths; }
    void SetMonthsFull(std::int32_t Value);
    std::int32_t Days() const { return FDays; }
    void SetDays(std::int32_t Value);
    double SecondsFull() const { return FSeconds; }
    void SetSecondsFull(double Value);

    std::string GetAsString() const override;
    void SetAsString(const std::string& Value) override;
    void Assign(const TPgSharedObject& Source) override;
    // By months, then days, then seconds: -1, 0 or 1.
    int Compare(const TPgInterval& Value) const;

    void DecodeInterval(int& Years, int& Months, int& Days, int& Hours, int& Minutes, int& Seconds,
                        int& Microseconds) const;
    void EncodeInterval(int Years, int Months, int Days, int Hours, int Minutes, int Seconds,
                        int Microseconds);

    static std::string ConvertToString(std::int32_t Months, std::int32_t Days, double Seconds);
    static void FromString(const std::string& Value, std::int32_t& Months, std::int32_t& Days,
                           double& Seconds);

    const char* ClassName() const override { return "TPgInterval"; }

protected:
    ~TPgInterval() override = default;

    std::int32_t FMonths = 0;
    std::int32_t FDays = 0;
    double FSeconds = 0;
};

// ---------------------------------------------------------------------------
// Numeric values
// ---------------------------------------------------------------------------

constexpr std::int32_t NUMERIC_POS = 0x0000;
constexpr std::int32_t NUMERIC_NEG = 0x4000;
constexpr std::int32_t NUMERIC_NAN = 0xC000;
constexpr std::int32_t NUMERIC_INF = 0xD000;
constexpr std::int32_t NUMERIC_NEGINF = 0xF000;
constexpr int DEC_DIGITS = 4;
constexpr int MaxNumericWords = 250;
constexpr int MaxDigits = 1000;
constexpr const char* SNumericNaN = "NaN";
constexpr const char* SNumericInfinity = "Infinity";
constexpr const char* SNumericNegInfinity = "-Infinity";

using TDigitArray = std::vector<std::uint16_t>;

// A numeric in the server's form: sign, weight (power of 10000 of the first
// word) and base-10000 words, most significant first. Malformed text raises
// EConvertError "Invalid NUMERIC string: '%s'"; more than MaxNumericWords
// words "Invalid numeric value"; an integer read of a fraction "Cannot
// convert type".
class TPgNumeric : public TPgSharedObject {
public:
    TPgNumeric() = default;
    explicit TPgNumeric(const std::string& Value);
    explicit TPgNumeric(double Value);
    explicit TPgNumeric(std::int64_t Value);
    // ADigitCount zero words to be filled (not null).
    TPgNumeric(int ADigitCount, int AWeight, int AScale, int ASign);
    // A whole word array (not null).
    TPgNumeric(int AWeight, int AScale, int ASign, const TDigitArray& ADigits);

    void Clear();
    void Assign(const TPgSharedObject& Source) override;

    std::string GetAsString() const override;
    void SetAsString(const std::string& Value) override;
    double AsFloat() const;
    void SetAsFloat(double Value);
    // The double of a value in wire form when it can be had without the
    // decimal text: at most 19 significant digits, a mantissa up to 2^53 and
    // a power of ten up to 22, where one IEEE multiplication or division is
    // already correctly rounded. False leaves Value alone.
    static bool TryWordsToFloat(const std::uint16_t* Words, int Count, int Weight, int Sign, double& Value);
    TBcd AsBCD() const;
    void SetAsBCD(const TBcd& Value);
    std::int64_t AsLargeint() const;
    void SetAsLargeint(std::int64_t Value);
    // The value as a 32-bit integer; one beyond that range is refused
    // (EConvertError), never cut to its low bits.
    std::int32_t AsInteger() const;
    void SetAsInteger(std::int32_t Value) { SetAsLargeint(Value); }

    bool IsNaN() const { return FSign == NUMERIC_NAN; }
    bool IsInfinity() const { return FSign == NUMERIC_INF; }
    bool IsNegInfinity() const { return FSign == NUMERIC_NEGINF; }
    int DigitCount() const { return FDigitCount; }
    const TDigitArray& Digits() const { return FDigits; }
    TDigitArray& Digits() { return FDigits; }
    int Weight() const { return FWeight; }
    void SetWeight(int Value) { FWeight = Value; }
    int Sign() const { return FSign; }
    void SetSign(int Value) { FSign = Value; }
    int Scale() const { return FScale; }
    void SetScale(int Value) { FScale = Value; }

    void SetDigitCount(int Value);
    // Drops leading (above weight 0) and trailing zero words.
    void Strip();

    // -1, 0 or 1; 49152 when either is NaN.
    static int Compare(const TPgNumeric& Numeric1, const TPgNumeric& Numeric2);

    const char* ClassName() const override { return "TPgNumeric"; }

protected:
    ~TPgNumeric() override;

private:
    // Fills the words from decimal digits whose first one stands at the
    // power 10^DWeight; DScale is the display scale.
    void SetFromDecimalDigits(const std::string& Digits, int DWeight, bool Negative, int DScale);

    std::int32_t FDigitCount = 0;
    std::int32_t FWeight = 0;
    std::int32_t FSign = NUMERIC_POS;
    std::int32_t FScale = 0;
    TDigitArray FDigits;
};

// ---------------------------------------------------------------------------
// Geometric values: point, line segment, box, path, polygon, circle, line.
// Their texts always use '.' as the decimal separator; an unreadable number
// raises the platform's conversion error, a point text without its comma
// "Invalid POINT string", a "[" list without "]" "Invalid geometric string".
// A failed read leaves the object not null with what was read so far.
// ---------------------------------------------------------------------------

class TPgGeometric : public TPgSharedObject {
public:
    const char* ClassName() const override { return "TPgGeometric"; }

protected:
    ~TPgGeometric() override = default;
};

class TPgPoint : public TPgGeometric {
public:
    double X() const { return FX; }
    double Y() const { return FY; }
    void SetX(double Value);
    void SetY(double Value);

    std::string GetAsString() const override;
    void SetAsString(const std::string& Value) override;
    // Copies a point; any other source leaves this point as it is.
    void Assign(const TPgSharedObject& Source) override;
    const char* ClassName() const override { return "TPgPoint"; }

protected:
    ~TPgPoint() override = default;
    double FX = 0, FY = 0;
};

// A list of owned points; null when every point is null (an empty list is
// null). Written "(...)" when closed, "[...]" when open.
class TPgPointsArray : public TPgGeometric {
public:
    bool GetIsNull() const override;
    virtual bool GetIsClosed() const { return true; }
    virtual void SetIsClosed(bool) {}

    // An index outside 0 .. GetCount() - 1 raises EListError "List index
    // out of bounds (%d)".
    TPgPoint* GetPoint(int Index) const;
    int GetCount() const { return static_cast<int>(FPoints.size()); }
    // Grows with new null points, or frees the points beyond Value. A kind
    // of a fixed number of points (a segment, a box) refuses any other
    // count (EConvertError) and keeps its points.
    void SetCount(int Value);

    std::string GetAsString() const override;
    void SetAsString(const std::string& Value) override;
    // Copies the points (and whether closed) of another point list.
    void Assign(const TPgSharedObject& Source) override;
    const char* ClassName() const override { return "TPgPointsArray"; }

protected:
    ~TPgPointsArray() override;
    // The number of points every value of the kind has; 0 for any number.
    virtual int FixedCount() const { return 0; }
    std::vector<TPgPoint*> FPoints;
};

class TPgLSeg : public TPgPointsArray {
public:
    TPgLSeg() { SetCount(2); }
    TPgPoint* StartPoint() const { return GetPoint(0); }
    TPgPoint* EndPoint() const { return GetPoint(1); }
    const char* ClassName() const override { return "TPgLSeg"; }

protected:
    ~TPgLSeg() override = default;
    int FixedCount() const override { return 2; }
};

class TPgBox : public TPgPointsArray {
public:
    TPgBox() { SetCount(2); }
    TPgPoint* UpperRight() const { return GetPoint(0); }
    TPgPoint* LowerLeft() const { return GetPoint(1); }
    const char* ClassName() const override { return "TPgBox"; }

protected:
    ~TPgBox() override = default;
    int FixedCount() const override { return 2; }
};

class TPgPath : public TPgPointsArray {
public:
    bool GetIsClosed() const override { return FIsClosed; }
    void SetIsClosed(bool Value) override { FIsClosed = Value; }
    bool IsClosedPath() const { return FIsClosed; }
    const char* ClassName() const override { return "TPgPath"; }

protected:
    ~TPgPath() override = default;
    bool FIsClosed = true;
};

class TPgPolygon : public TPgPointsArray {
public:
    const char* ClassName() const override { return "TPgPolygon"; }

protected:
    ~TPgPolygon() override = default;
};

class TPgCircle : public TPgGeometric {
public:
    TPgCircle();
    bool GetIsNull() const override;
    TPgPoint* Center() const { return FCenter; }
    double Radius() const { return FRadius; }
    void SetRadius(double Value);

    std::string GetAsString() const override;
    void SetAsString(const std::string& Value) override;
    void Assign(const TPgSharedObject& Source) override;
    const char* ClassName() const override { return "TPgCircle"; }

protected:
    ~TPgCircle() override;
    TPgPoint* FCenter;
    double FRadius = 0;
};

// The line Ax + By + C = 0.
class TPgLine : public TPgGeometric {
public:
    double A() const { return FA; }
    double B() const { return FB; }
    double C() const { return FC; }
    void SetA(double Value);
    void SetB(double Value);
    void SetC(double Value);

    std::string GetAsString() const override;
    void SetAsString(const std::string& Value) override;
    void Assign(const TPgSharedObject& Source) override;
    const char* ClassName() const override { return "TPgLine"; }

protected:
    ~TPgLine() override = default;
    double FC = 0, FB = 0, FA = 0;
};

// A new, null value object of a geometric data type (dtPgPoint to
// dtPgCircle, dtPgLine); null for any other type.
TPgGeometric* NewPgGeometric(int DataType);

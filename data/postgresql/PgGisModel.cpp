// Geometry model: coordinates, SRIDs, the abstract geometry with the
// skeleton of both exchange forms, and the point classes.
#include "data/postgresql/PgGis.h"

#include "data/postgresql/detail/PgGisSupport.h"
#include "framework/Text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace txt = postgresql_detail::pggistext;
using namespace postgresql_detail::pggis;

// ---------------------------------------------------------------------------
// Shared helpers
// ---------------------------------------------------------------------------

namespace postgresql_detail::pggis {

// Fills one placeholder: the first %s, or the first %d when there is no %s. Any further
// placeholder stays in the text, and without a placeholder Arg is dropped.
std::string Msg(const char* Format, std::string_view Arg) {
    std::string s(Format);
    size_t p = s.find("%s");
    if (p == std::string::npos) p = s.find("%d");
    if (p != std::string::npos) s.replace(p, 2, Arg);
    return s;
}

void Fail(const char* Message) {
    throw Exception(Message);
}

void Fail(const char* Format, std::string_view Arg) {
    throw Exception(Msg(Format, Arg));
}

std::string TrimText(std::string_view Value) {
    return Trim(Value);
}

bool StartsWithText(std::string_view Value, std::string_view Prefix) {
    return Value.size() >= Prefix.size() && SameText(Value.substr(0, Prefix.size()), Prefix);
}

bool ContainsText(std::string_view Value, std::string_view Part) {
    return UpperCase(Value).find(UpperCase(Part)) != std::string::npos;
}

// As the platform's delimited text does it: blanks and control characters
// separate, a comma separates once, a trailing comma adds an empty token.
std::vector<std::string> SplitTokens(std::string_view Value) {
    // Worked examples: "1 2" gives two tokens, "1,,2" gives "1", an empty token and "2", and "1,"
    // gives "1" and an empty token.
    std::vector<std::string> tokens;
    size_t i = 0;
    const size_t n = Value.size();
    auto blank = [&](size_t k) { return k < n && static_cast<unsigned char>(Value[k]) <= ' '; };
    while (blank(i))
        ++i;
    while (i < n) {
        std::string token;
        if (Value[i] == '"') {
            ++i;
            while (i < n) {
                // Inside quotes blanks and commas are plain text and a doubled quote stands for
                // one quote. An unclosed quote runs to the end of the input without an error.
                if (Value[i] == '"') {
                    if (i + 1 < n && Value[i + 1] == '"') {
                        token += '"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                token += Value[i++];
            }
        } else {
            // At a comma this loop takes nothing, so an empty token is stored. The comma step
            // below then moves on, which is what keeps the outer loop from standing still.
            while (i<n&& static_cast<unsigned char>(Value[i])> ' ' && Value[i] != ',')
                token += Value[i++];
        }
        tokens.push_back(std::move(token));
        while (blank(i))
            ++i;
        if (i < n && Value[i] == ',') {
            // The main loop ends together with the input, so the empty token after a trailing
            // comma has to be added here.
            if (i + 1 == n) tokens.emplace_back();
            do
                ++i;
            while (blank(i));
        }
    }
    return tokens;
}

// Unlike SplitTokens this keeps blanks and quotes as they are. Empty input gives no pieces at all,
// while "a," gives "a" and an empty piece.
std::vector<std::string> SplitCommas(std::string_view Value) {
    std::vector<std::string> pieces;
    if (Value.empty()) return pieces;
    size_t start = 0;
    for (;;) {
        const size_t comma = Value.find(',', start);
        if (comma == std::string_view::npos) {
            pieces.emplace_back(Value.substr(start));
            break;
        }
        pieces.emplace_back(Value.substr(start, comma - start));
        start = comma + 1;
    }
    return pieces;
}

// Empty input yields 0, and beyond 16 digits the highest ones are shifted out without an error.
// Callers that need a fixed width must check the length themselves.
std::uint64_t ReadHex(std::string_view Digits) {
    std::uint64_t v = 0;
    for (char c : Digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            throw EConvertError(Msg(txt::NotAnInteger, Digits));
        v = (v << 4) | static_cast<std::uint64_t>(d);
    }
    return v;
}

std::uint32_t ReadLE32(std::string_view Digits) {
    ReadHex(Digits); // the whole field is named when a digit is bad
    // Each pair of digits is one byte, lowest byte first: "01020000" becomes 1 + 2 * 256 = 513.
    std::uint32_t v = 0;
    for (size_t b = 0; b < 4; ++b)
        v |= static_cast<std::uint32_t>(ReadHex(Sub(Digits, b * 2, 2))) << (8 * b);
    return v;
}

namespace {
const char HexDigits[] = "0123456789ABCDEF";
void AppendByte(std::string& s, unsigned Byte) {
    s += HexDigits[(Byte >> 4) & 0xF];
    s += HexDigits[Byte & 0xF];
}
// Depth of the NestingGuard objects alive on this thread. Being thread-local, parsing on one
// thread does not use up the limit of another.
thread_local int Nesting = 0;
} // namespace

// Counterpart of ReadLE32: the lowest byte comes first, so 513 gives "01020000". The result is
// eight uppercase digits whatever the value.
std::string WriteLE32(std::uint32_t Value) {
    std::string s;
    for (int b = 0; b < 4; ++b)
        AppendByte(s, (Value >> (8 * b)) & 0xFF);
    return s;
}

NestingGuard::NestingGuard() {
    // The check comes before the increment because a constructor that throws gets no destructor
    // call. Raising the count first would leave it one too high on this thread for good.
    if (Nesting >= MaxNesting) throw Exception(Msg(txt::TooDeep, std::to_string(MaxNesting)));
    ++Nesting;
}

NestingGuard::~NestingGuard() {
    --Nesting;
}

} // namespace postgresql_detail::pggis

namespace postgresql_detail {
void PgGisTypeError() {
    throw Exception(pggistext::InvalidType);
}
void PgGisNullError() {
    throw Exception(pggistext::NullNotAllowed);
}
} // namespace postgresql_detail

namespace {

bool ParseOrdinate(const std::string& Text, double& Value);

// General format with 15 significant digits, '.' as separator: fixed for
// decimal exponents -4 to 14, else "E" notation without a plus sign. A value
// that 15 digits do not give back exactly is written with as many digits as
// it takes (at most 17), so a text read back and stored never moves a point.
std::string FormatOrdinate(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // Catches negative zero too, since it compares equal to 0, so the minus sign is not written
    // for it.
    if (v == 0) return "0";
    char buf[64];
    // Precision 14 counts the digits after the point, which with the leading digit makes 15
    // significant ones.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    double back = 0;
    // Reads the 15 digits back. The sum 0.1 + 0.2 comes back as 0.3, a different double, so the
    // shortest exact form is taken instead and the result is 0.30000000000000004.
    if (std::from_chars(buf, r.ptr, back).ec != std::errc() || back != v)
        r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    std::string out;
    size_t i = 0;
    if (s[0] == '-') {
        out = "-";
        i = 1;
    }
    // Splits the scientific form into bare digits and an exponent, from which both notations below
    // are built: 1234.5 arrives as 1.23450000000000e+03 and becomes digits "12345" with exponent
    // 3.
    const size_t e = s.find('e');
    std::string digits;
    for (size_t k = i; k < e; ++k)
        if (s[k] != '.') digits += s[k];
    // Drops the padding zeros of the fixed precision. At least one digit stays, because the code
    // below takes the first digit unconditionally.
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    const int exp = std::stoi(s.substr(e + 1));
    if (exp >= -4 && exp <= 14) {
        if (exp >= 0) {
            // The whole part has exp + 1 digits and is padded with zeros if the digits run out:
            // 150 has digits "15" and exponent 2, so one zero is appended. For "12345" and
            // exponent 3 it is "1234", and the "5" follows the point.
            std::string whole = digits.substr(0, std::min(digits.size(), size_t(exp) + 1));
            whole.append(size_t(exp) + 1 - whole.size(), '0');
            out += whole;
            if (digits.size() > size_t(exp) + 1) out += "." + digits.substr(size_t(exp) + 1);
        } else {
            // For 0.00012 the digits are "12" and the exponent is -4, so three zeros go between
            // the point and the digits.
            out += "0." + std::string(size_t(-exp - 1), '0') + digits;
        }
        return out;
    }
    // Outside the fixed range the point follows the first digit: 2.5e-07 becomes "2.5E-7" and
    // 1e+15 becomes "1E15".
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += "E" + std::to_string(exp);
    return out;
}

// A decimal number with '.' as separator and an optional exponent, blanks
// around it allowed.
bool ParseOrdinate(const std::string& Text, double& Value) {
    const std::string t = Trim(Text);
    size_t i = 0;
    const size_t n = t.size();
    // The text is checked by hand and copied to a normalized form, because std::from_chars refuses
    // a leading plus sign and would stop quietly at trailing characters.
    std::string number;
    if (i < n && (t[i] == '+' || t[i] == '-')) {
        if (t[i] == '-') number += '-';
        ++i;
    }
    int mantissaDigits = 0;
    while (i < n && t[i] >= '0' && t[i] <= '9') {
        number += t[i++];
        ++mantissaDigits;
    }
    if (i < n && t[i] == '.') {
        number += t[i++];
        while (i < n && t[i] >= '0' && t[i] <= '9') {
            number += t[i++];
            ++mantissaDigits;
        }
    }
    // Digits on either side of the point are enough, so "5." and ".5" pass, while "." or a lone
    // sign does not. Words such as NaN or Infinity have no digits and are refused here too.
    if (mantissaDigits == 0) return false;
    if (i < n && (t[i] == 'e' || t[i] == 'E')) {
        number += 'e';
        ++i;
        if (i < n && (t[i] == '+' || t[i] == '-')) number += t[i++];
        int expDigits = 0;
        while (i < n && t[i] >= '0' && t[i] <= '9') {
            number += t[i++];
            ++expDigits;
        }
        if (expDigits == 0) return false;
    }
    // Anything left over, such as a second number or a unit, makes the whole text invalid.
    if (i != n) return false;
    const char* first = number.data();
    auto r = std::from_chars(first, first + number.size(), Value);
    // Out of range of a double: the number is no double.
    return r.ec == std::errc() && r.ptr == first + number.size();
}

// Copies the bytes instead of casting the pointer, which would break the aliasing rules of the
// language.
std::uint64_t BitsOf(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

} // namespace

// ---------------------------------------------------------------------------
// TPgGisCoordinate
// ---------------------------------------------------------------------------

bool TPgGisCoordinate::IsEmpty() const {
    // Null and empty are separate states: a coordinate holding NaN is empty, yet it need not be
    // null.
    return std::isnan(FCoordinate) || FIsEmpty;
}

double TPgGisCoordinate::AsDouble() const {
    if (FIsNull) Fail(txt::NullNotAllowed);
    return FCoordinate;
}

void TPgGisCoordinate::SetAsDouble(double Value) {
    // The value must be stored before SetIsNull runs, because that method derives FIsEmpty from
    // FCoordinate.
    FCoordinate = Value;
    SetIsNull(false);
}

// Changes the flags only. Setting null keeps the old number in FCoordinate, but AsDouble refuses
// to hand it out while the flag is set.
void TPgGisCoordinate::SetIsNull(bool Value) {
    FIsNull = Value;
    FIsEmpty = std::isnan(FCoordinate);
}

std::string TPgGisCoordinate::AsString() const {
    return FormatOrdinate(AsDouble());
}

// Blank text means null and is not an error. Text that is no number throws before anything is
// stored, so the old value survives.
void TPgGisCoordinate::SetAsString(const std::string& Value) {
    if (Trim(Value).empty()) {
        SetIsNull(true);
        return;
    }
    double v;
    if (!ParseOrdinate(Value, v)) throw EConvertError(Msg(txt::NotAFloat, Value));
    SetAsDouble(v);
}

// Writes the highest byte first, so 1.0 gives "3FF0000000000000". AsEWKB writes the same bytes in
// reverse order, "000000000000F03F".
std::string TPgGisCoordinate::AsWKB() const {
    const std::uint64_t bits = BitsOf(AsDouble());
    std::string s;
    for (int b = 7; b >= 0; --b) {
        const unsigned byte = (bits >> (8 * b)) & 0xFF;
        s += "0123456789ABCDEF"[byte >> 4];
        s += "0123456789ABCDEF"[byte & 0xF];
    }
    return s;
}

std::string TPgGisCoordinate::AsEWKB() const {
    const std::uint64_t bits = BitsOf(AsDouble());
    std::string s;
    for (int b = 0; b < 8; ++b) {
        const unsigned byte = (bits >> (8 * b)) & 0xFF;
        s += "0123456789ABCDEF"[byte >> 4];
        s += "0123456789ABCDEF"[byte & 0xF];
    }
    return s;
}

// Shared reader of both byte orders. Blank text makes the coordinate null; otherwise exactly 16
// hex digits are required, and surrounding blanks count towards that length.
void TPgGisCoordinate::SetBits(const std::string& Value, bool LowFirst) {
    if (Trim(Value).empty()) {
        SetIsNull(true);
        return;
    }
    if (Value.size() != 16) Fail(txt::InvalidLength, Value);
    ReadHex(Value); // the whole text is named when a digit is bad
    std::uint64_t bits = 0;
    for (int b = 0; b < 8; ++b) {
        const std::uint64_t byte = ReadHex(std::string_view(Value).substr(size_t(b) * 2, 2));
        // Pair b belongs to byte b when the low byte comes first, else to byte 7 - b. For 1.0 in
        // low-first order the last pairs F0 and 3F land in bytes 6 and 7.
        bits |= byte << (8 * (LowFirst ? b : 7 - b));
    }
    double v;
    std::memcpy(&v, &bits, sizeof v);
    // The bits may spell a NaN. The coordinate is then not null but counts as empty, which is how
    // an empty point is recognized after reading binary data.
    SetAsDouble(v);
}

void TPgGisCoordinate::SetAsWKB(const std::string& Value) {
    SetBits(Value, false);
}

void TPgGisCoordinate::SetAsEWKB(const std::string& Value) {
    SetBits(Value, true);
}

// ---------------------------------------------------------------------------
// TPgGisSRID
// ---------------------------------------------------------------------------

std::string TPgGisSRID::AsString() const {
    return std::to_string(FSRID);
}

void TPgGisSRID::SetAsString(const std::string& Value) {
    const std::string t = Trim(Value);
    // The limit applies after trimming and includes a sign. It also keeps the number far inside
    // the range of an int.
    if (t.size() > 6) Fail(txt::InvalidLength, t);
    if (t.empty()) {
        FSRID = 0;
        return;
    }
    int v;
    // The plus sign is skipped by hand because std::from_chars does not accept one. The end
    // pointer is compared below so that "43x" is refused instead of read as 43.
    auto r = std::from_chars(t.data() + (t[0] == '+' ? 1 : 0), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) throw EConvertError(Msg(txt::NotAnInteger, t));
    // As the server reads it: an SRID of zero or below is the unknown one.
    FSRID = v <= 0 ? 0u : static_cast<std::uint32_t>(v);
}

std::string TPgGisSRID::AsWKB() const {
    // Eight digits plus the terminating zero.
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08X", FSRID);
    return buf;
}

// Fewer than eight digits are accepted and read as a plain hex number: both "10E6" and "000010E6"
// give 4326. Blank text gives 0, the unknown SRID.
void TPgGisSRID::SetAsWKB(const std::string& Value) {
    if (Value.size() > 8) Fail(txt::InvalidLength, Value);
    if (Trim(Value).empty()) {
        FSRID = 0;
        return;
    }
    FSRID = static_cast<std::uint32_t>(ReadHex(Value));
}

std::string TPgGisSRID::AsEWKB() const {
    return WriteLE32(FSRID);
}

void TPgGisSRID::SetAsEWKB(const std::string& Value) {
    if (Value.size() > 8) Fail(txt::InvalidLength, Value);
    if (Trim(Value).empty()) {
        FSRID = 0;
        return;
    }
    const auto v = static_cast<std::uint32_t>(ReadHex(Value));
    // Reverses the four bytes, since ReadHex took the first pair as the highest. "E6100000" is
    // read as 0xE6100000 and turned into 0x000010E6, which is 4326.
    FSRID = (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

// ---------------------------------------------------------------------------
// TPgGisBaseGeom
// ---------------------------------------------------------------------------

TPgGisBaseGeom::TPgGisBaseGeom() = default;
TPgGisBaseGeom::~TPgGisBaseGeom() = default;

void TPgGisBaseGeom::SetSRID(const TPgGisSRID& Value) {
    FSRID.SetAsCardinal(Value.AsCardinal());
}

void TPgGisBaseGeom::CheckIsNull() const {
    if (FIsNull) Fail(txt::NullNotAllowed);
}

void TPgGisBaseGeom::SetIsNull(bool Value) {
    FIsNull = Value;
}

bool TPgGisBaseGeom::GetIsNull() const {
    return FIsNull;
}

void TPgGisBaseGeom::SetIsEmpty() {
    FIsEmpty = true;
}

void TPgGisBaseGeom::SetIsEmpty(bool Value) {
    FIsEmpty = Value;
}

bool TPgGisBaseGeom::GetIsEmpty() const {
    return FIsEmpty;
}

// Copies the state common to all geometries, including the command word. Derived classes call this
// first and then copy their own data.
void TPgGisBaseGeom::Assign(const TPgGisBaseGeom& Source) {
    // A point takes over only a source of the same dimension flag, because its number of ordinates
    // is not copied here. The check must precede the assignments, which overwrite both FCommand
    // and FFlag.
    if (StartsWithText(FCommand, "POINT") && FFlag != Source.FFlag) Fail(txt::InvalidType);
    FCommand = Source.FCommand;
    FTypes = Source.FTypes;
    FIsNull = Source.FIsNull;
    FIsEmpty = Source.FIsEmpty;
    FFlag = Source.FFlag;
    FSRID.SetAsCardinal(Source.FSRID.AsCardinal());
}

// --- text form ---------------------------------------------------------------

std::string TPgGisBaseGeom::GetAsString() const {
    if (IsNull()) {
        // Null together with empty has a text of its own, while null without empty is an error.
        if (IsEmpty()) return txt::NullText;
        Fail(txt::NullNotAllowed);
    }
    std::string s = IsEmpty() ? FCommand + " " + txt::EmptyWord : FCommand + "(" + GetDataAsString() + ")";
    // The prefix appears only for a known SRID: with 4326 a point reads "SRID=4326;POINT(1 2)",
    // with 0 just "POINT(1 2)".
    if (FSRID.AsCardinal() != 0) s = "SRID=" + FSRID.AsString() + ";" + s;
    return s;
}

// The first character selects the form: '0' means hex binary, a bracket or a digit from 1 to 9
// means bare data, and anything else must start with an SRID or the command word.
void TPgGisBaseGeom::SetAsString(const std::string& Value) {
    const std::string t = Trim(Value);
    if (t.empty()) Fail(txt::InvalidLength, Value);
    const char first = t[0];
    // Tested before the bare data form, so ordinates whose text begins with 0 need brackets or the
    // command word, as in "(0 5)".
    if (first == '0') {
        CheckBinary(Value, true, IsCollection());
        SetIsNull(false);
        return;
    }
    if (first == '(' || (first >= '1' && first <= '9')) {
        // Bare data carries no SRID, and FSRID keeps its former value here, whereas the keyword
        // path below sets it anew.
        CheckStringData(t);
        SetIsEmpty(false);
        SetIsNull(false);
        return;
    }
    const std::string rest = CheckStringSRID(t);
    const std::string data = CheckStringFormat(rest);
    if (data == txt::EmptyWord) {
        // Emptiness is set before the null flag: the SetIsNull of points reads FIsEmpty to decide
        // whether missing ordinates mean an empty point or a null one.
        SetIsEmpty(true);
        SetIsNull(false);
        return;
    }
    CheckStringData(data);
    SetIsEmpty(false);
    SetIsNull(false);
}

// Stores the SRID and returns the text behind it; without a prefix the SRID is reset to 0. For
// "SRID=4326;POINT(1 2)" the number is taken between '=' and ';' and "POINT(1 2)" is returned.
std::string TPgGisBaseGeom::CheckStringSRID(const std::string& Value) {
    const std::string t = Trim(Value);
    if (!StartsWithText(t, txt::SRIDWord)) {
        FSRID.SetAsCardinal(0);
        return t;
    }
    // The four characters are cut from Value and not from the trimmed copy, so callers must pass
    // text without leading blanks, as SetAsString does.
    const std::string after = Trim(std::string_view(Value).substr(std::min<size_t>(4, Value.size())));
    const size_t semicolon = after.find(';');
    if (after.empty() || after[0] != '=' || semicolon == std::string::npos) Fail(txt::InvalidValue, Value);
    FSRID.SetAsString(after.substr(1, semicolon - 1));
    return Trim(std::string_view(after).substr(semicolon + 1));
}

// Same split as CheckStringSRID but FSRID is left alone and the number is not examined, so the
// command and flag checks can look past the prefix without side effects.
std::string TPgGisBaseGeom::DeleteStringSRID(const std::string& Value) {
    const std::string t = Trim(Value);
    if (!StartsWithText(t, txt::SRIDWord)) return t;
    const std::string after = Trim(std::string_view(Value).substr(std::min<size_t>(4, Value.size())));
    const size_t semicolon = after.find(';');
    if (after.empty() || after[0] != '=' || semicolon == std::string::npos) Fail(txt::InvalidValue, Value);
    return Trim(std::string_view(after).substr(semicolon + 1));
}

// Returns the data between the outer brackets, or EmptyWord for an empty geometry. An empty result
// means neither was found in proper form, and CheckStringData gets to judge it.
std::string TPgGisBaseGeom::CheckStringFormat(const std::string& Value) {
    const size_t open = Value.find('(');
    std::string keyword;
    // Blanks are left out of the keyword, so "POINT Z (1 2 3)" matches the command "POINTZ".
    // Without a bracket, open is npos and the minimum keeps the loop inside the text.
    for (size_t i = 0; i < std::min(open, Value.size()); ++i)
        if (Value[i] != ' ') keyword += Value[i];
    if (open != std::string::npos) {
        const std::string part = Trim(std::string_view(Value).substr(open));
        if (!SameText(keyword, FCommand)) Fail(txt::InvalidCommand, Value);
        int depth = 0;
        for (char c : part) {
            if (c == '(') ++depth;
            if (c == ')') --depth;
        }
        if (depth != 0 || part.empty() || part.back() != ')') Fail(txt::InvalidBrackets);
        return part.substr(1, part.size() - 2);
    }
    if (!ContainsText(Value, txt::EmptyWord)) Fail(txt::InvalidValue, Value);
    // With no brackets, what follows the length of the command word must start with a blank: for
    // "POINT EMPTY" that remainder is " EMPTY".
    const std::string rest = FCommand.size() < Value.size() ? Value.substr(FCommand.size()) : std::string();
    if (rest.empty() || rest[0] != ' ') Fail(txt::InvalidValue, Value);
    // Hands back the constant itself and not the caller's spelling, because SetAsString compares
    // with an exact ==.
    return SameText(Trim(rest), txt::EmptyWord) ? std::string(txt::EmptyWord) : std::string();
}

void TPgGisBaseGeom::CheckStringData(const std::string&) {}

std::string TPgGisBaseGeom::GetDataAsString() const {
    return {};
}

// Compares only the beginning, so dimension letters after the command word pass here and are left
// to CheckStringFlag.
void TPgGisBaseGeom::CheckStringCommand(const std::string& Value) {
    const std::string t = DeleteStringSRID(Value);
    if (!StartsWithText(t, FCommand)) Fail(txt::InvalidCommand, t);
}

// Takes the dimension from the letters behind the command word and appends them to FCommand, so
// that CheckStringFormat later finds the full keyword. Any other text, such as a bracket, leaves
// flag and command unchanged.
void TPgGisBaseGeom::CheckStringFlag(const std::string& Value) {
    const std::string t = DeleteStringSRID(Value);
    // The minimum matters because string_view::substr throws when the start lies beyond the end.
    const std::string rest = Trim(std::string_view(t).substr(std::min(FCommand.size(), t.size())));
    if (rest.empty()) return;
    const char c0 = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
    const char c1 =
        rest.size() > 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(rest[1]))) : 0;
    if (c0 == 'M') {
        FFlag = flPgGisXYM;
        // "ZM" has to be tested before plain "Z", which would match it as well.
        FCommand += "M";
    } else if (c0 == 'Z' && c1 == 'M') {
        FFlag = flPgGisXYZM;
        FCommand += "ZM";
    } else if (c0 == 'Z') {
        FFlag = flPgGisXYZ;
        FCommand += "Z";
    }
}

// --- binary form -----------------------------------------------------------------

std::string TPgGisBaseGeom::GetAsBinary() const {
    // The order of the parts is the layout that CheckBinary reads back. SRID and count are empty
    // strings when they do not apply.
    return GetBinaryStart() + GetBinaryType() + GetBinaryFlag() + GetBinarySRID() + GetBinaryCount() +
           GetBinaryData();
}

void TPgGisBaseGeom::SetAsBinary(const std::string& Value) {
    CheckBinary(Value, true, false);
    SetIsNull(false);
}

// Walks the hex text in the order start, type, flag, optional SRID, optional count, data. Returns
// what CheckBinaryData reports; for a point that is the number of digits left over, which lets a
// caller go on reading behind it.
int TPgGisBaseGeom::CheckBinary(std::string_view Value, bool RefuseLeftovers, bool WithCount) {
    CheckBinaryStart(Sub(Value, 0, sizePgGisStartBinary));
    CheckBinaryType(Sub(Value, 2, sizePgGisTypeBinary));
    CheckBinaryFlag(Sub(Value, 6, sizePgGisFlagBinary));
    // The fixed head is ten digits: two for the byte order, four for the type and four for the
    // flag.
    size_t pos = 10;
    if (FFlag >= flPgGisSXY) {
        CheckBinarySRID(Sub(Value, pos, sizePgGisSRIDBinary));
        // The flags with SRID lie 4 above their counterparts without one. From here on FFlag holds
        // the dimension alone, and the checks in CheckBinaryCommand and CheckBinaryData rely on
        // that.
        FFlag -= 4;
        pos += sizePgGisSRIDBinary;
    }
    CheckBinaryCommand();
    if (WithCount || IsCollection()) {
        CheckBinaryCount(Sub(Value, pos));
        pos += sizePgGisCountBinary;
    }
    return CheckBinaryData(Sub(Value, pos), RefuseLeftovers);
}

void TPgGisBaseGeom::CheckBinaryStart(std::string_view Value) {
    // Only "01", the mark for low byte first, is accepted, since the readers further on assume
    // that order.
    if (Value.size() < 2 || Value != "01") Fail(txt::InvalidValue, Value);
}

void TPgGisBaseGeom::CheckBinaryType(std::string_view Value) {
    if (Value.size() < sizePgGisTypeBinary) Fail(txt::InvalidLength, Value);
}

void TPgGisBaseGeom::CheckOwnBinaryType(std::string_view Value, const char* Own, bool TypeError) {
    if (Value.size() < sizePgGisTypeBinary) Fail(txt::InvalidLength, Value);
    // With the low byte first, the first two digits carry the type number. TypeError chooses
    // between reporting a wrong type and reporting a bad value.
    if (Value.substr(0, 2) != Own) {
        if (TypeError) Fail(txt::InvalidType);
        Fail(txt::InvalidValue, Value);
    }
}

void TPgGisBaseGeom::CheckBinaryFlag(std::string_view Value) {
    if (Value.size() < sizePgGisFlagBinary) Fail(txt::InvalidLength, Value);
    // The third digit combines bits: 8 for Z, 4 for M and 2 for an SRID, so 'A' is Z with SRID and
    // 'E' is all three. Letters must be uppercase, as lowercase ones end in the default branch.
    switch (Value[2]) {
    case '0':
        FFlag = flPgGisXY;
        break;
    case '8':
        FFlag = flPgGisXYZ;
        break;
    case '4':
        FFlag = flPgGisXYM;
        break;
    case 'C':
        FFlag = flPgGisXYZM;
        break;
    case '2':
        FFlag = flPgGisSXY;
        break;
    case 'A':
        FFlag = flPgGisSXYZ;
        break;
    case '6':
        FFlag = flPgGisSXYM;
        break;
    case 'E':
        FFlag = flPgGisSXYZM;
        break;
    default:
        Fail(txt::InvalidValue, Value);
    }
}

void TPgGisBaseGeom::CheckBinarySRID(std::string_view Value) {
    if (Value.size() < sizePgGisSRIDBinary) Fail(txt::InvalidLength, Value);
    FSRID.SetAsEWKB(std::string(Value));
}

// Of the types beyond the points, only those with the XYM flag get a letter added to their command
// word; Z and ZM leave it as it is.
void TPgGisBaseGeom::CheckBinaryCommand() {
    if (FTypes > dtPgGisPointZM && FFlag == flPgGisXYM) FCommand += "M";
}

void TPgGisBaseGeom::CheckBinaryCount(std::string_view Value) {
    if (Value.size() < sizePgGisCountBinary) Fail(txt::InvalidLength, Value);
}

int TPgGisBaseGeom::CheckBinaryData(std::string_view, bool) {
    return 0;
}

std::string TPgGisBaseGeom::GetBinaryType() const {
    return "0000";
}

std::string TPgGisBaseGeom::GetBinaryFlag() const {
    static const char withoutSRID[] = "084C";
    static const char withSRID[] = "2A6E";
    // The low two bits of FFlag pick the dimension, so the flag constants must keep the order XY,
    // XYZ, XYM, XYZM used in both strings. XYZ with a known SRID gives 'A' and the field "00A0".
    const char digit = (FSRID.AsCardinal() != 0 ? withSRID : withoutSRID)[FFlag & 3];
    return std::string("00") + digit + "0";
}

std::string TPgGisBaseGeom::GetBinarySRID() const {
    return FSRID.AsCardinal() != 0 ? FSRID.AsEWKB() : std::string();
}

std::string TPgGisBaseGeom::GetBinaryCount() const {
    return {};
}

std::string TPgGisBaseGeom::GetBinaryData() const {
    return {};
}

// ---------------------------------------------------------------------------
// Points
// ---------------------------------------------------------------------------

TPgGisBasePoint::TPgGisBasePoint() {
    FTypes = dtPgGisPoint;
    FFlag = flPgGisXY;
    FCommand = "POINT";
}

TPgGisBasePoint::TPgGisBasePoint(double X, double Y, const std::string& Command) : TPgGisBasePoint() {
    FCommand = Command;
    FCoordinates[0].SetAsDouble(X);
    FCoordinates[1].SetAsDouble(Y);
    SetIsNull(false);
}

TPgGisBasePoint::TPgGisBasePoint(const TPgGisCoordinate& X, const TPgGisCoordinate& Y,
                                 const std::string& Command)
    : TPgGisBasePoint(X.AsDouble(), Y.AsDouble(), Command) {}

// Suited to filling a point step by step. While some ordinates are null and others are not, asking
// for the null or empty state throws.
void TPgGisBasePoint::SetOrdinate(int Index, double Value) {
    FCoordinates[Index].SetAsDouble(Value);
    SetIsNull(false);
}

// Enforces that the ordinates in use are either all null or all set, with the first one as the
// yardstick. Slots beyond FOrdinates are not looked at.
void TPgGisBasePoint::CheckIsNull() const {
    const bool x = FCoordinates[0].IsNull();
    if (x != FCoordinates[1].IsNull()) Fail(txt::NullNotAllowed);
    if (FOrdinates >= 3 && x != FCoordinates[2].IsNull()) Fail(txt::NullNotAllowed);
    if (FOrdinates >= 4 && x != FCoordinates[3].IsNull()) Fail(txt::NullNotAllowed);
}

void TPgGisBasePoint::SetIsNull(bool Value) {
    if (Value) {
        FIsNull = true;
    } else {
        bool all = true;
        for (int i = 0; i < FOrdinates; ++i)
            all = all && !FCoordinates[i].IsNull();
        // With every ordinate set the point is not null. If one is missing, it still counts as not
        // null when it was marked empty before the call.
        FIsNull = all ? false : !FIsEmpty;
    }
    // Recomputed last, because the line above still needs the earlier value of FIsEmpty.
    SetIsEmpty();
}

bool TPgGisBasePoint::GetIsNull() const {
    CheckIsNull();
    return FIsNull;
}

// A point is empty only when all its ordinates are; a single NaN among real numbers does not make
// it so.
void TPgGisBasePoint::SetIsEmpty() {
    bool all = true;
    for (int i = 0; i < FOrdinates; ++i)
        all = all && FCoordinates[i].IsEmpty();
    FIsEmpty = all;
}

bool TPgGisBasePoint::GetIsEmpty() const {
    CheckIsNull();
    return FIsEmpty;
}

void TPgGisBasePoint::Assign(const TPgGisBaseGeom& Source) {
    auto* source = dynamic_cast<const TPgGisBasePoint*>(&Source);
    if (!source) Fail(txt::InvalidType);
    TPgGisBaseGeom::Assign(Source);
    // The flags were just copied from the source. For a null or empty source the ordinates are not
    // copied and keep their old values.
    if (FIsNull || FIsEmpty) return;
    // Copies X and Y only; the classes with three and four ordinates add their own after calling
    // this.
    const int count = std::min(FOrdinates, 2);
    for (int i = 0; i < count; ++i)
        FCoordinates[i].SetAsDouble(source->FCoordinates[i].AsDouble());
}

std::string TPgGisBasePoint::GetDataAsString() const {
    std::string s;
    for (int i = 0; i < FOrdinates; ++i) {
        const double v = FCoordinates[i].AsDouble();
        // AsString would write the word NaN, which is no valid point text, so a partly empty point
        // is refused.
        if (std::isnan(v)) Fail(txt::NullNotAllowed);
        if (i) s += ' ';
        s += FCoordinates[i].AsString();
    }
    return s;
}

void TPgGisBasePoint::CreateFromText(const std::string& Value, const std::string& Command) {
    // The command must be in place before the text is read, as CheckStringFormat compares the
    // keyword with it.
    FCommand = Command;
    SetAsString(Value);
    SetIsNull(false);
    RestoreKind();
}

// Surplus texts are ignored, and ordinates without a text keep their value. The null and empty
// flags of the point are not updated here.
void TPgGisBasePoint::SetOrdinates(const std::vector<std::string>& Texts) {
    for (size_t i = 0; i < Texts.size() && i < size_t(FOrdinates); ++i)
        FCoordinates[i].SetAsString(Texts[i]);
}

// Works from the right: the part after the last blank is the last ordinate, and the rest is read
// with Count - 1. "1 2 3" splits into "3" and "1 2", and SplitTokens then takes the pair apart, so
// X and Y may also be separated by a comma.
void TPgGisBasePoint::ReadOrdinates(const std::string& Text, int Count) {
    if (Count == 2) {
        const std::vector<std::string> tokens = SplitTokens(Text);
        if (tokens.size() != 2) Fail(txt::InvalidCommand, FCommand);
        FCoordinates[0].SetAsString(tokens[0]);
        FCoordinates[1].SetAsString(tokens[1]);
        return;
    }
    const size_t blank = Text.rfind(' ');
    const std::string before = blank == std::string::npos ? Text : Text.substr(0, blank);
    const std::string last = blank == std::string::npos ? std::string() : Text.substr(blank + 1);
    // The leading ordinates are stored before the last one, so an error in the last leaves the
    // earlier ones already changed.
    ReadOrdinates(before, Count - 1);
    FCoordinates[Count - 1].SetAsString(last);
}

void TPgGisBasePoint::CheckStringData(const std::string& Value) {
    std::string t = Trim(Value);
    // Bare data such as "(1 2)" comes from SetAsString with its brackets, while the keyword path
    // has already removed them. One pair at most is taken off.
    if (t.size() >= 2 && t.front() == '(' && t.back() == ')')
        t = Trim(std::string_view(t).substr(1, t.size() - 2));
    ReadOrdinates(t, FOrdinates);
}

void TPgGisBasePoint::CheckBinaryFlag(std::string_view Value) {
    TPgGisBaseGeom::CheckBinaryFlag(Value);
    const char digit = Value[2];
    const std::string accepted = AcceptedFlagDigits();
    const std::string refused = RefusedFlagDigits();
    // An empty accepted list means no restriction, whereas the refused digits are checked in any
    // case. The base call has already verified the length, so reading the digit is in range.
    if (!accepted.empty() && accepted.find(digit) == std::string::npos) Fail(txt::InvalidValue, Value);
    if (refused.find(digit) != std::string::npos) Fail(txt::InvalidValue, Value);
}

int TPgGisBasePoint::CheckBinaryData(std::string_view Value, bool RefuseLeftovers) {
    const int len = static_cast<int>(Value.size());
    SetIsEmpty(len == 0);
    // An ordinate takes 16 digits, so a point with two needs 32 and one with three needs 48.
    const int need = FOrdinates * sizePgGisCoordinateBinary;
    const int required = RequiredFlag();
    if (FOrdinates == 2 && FFlag != flPgGisXY) Fail(txt::InvalidValue, Value);
    // A negative RequiredFlag means the class does not insist on one dimension. FFlag has lost its
    // SRID part in CheckBinary by now, so the plain dimension flags are compared.
    if (required >= 0 && FFlag != required) Fail(txt::InvalidType);
    if (len < need) Fail(txt::InvalidValue, Value);
    for (int i = 0; i < FOrdinates; ++i)
        FCoordinates[i].SetAsEWKB(std::string(Value.substr(size_t(i) * 16, 16)));
    if (RefuseLeftovers && len > need) {
        if (FOrdinates == 2) Fail(txt::InvalidValue, Value);
        Fail(txt::InvalidLength, Value);
    }
    // Digits behind this point, which an enclosing structure can continue with when
    // RefuseLeftovers is false.
    return len - need;
}

std::string TPgGisBasePoint::GetBinaryData() const {
    std::string s;
    for (int i = 0; i < FOrdinates; ++i)
        s += FCoordinates[i].IsNull() ? std::string(txt::NaNBinary) : FCoordinates[i].AsEWKB();
    return s;
}

TPgGisBasePoint3D::TPgGisBasePoint3D() {
    FOrdinates = 3;
    FTypes = dtPgGisPointZ;
    FFlag = flPgGisXYZ;
}

TPgGisBasePoint3D::TPgGisBasePoint3D(double X, double Y, double Third, const std::string& Command)
    : TPgGisBasePoint3D() {
    FCommand = Command;
    FCoordinates[0].SetAsDouble(X);
    FCoordinates[1].SetAsDouble(Y);
    FCoordinates[2].SetAsDouble(Third);
    // The delegated constructor has already set FOrdinates to 3, so this call takes the third
    // ordinate into account.
    SetIsNull(false);
}

void TPgGisBasePoint3D::Assign(const TPgGisBaseGeom& Source) {
    // The cast also admits points with four ordinates, as they build on this class. For commands
    // starting with POINT, the flag comparison in TPgGisBaseGeom::Assign turns them away.
    auto* source = dynamic_cast<const TPgGisBasePoint3D*>(&Source);
    if (!source) Fail(txt::InvalidType);
    TPgGisBasePoint::Assign(Source);
    if (FIsNull || FIsEmpty) return;
    FCoordinates[2].SetAsDouble(source->Ordinate(2).AsDouble());
}

TPgGisPoint3D::TPgGisPoint3D(double X, double Y, double Z, const std::string& Command)
    : TPgGisBasePoint3D(X, Y, Z, Command) {
    SetKind(dtPgGisPointZ, flPgGisXYZ);
}

TPgGisPoint3DZ::TPgGisPoint3DZ() {
    FCommand = "POINTZ";
}

TPgGisPoint3DZ::TPgGisPoint3DZ(double X, double Y, double Z, const std::string& Command)
    : TPgGisPoint3D(X, Y, Z, Command) {
    SetKind(dtPgGisPointZ, flPgGisXYZ);
}

TPgGisPoint3DM::TPgGisPoint3DM() {
    // Replaces the Z settings of the base constructor. The measure uses the third slot, the one
    // that holds Z in the other points with three ordinates.
    FTypes = dtPgGisPointM;
    FFlag = flPgGisXYM;
    FCommand = "POINTM";
}

TPgGisPoint3DM::TPgGisPoint3DM(double X, double Y, double M, const std::string& Command) : TPgGisPoint3DM() {
    FCommand = Command;
    FCoordinates[0].SetAsDouble(X);
    FCoordinates[1].SetAsDouble(Y);
    FCoordinates[2].SetAsDouble(M);
    SetIsNull(false);
}

TPgGisBasePoint4D::TPgGisBasePoint4D() {
    FOrdinates = 4;
    FTypes = dtPgGisPointZM;
    FFlag = flPgGisXYZM;
}

TPgGisBasePoint4D::TPgGisBasePoint4D(double X, double Y, double Z, double M, const std::string& Command)
    : TPgGisBasePoint4D() {
    FCommand = Command;
    // The slot order is X, Y, Z, M, so the measure sits at index 3 here but at index 2 in
    // TPgGisPoint3DM.
    for (int i = 0; i < 4; ++i)
        FCoordinates[i].SetAsDouble(i == 0 ? X : i == 1 ? Y : i == 2 ? Z : M);
    SetIsNull(false);
}

void TPgGisBasePoint4D::Assign(const TPgGisBaseGeom& Source) {
    auto* source = dynamic_cast<const TPgGisBasePoint4D*>(&Source);
    if (!source) Fail(txt::InvalidType);
    // Copies the flags and the first three ordinates, each level adding its own, so only the
    // fourth remains to be done here.
    TPgGisBasePoint3D::Assign(Source);
    if (FIsNull || FIsEmpty) return;
    FCoordinates[3].SetAsDouble(source->Ordinate(3).AsDouble());
}

TPgGisPoint4DZM::TPgGisPoint4DZM() {
    FCommand = "POINTZM";
}

TPgGisPoint4DZM::TPgGisPoint4DZM(double X, double Y, double Z, double M, const std::string& Command)
    : TPgGisPoint4D(X, Y, Z, M, Command) {
    SetKind(dtPgGisPointZM, flPgGisXYZM);
}

void TPgGisPoint4DZM::CheckBinaryFlag(std::string_view Value) {
    // Calls the geometry version directly and so bypasses the accepted and refused digits of
    // TPgGisBasePoint. Only 'C' (ZM) and 'E' (ZM with SRID) pass, and other valid digits are
    // reported as a wrong type instead of a bad value.
    TPgGisBaseGeom::CheckBinaryFlag(Value);
    if (Value[2] != 'C' && Value[2] != 'E') Fail(txt::InvalidType);
}

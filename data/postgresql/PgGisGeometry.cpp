// The geometry value object and the factory that tells a geometry's kind
// from its text or binary form and builds the object of that kind.
#include "data/postgresql/PgGis.h"

#include "data/postgresql/PgConverters.h"
#include "data/storage/MemBlob.h"

#include "data/postgresql/detail/PgGisSupport.h"
#include "data/postgresql/detail/PgValueTexts.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

namespace txt = postgresql_detail::pggistext;
using namespace postgresql_detail::pggis;

namespace {

// Bounds-checked look at one character, folded to upper case so keywords match in either case.
// Fail must not return, since the indexing below it relies on the check. A keyword cut short is
// therefore reported as a length error: "POLY" asked for index 4 has only indexes 0 to 3.
char UpperAt(const std::string& Value, size_t Index) {
    if (Index >= Value.size()) Fail(txt::InvalidLength, Value);
    // toupper is undefined for negative values, so a byte above 127 has to pass through unsigned
    // char first.
    return static_cast<char>(std::toupper(static_cast<unsigned char>(Value[Index])));
}

// Builds a point of the given class and has it parse Value itself. Command is the keyword the
// caller picked for that class, because one class can serve several kinds. If parsing throws, the
// unique_ptr frees the half-made point.
template <class T>
std::unique_ptr<TPgGisBaseGeom> PointFromText(const std::string& Value, const char* Command) {
    auto point = std::make_unique<T>();
    point->CreateFromText(Value, Command);
    return point;
}

// Same pattern as PointFromText for the other kinds, whose CreateFromText takes no keyword.
template <class T> std::unique_ptr<TPgGisBaseGeom> CollectionFromText(const std::string& Value) {
    auto collection = std::make_unique<T>();
    collection->CreateFromText(Value);
    return collection;
}

} // namespace

// ---------------------------------------------------------------------------
// The factory
// ---------------------------------------------------------------------------

std::unique_ptr<TPgGisBaseGeom> TPgGisGeometry::CreatGeometry(std::uint16_t Types, std::uint16_t Flag) {
    // Types picks the class, and Flag matters only for the plain point kind. The result is an
    // object with nothing read into it yet; SetAsBinary and Assign fill it afterwards.
    switch (Types) {
    case dtPgGisPoint:
        switch (Flag) {
        case flPgGisXY:
            return std::make_unique<TPgGisPoint2D>();
        case flPgGisXYZ:
            return std::make_unique<TPgGisPoint3D>();
        case flPgGisXYM:
            return std::make_unique<TPgGisPoint3DM>();
        case flPgGisXYZM:
            return std::make_unique<TPgGisPoint4D>();
        // Flags outside the four above land here. For instance, the binary type "01000020" gives
        // dtPgGisPoint with flPgGisSXY and so a TPgGisBasePoint.
        default:
            return std::make_unique<TPgGisBasePoint>();
        }
    case dtPgGisPointZ:
        return std::make_unique<TPgGisPoint3DZ>();
    case dtPgGisPointM:
        return std::make_unique<TPgGisPoint3DM>();
    case dtPgGisPointZM:
        return std::make_unique<TPgGisPoint4DZM>();
    case dtPgGisLine:
        return std::make_unique<TPgGisBaseLine>();
    case dtPgGisLineString:
        return std::make_unique<TPgGisLineString>();
    case dtPgGisCircularString:
        return std::make_unique<TPgGisCircularString>();
    case dtPgGisTriangle:
        return std::make_unique<TPgGisTriangle>();
    case dtPgGisLinearRing:
        return std::make_unique<TPgGisLinearRing>();
    case dtPgGisMultiPoint:
        return std::make_unique<TPgGisMultiPoint>();
    case dtPgGisPolygon:
        return std::make_unique<TPgGisPolygon>();
    case dtPgGisMultiLine:
        return std::make_unique<TPgGisMultiLine>();
    case dtPgGisMultiPolygon:
        return std::make_unique<TPgGisMultiPolygon>();
    case dtPgGisCollection:
        return std::make_unique<TPgGisCollection>();
    case dtPgGisTIN:
        return std::make_unique<TPgGisTIN>();
    case dtPgGisPolyhedralSurface:
        return std::make_unique<TPgGisPolyhedralSurface>();
    case dtPgGisCompoundCurve:
        return std::make_unique<TPgGisCompoundCurve>();
    case dtPgGisMultiCurve:
        return std::make_unique<TPgGisMultiCurve>();
    case dtPgGisCurvePolygon:
        return std::make_unique<TPgGisCurvePolygon>();
    case dtPgGisMultiSurface:
        return std::make_unique<TPgGisMultiSurface>();
    // An unlisted kind is not an error: the caller gets the generic object, so the result is never
    // null. Assigning from a geometry that is still generic relies on this.
    default:
        return std::make_unique<TPgGisBaseGeom>();
    }
}

// Builds the object and reads Value into it in one step. The cases mirror the overload without
// text, so a new kind has to be added to both; left out of one, it would silently become the
// generic object there.
std::unique_ptr<TPgGisBaseGeom> TPgGisGeometry::CreatGeometry(std::uint16_t Types, std::uint16_t Flag,
                                                              const std::string& Value) {
    switch (Types) {
    case dtPgGisPoint:
        switch (Flag) {
        case flPgGisXY:
            return PointFromText<TPgGisPoint2D>(Value, "POINT");
        case flPgGisXYZ:
            return PointFromText<TPgGisPoint3D>(Value, "POINT");
        // CheckStringType never pairs this flag with the plain point, since it reads three bare
        // ordinates as XYZ. The pair can only come from a caller that takes the flag from an
        // existing geometry, as SetValue does.
        case flPgGisXYM:
            return PointFromText<TPgGisPoint3DM>(Value, "POINTM");
        case flPgGisXYZM:
            return PointFromText<TPgGisPoint4D>(Value, "POINT");
        default:
            return PointFromText<TPgGisBasePoint>(Value, "POINT");
        }
    case dtPgGisPointZ:
        return PointFromText<TPgGisPoint3DZ>(Value, "POINTZ");
    case dtPgGisPointM:
        return PointFromText<TPgGisPoint3DM>(Value, "POINTM");
    case dtPgGisPointZM:
        return PointFromText<TPgGisPoint4DZM>(Value, "POINTZM");
    case dtPgGisLine:
        return CollectionFromText<TPgGisBaseLine>(Value);
    case dtPgGisLineString:
        return CollectionFromText<TPgGisLineString>(Value);
    case dtPgGisCircularString:
        return CollectionFromText<TPgGisCircularString>(Value);
    case dtPgGisTriangle:
        return CollectionFromText<TPgGisTriangle>(Value);
    case dtPgGisLinearRing:
        return CollectionFromText<TPgGisLinearRing>(Value);
    case dtPgGisMultiPoint:
        return CollectionFromText<TPgGisMultiPoint>(Value);
    case dtPgGisPolygon:
        return CollectionFromText<TPgGisPolygon>(Value);
    case dtPgGisMultiLine:
        return CollectionFromText<TPgGisMultiLine>(Value);
    case dtPgGisMultiPolygon:
        return CollectionFromText<TPgGisMultiPolygon>(Value);
    case dtPgGisCollection:
        return CollectionFromText<TPgGisCollection>(Value);
    case dtPgGisTIN:
        return CollectionFromText<TPgGisTIN>(Value);
    case dtPgGisPolyhedralSurface:
        return CollectionFromText<TPgGisPolyhedralSurface>(Value);
    case dtPgGisCompoundCurve:
        return CollectionFromText<TPgGisCompoundCurve>(Value);
    case dtPgGisMultiCurve:
        return CollectionFromText<TPgGisMultiCurve>(Value);
    case dtPgGisCurvePolygon:
        return CollectionFromText<TPgGisCurvePolygon>(Value);
    case dtPgGisMultiSurface:
        return CollectionFromText<TPgGisMultiSurface>(Value);
    // Value is dropped here: the generic object comes back without having read the text.
    default:
        return std::make_unique<TPgGisBaseGeom>();
    }
}

// Tells the kind from the few letters that separate the keywords, without checking the full
// spelling. Value has to start with the keyword itself, so SetAsString strips the SRID prefix
// first. Flag stays flPgGisXY unless a plain point shows three or four ordinates.
std::uint16_t TPgGisGeometry::CheckStringType(const std::string& Value, std::uint16_t& Flag) {
    Flag = flPgGisXY;
    if (Value.empty()) Fail(txt::InvalidLength, Value);
    switch (UpperAt(Value, 0)) {
    case 'C':
        switch (UpperAt(Value, 1)) {
        case 'I':
            return dtPgGisCircularString;
        case 'O':
            return dtPgGisCompoundCurve;
        case 'U':
            return dtPgGisCurvePolygon;
        }
        break;
    case 'G':
        return dtPgGisCollection;
    case 'L':
        // LINEARRING and LINESTRING share their first four letters, so index 4 is the first that
        // differs.
        switch (UpperAt(Value, 4)) {
        case 'A':
            return dtPgGisLinearRing;
        case 'S':
            return dtPgGisLineString;
        }
        break;
    case 'M':
        // Index 8 is the first position where all five MULTI keywords differ: MULTILINE has E
        // there, MULTISURFACE F, MULTIPOINT N, MULTICURVE V and MULTIPOLYGON Y. At index 5, point
        // and polygon would still both show P.
        switch (UpperAt(Value, 8)) {
        case 'E':
            return dtPgGisMultiLine;
        case 'F':
            return dtPgGisMultiSurface;
        case 'N':
            return dtPgGisMultiPoint;
        case 'V':
            return dtPgGisMultiCurve;
        case 'Y':
            return dtPgGisMultiPolygon;
        }
        break;
    case 'P':
        switch (UpperAt(Value, 4)) {
        case 'G':
            return dtPgGisPolygon;
        case 'H':
            return dtPgGisPolyhedralSurface;
        case 'T': {
            // The substr cannot throw, because reading index 4 has already proved at least five
            // characters. Trimming lets "POINTZ(1 2 3)" and "POINT Z (1 2 3)" both yield Z as the
            // first character.
            const std::string rest = Trim(std::string_view(Value).substr(5));
            const char c0 =
                rest.empty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
            const char c1 =
                rest.size() < 2 ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(rest[1])));
            // Z has to be looked at together with the next letter, or "POINTZM" would pass for a Z
            // point.
            if (c0 == 'Z') return c1 == 'M' ? dtPgGisPointZM : dtPgGisPointZ;
            if (c0 == 'M') return dtPgGisPointM;
            // The ordinates counted inside the brackets: blanks next to a
            // bracket separate nothing.
            std::string_view inside = rest;
            // With the brackets left on, "( 1 2 )" would split into four tokens and pass for an
            // XYZM point.
            if (inside.size() >= 2 && inside.front() == '(' && inside.back() == ')')
                inside = inside.substr(1, inside.size() - 2);
            const size_t tokens = SplitTokens(Trim(inside)).size();
            // "(1 2 3)" gives three tokens and XYZ. Other counts fall back to XY, including the
            // single token of "POINT EMPTY". A measure without Z cannot be told by counting, so it
            // needs the M keyword.
            Flag = tokens == 3 ? flPgGisXYZ : tokens == 4 ? flPgGisXYZM : flPgGisXY;
            return dtPgGisPoint;
        }
        }
        break;
    case 'T':
        switch (UpperAt(Value, 1)) {
        case 'I':
            return dtPgGisTIN;
        case 'R':
            return dtPgGisTriangle;
        }
        break;
    }
    // The inner switches leave by break when no letter matches, so unknown keywords from every
    // branch end here.
    Fail(txt::InvalidValue, Value);
}

// Value is the eight hex digits of the type word, without the byte order mark. The word is read as
// little-endian: its first two digits hold the kind and digit 6 holds the dimension bits. The
// outputs count only on normal return, as a bad digit 6 fails after Types and Command are set.
void TPgGisGeometry::CheckBinaryTypeFlagCommand(std::string_view Value, std::uint16_t& Types,
                                                std::uint16_t& Flag, std::string& Command) {
    Command.clear();
    if (Value.size() < 8) Fail(txt::InvalidLength, Value);
    struct Kind {
        const char* Digits;
        std::uint16_t Types;
        const char* Command;
    };
    // Digits are compared as text, so hex letters must be upper case. Codes not listed, such as
    // "0D", are refused, and so is a big-endian word, which starts with "00".
    static const Kind kinds[] = {
        {"01", dtPgGisPoint, "POINT"},
        {"02", dtPgGisLineString, "LINESTRING"},
        {"03", dtPgGisPolygon, "POLYGON"},
        {"04", dtPgGisMultiPoint, "MULTIPOINT"},
        {"05", dtPgGisMultiLine, "MULTILINESTRING"},
        {"06", dtPgGisMultiPolygon, "MULTIPOLYGON"},
        {"07", dtPgGisCollection, "GEOMETRYCOLLECTION"},
        {"08", dtPgGisCircularString, "CIRCULARSTRING"},
        {"09", dtPgGisCompoundCurve, "COMPOUNDCURVE"},
        {"0A", dtPgGisCurvePolygon, "CURVEPOLYGON"},
        {"0B", dtPgGisMultiCurve, "MULTICURVE"},
        {"0C", dtPgGisMultiSurface, "MULTISURFACE"},
        {"0F", dtPgGisPolyhedralSurface, "POLYHEDRALSURFACE"},
        {"10", dtPgGisTIN, "TIN"},
        {"11", dtPgGisTriangle, "TRIANGLE"},
    };
    const Kind* kind = nullptr;
    for (const Kind& k : kinds)
        if (Value.substr(0, 2) == k.Digits) kind = &k;
    if (!kind) Fail(txt::InvalidValue, Value);
    Types = kind->Types;
    Command = kind->Command;
    const char digit = Value[6];
    // Only points have separate kinds per dimension; the others keep their kind and differ in Flag
    // alone. For "01000080" digit 6 is 8, giving dtPgGisPointZ, flPgGisXYZ and "POINTZ".
    if (Types == dtPgGisPoint) {
        if (digit == '4' || digit == '6') Types = dtPgGisPointM;
        if (digit == '8' || digit == 'A') Types = dtPgGisPointZ;
        if (digit == 'C' || digit == 'E') Types = dtPgGisPointZM;
    }
    // The digit is a sum of bits: 2 for an SRID, 4 for M, 8 for Z. So E is 8 + 4 + 2. The SRID bit
    // changes Flag but not Command, which is why the cases pair up with equal suffixes.
    switch (digit) {
    case '0':
        Flag = flPgGisXY;
        break;
    case '2':
        Flag = flPgGisSXY;
        break;
    case '4':
        Flag = flPgGisXYM;
        Command += "M";
        break;
    case '6':
        Flag = flPgGisSXYM;
        Command += "M";
        break;
    case '8':
        Flag = flPgGisXYZ;
        Command += "Z";
        break;
    case 'A':
        Flag = flPgGisSXYZ;
        Command += "Z";
        break;
    case 'C':
        Flag = flPgGisXYZM;
        Command += "ZM";
        break;
    case 'E':
        Flag = flPgGisSXYZM;
        Command += "ZM";
        break;
    default:
        Fail(txt::InvalidValue, Value);
    }
}

// ---------------------------------------------------------------------------
// TPgGisGeometry
// ---------------------------------------------------------------------------

TPgGisGeometry::TPgGisGeometry() : FGeom(std::make_unique<TPgGisBaseGeom>()) {}

// Delegating first means the object counts as constructed before parsing starts, so its destructor
// still runs if SetAsString throws.
TPgGisGeometry::TPgGisGeometry(const std::string& Value) : TPgGisGeometry() {
    SetAsString(Value);
}

TPgGisGeometry::~TPgGisGeometry() = default;

// Puts back the generic object rather than a null pointer, because the other methods call through
// FGeom without checking it.
void TPgGisGeometry::Clear() {
    FGeom = std::make_unique<TPgGisBaseGeom>();
}

// Accepts hex or keyword text and always replaces the held object, whatever its kind. A leading 0
// marks hex, since no keyword starts with a digit. The kind is worked out before Clear, so
// unrecognised input leaves the old geometry in place.
void TPgGisGeometry::SetAsString(const std::string& Value) {
    std::uint16_t types = 0, flag = 0;
    if (Value.size() > 1 && Value[0] == '0') {
        std::string command;
        CheckBinaryTypeFlagCommand(Sub(Value, 2, 8), types, flag, command);
    } else {
        types = CheckStringType(TPgGisBaseGeom::DeleteStringSRID(Value), flag);
    }
    // A kind told but not read leaves the generic value behind.
    Clear();
    // The whole Value is handed over, SRID prefix or byte order mark included; the shortened
    // copies served only to find the kind.
    FGeom = CreatGeometry(types, flag, Value);
}

// Value is hex digits, not raw bytes. The kind is read from it only while the held object is still
// generic; otherwise the existing object does the reading and keeps its class. Call Clear first
// when the new data may be of another kind.
void TPgGisGeometry::SetAsBinary(const std::string& Value) {
    if (FGeom->Types() == dtPgGis) {
        std::uint16_t types = 0, flag = 0;
        std::string command;
        CheckBinaryTypeFlagCommand(Sub(Value, 2, 8), types, flag, command);
        FGeom = CreatGeometry(types, flag);
    }
    FGeom->SetAsBinary(Value);
}

void TPgGisGeometry::Assign(const TPgSharedObject& Source) {
    auto* source = dynamic_cast<const TPgGisGeometry*>(&Source);
    if (!source) throw Exception(postgresql_detail::pgvaluetext::CannotConvertType);
    // Without this exit, a generic geometry assigned to itself would replace its object and then
    // copy from the fresh one.
    if (source == this) return;
    // Takes over the source's kind only when this geometry has none yet; an object with a kind
    // stays and does the copying itself.
    if (FGeom->Types() == dtPgGis) FGeom = CreatGeometry(source->FGeom->Types(), source->FGeom->Flag());
    FGeom->Assign(*source->FGeom);
}

// Copies by way of text: the value is written out and parsed again into a new object. A null value
// is refused before anything changes.
void TPgGisGeometry::SetValue(const TPgGisBaseGeom& Value) {
    if (Value.IsNull()) Fail(txt::NullNotAllowed);
    const std::uint16_t types = Value.Types();
    const std::uint16_t flag = Value.Flag();
    // Kind, flag and text are all taken before Clear, because Value may be the very object FGeom
    // owns, which Clear destroys.
    const std::string text = Value.AsString();
    Clear();
    FGeom = CreatGeometry(types, flag, text);
}

// ---------------------------------------------------------------------------
// Parameter and key values as geometries
// ---------------------------------------------------------------------------

void TPgBufferConverter::VarToPgGis(const Variant& Value, TPgGisGeometry*& PgGis, bool& NeedFree) {
    // Both outputs are set first, so after an exception the caller sees a null pointer and nothing
    // to free. NeedFree tells ownership: false means PgGis is borrowed from the variant, true
    // means the caller must free it.
    PgGis = nullptr;
    NeedFree = false;
    std::string text;
    if (Value.VType() == varUnknown) {
        auto* object = Value.AsObject();
        if (auto* geometry = dynamic_cast<TPgGisGeometry*>(object)) {
            PgGis = geometry;
            return;
        }
        auto* blob = dynamic_cast<TBlob*>(object);
        // A null object pointer also ends here, as dynamic_cast turns null into null.
        if (!blob) throw Exception(postgresql_detail::pgvaluetext::CannotConvertType);
        text = blob->IsUnicode() ? Utf16ToUtf8(blob->AsWideString()) : Cp1252ToUtf8(blob->AsAnsiString());
    } else if (VarIsStr(Value)) {
        text = Value.AsString();
    } else {
        throw Exception(postgresql_detail::pgvaluetext::CannotConvertType);
    }
    auto* made = new TPgGisGeometry;
    // Frees the new geometry if parsing throws. PgGis is assigned only afterwards, so the caller
    // never receives a pointer to a freed object.
    platform::ScopeFail drop([&] { made->Free(); });
    made->SetAsString(text);
    PgGis = made;
    NeedFree = true;
}

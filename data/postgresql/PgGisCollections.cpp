// Geometry collections: lines, rings, triangles, polygons, the multi kinds,
// curves, surfaces and the general collection, with their items' closure and
// continuity rules and their parts of both exchange forms.
#include "data/postgresql/PgGis.h"

#include "data/postgresql/detail/PgGisSupport.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

#include <algorithm>

namespace txt = postgresql_detail::pggistext;
using namespace postgresql_detail::pggis;

namespace {

// Points in lines are stored as one of four classes, by dimension.
std::unique_ptr<TPgGisBaseGeom> NewLinePoint(std::uint16_t Flag) {
    // A flag other than the three listed falls to the default, so plain XY and anything unknown
    // give a two-dimensional point. The function never returns null.
    switch (Flag) {
    case flPgGisXYZ:
        return std::make_unique<TPgGisPoint3DZ>();
    case flPgGisXYM:
        return std::make_unique<TPgGisPoint3DM>();
    case flPgGisXYZM:
        return std::make_unique<TPgGisPoint4DZM>();
    default:
        return std::make_unique<TPgGisPoint2D>();
    }
}

// For text that names its own kind, such as "CIRCULARSTRING(0 0,1 1,2 0)": the item works out
// keyword and dimensions itself. The overload below is for text whose keyword has been left out,
// where the parent has to supply them.
template <class T> std::unique_ptr<TPgGisBaseGeom> FromText(const std::string& Value) {
    auto item = std::make_unique<T>();
    item->CreateFromText(Value);
    return item;
}

template <class T>
std::unique_ptr<TPgGisBaseGeom> FromText(const std::string& Value, std::uint16_t Flag,
                                         const std::string& Command, std::uint16_t Types) {
    auto item = std::make_unique<T>();
    item->CreateFromText(Value, Flag, Command, Types);
    return item;
}

// The cast to unsigned char is needed because std::toupper is undefined for negative values, which
// a plain char can hold for bytes above 127.
char Upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// The cast is made on the address, so an item that is not a line gives null and the module's own
// error, not std::bad_cast. Compound curves call it for this type check alone before they compare
// end points.
const TPgGisBaseLine& AsLine(const TPgGisBaseGeom& Item) {
    auto* line = dynamic_cast<const TPgGisBaseLine*>(&Item);
    if (!line) Fail(txt::InvalidType);
    return *line;
}

// The first and last point of a line piece of a compound curve.
const TPgGisBaseGeom& FirstOf(const TPgGisBaseGeom& Piece) {
    // A piece without points fails here with an index error, so the continuity checks never
    // compare against a missing point.
    return AsLine(Piece).FirstPoint();
}
const TPgGisBaseGeom& LastOf(const TPgGisBaseGeom& Piece) {
    return AsLine(Piece).LastPoint();
}

} // namespace

// ---------------------------------------------------------------------------
// TPgGisBaseCollection
// ---------------------------------------------------------------------------

TPgGisBaseCollection::TPgGisBaseCollection() {
    // These are the values of the general collection. Derived constructors run after this one and
    // overwrite both.
    FTypes = dtPgGisCollection;
    FCommand = "GEOMETRYCOLLECTION";
}

TPgGisBaseCollection::~TPgGisBaseCollection() = default;

// Growing adds null slots that the caller must fill before anything writes the collection out;
// shrinking destroys the items past the end. Going down to zero turns the value into EMPTY, not
// NULL. When the size already matches nothing happens, so SetCount(0) on a collection without
// items leaves its null and empty marks as they were.
void TPgGisBaseCollection::SetCount(unsigned Value) {
    if (Value == FGeoms.size()) return;
    FGeoms.resize(Value);
    if (Value == 0) {
        FIsNull = false;
        FIsEmpty = true;
    }
}

// The collection keeps ownership, and the pointer dies when that slot is replaced or removed. It
// is null for a slot that SetCount made and nobody has filled yet.
TPgGisBaseGeom* TPgGisBaseCollection::GetGeom(unsigned Index) const {
    if (Index >= FGeoms.size()) Fail(txt::IndexOutOfRange);
    return FGeoms[Index].get();
}

// This is where a kind states which items it takes: an override returns a blank object of the
// class matching the item, or fails. StoreItem and GeneralInsert both depend on it, so a kind that
// does not override it can hold nothing.
std::unique_ptr<TPgGisBaseGeom> TPgGisBaseCollection::NewItemFor(const TPgGisBaseGeom&) const {
    Fail(txt::InvalidType);
}

// The counterpart of NewItemFor for reading binary, where there is no item yet and the class has
// to come from the digits ahead or be fixed by the kind.
std::unique_ptr<TPgGisBaseGeom> TPgGisBaseCollection::NewBinaryItem(std::string_view) const {
    Fail(txt::InvalidType);
}

// All items share the dimensions of their collection. An XYZ item in an XY collection is refused,
// even though its first two ordinates would fit.
void TPgGisBaseCollection::CheckBaseSetGeom(unsigned Index, const TPgGisBaseGeom& Item) const {
    if (Item.Flag() != FFlag) Fail(txt::InvalidType);
    if (Index >= FGeoms.size()) Fail(txt::IndexOutOfRange);
}

// The new copy is complete before the slot changes, so a failure in the check, the creation or the
// assignment leaves the old item in place. It also lets Item be the very object held in that slot,
// since the old one is destroyed last. The caller keeps its own Item.
void TPgGisBaseCollection::StoreItem(unsigned Index, const TPgGisBaseGeom& Item) {
    CheckBaseSetGeom(Index, Item);
    std::unique_ptr<TPgGisBaseGeom> copy = NewItemFor(Item);
    copy->Assign(Item);
    FGeoms[Index] = std::move(copy);
}

// Kinds with closure or continuity rules replace this method and end in StoreItem, which applies
// no such rules. Calling StoreItem directly therefore skips them.
void TPgGisBaseCollection::SetGeom(unsigned Index, const TPgGisBaseGeom& Item) {
    StoreItem(Index, Item);
}

// The slot is made first so that SetGeom sees the final index and count, which the closure and
// continuity rules look at. The null and empty marks are not touched; readers and Assign set those
// themselves.
void TPgGisBaseCollection::AddData(const TPgGisBaseGeom& Item) {
    if (Item.Flag() != FFlag) Fail(txt::InvalidType);
    FGeoms.emplace_back();
    // A refused item leaves no unfilled slot behind.
    platform::ScopeFail drop([&] { FGeoms.pop_back(); });
    SetGeom(GetCount() - 1, Item);
}

// For edits by a caller, as opposed to reading: one added item makes a null or empty collection a
// real value. The marks change only after AddData has succeeded.
void TPgGisBaseCollection::GeneralAdd(const TPgGisBaseGeom& Item) {
    AddData(Item);
    FIsNull = false;
    FIsEmpty = false;
}

void TPgGisBaseCollection::Add(const TPgGisBaseGeom& Item) {
    GeneralAdd(Item);
}

// Removing the last item leaves an EMPTY value, as SetCount(0) does, not a NULL one.
void TPgGisBaseCollection::GeneralDelete(unsigned Index) {
    if (Index >= FGeoms.size()) Fail(txt::IndexOutOfRange);
    FGeoms.erase(FGeoms.begin() + Index);
    if (FGeoms.empty()) {
        FIsNull = false;
        FIsEmpty = true;
    }
}

void TPgGisBaseCollection::Delete(unsigned Index) {
    GeneralDelete(Index);
}

// The item goes in front of the one at Index. An Index equal to the count is refused, so
// appending, or filling an empty collection, has to go through Add. SetGeom is not involved, so
// kinds with neighbour rules must check them before calling this.
void TPgGisBaseCollection::GeneralInsert(unsigned Index, const TPgGisBaseGeom& Item) {
    if (Item.Flag() != FFlag) Fail(txt::InvalidType);
    if (Index >= FGeoms.size()) Fail(txt::IndexOutOfRange);
    // The copy is made first, so a refused item leaves the items as they were.
    std::unique_ptr<TPgGisBaseGeom> copy = NewItemFor(Item);
    copy->Assign(Item);
    FGeoms.insert(FGeoms.begin() + Index, std::move(copy));
    FIsNull = false;
}

void TPgGisBaseCollection::Insert(unsigned Index, const TPgGisBaseGeom& Item) {
    GeneralInsert(Index, Item);
}

void TPgGisBaseCollection::Assign(const TPgGisBaseGeom& Source) {
    auto* source = dynamic_cast<const TPgGisBaseCollection*>(&Source);
    if (!source) Fail(txt::InvalidType);
    TPgGisBaseGeom::Assign(Source);
    if (FIsNull) return;
    SetCount(0);
    // Unfilled slots of the source are skipped, so the copy can have fewer slots than the source.
    // Each item is copied through AddData, which means the kind's own SetGeom rules run on every
    // one.
    for (const auto& item : source->FGeoms)
        if (item) AddData(*item);
    // SetCount(0) may have marked this object empty and AddData does not undo that, so the marks
    // are taken from the source again at the end.
    FIsNull = source->FIsNull;
    FIsEmpty = source->FIsEmpty;
}

// Equality is strict: type, dimensions, SRID and null state must match before any ordinate is
// compared. Ordinates are compared as doubles without tolerance, so 0.1 + 0.2 does not close a
// ring that began at 0.3, and a NaN equals nothing, itself included.
bool TPgGisBaseCollection::IsPointsEquals(const TPgGisBaseGeom& A, const TPgGisBaseGeom& B) {
    auto* a = dynamic_cast<const TPgGisBasePoint*>(&A);
    auto* b = dynamic_cast<const TPgGisBasePoint*>(&B);
    if (!a || !b) return false;
    if (a->Flag() != b->Flag() || a->Types() != b->Types() ||
        a->SRID().AsCardinal() != b->SRID().AsCardinal() || a->IsNull() != b->IsNull())
        return false;
    int ordinates = 2;
    if (a->Flag() == flPgGisXYZ || a->Flag() == flPgGisXYM) ordinates = 3;
    if (a->Flag() == flPgGisXYZM) ordinates = 4;
    // Limits the loop to ordinates both points really hold, whatever their flags promise.
    ordinates = std::min({ordinates, a->OrdinateCount(), b->OrdinateCount()});
    for (int i = 0; i < ordinates; ++i)
        if (!(a->Ordinate(i).AsDouble() == b->Ordinate(i).AsDouble())) return false;
    return true;
}

// Cuts text into items at the commas outside brackets. Without KeepOuter, "(0 0,1 1),(2 2,3 3)"
// gives "0 0,1 1" and "2 2,3 3", with one comma counted between them. Items that start with a
// keyword need KeepOuter, or "POINT(1 2)" would come out as "POINT1 2".
void TPgGisBaseCollection::SplitStringToSLGeom(const std::string& Text, std::vector<std::string>& List,
                                               bool KeepOuter) {
    int depth = 0;
    int commas = 0;
    std::string item;
    for (char c : Text) {
        // With no item begun, spaces are dropped and a comma counts as a separator. After a
        // closing bracket the item has just been cleared, so this is where the comma between two
        // bracketed items gets counted.
        if (item.empty() && (c == ',' || c == ' ')) {
            if (c == ',') ++commas;
            continue;
        }
        // An item without brackets ("POINT EMPTY") ends at its comma.
        if (depth == 0 && c == ',') {
            List.push_back(Trim(item));
            item.clear();
            ++commas;
            continue;
        }
        // The depth is tested before it goes up here and after it goes down for ")", so in both
        // cases zero means the outermost pair, the one KeepOuter decides about. Inner brackets are
        // kept either way.
        if (c == '(') {
            if (depth != 0 || KeepOuter) item += c;
            ++depth;
        } else if (c == ')') {
            --depth;
            if (depth != 0 || KeepOuter) item += c;
            if (depth == 0 && !item.empty()) {
                List.push_back(Trim(item));
                item.clear();
            }
        } else {
            item += c;
        }
    }
    // Catches a last item without brackets, such as "POINT EMPTY". Text inside a bracket that was
    // never closed is not added.
    if (depth == 0 && !Trim(item).empty()) List.push_back(Trim(item));
    // There must be one item more than commas. "(1 1)," and "(),(1 1)" each give one item for one
    // comma, "(1 1)(2 2)" gives two for none, and empty text gives none at all, so all four are
    // refused.
    if (List.size() != size_t(commas) + 1) Fail(txt::InvalidCommas);
}

// By default an item is written with its keyword. Kinds whose items are all of one class leave the
// keyword out, and their InitData supplies it again on reading.
std::string TPgGisBaseCollection::GetItemText(const TPgGisBaseGeom& Item) const {
    return Item.AsString();
}

// A null value gives an empty string. Otherwise every slot must be filled, since items are
// dereferenced without a test.
std::string TPgGisBaseCollection::GetDataAsString() const {
    std::string s;
    if (FIsNull) return s;
    for (const auto& item : FGeoms) {
        if (!s.empty()) s += ',';
        s += GetItemText(*item);
    }
    return s;
}

void TPgGisBaseCollection::InitData(const std::string&, unsigned) {
    Fail(txt::NotSupported);
}

// FReading tells the SetGeom of rings and triangles to store points exactly as they come. The
// scope exit clears it even when the text is refused, so a failed read does not leave later edits
// in reading mode.
void TPgGisBaseCollection::SetAsString(const std::string& Value) {
    SetCount(0);
    FReading = true;
    platform::ScopeExit done([&] { FReading = false; });
    TPgGisBaseGeom::SetAsString(Value);
}

void TPgGisBaseCollection::CheckStringDataLike(const std::string& Value) {
    std::vector<std::string> items;
    SplitStringToSLGeom(Trim(Value), items, KeepOuter());
    if (items.empty()) Fail(txt::InvalidValue, Value);
    // InitData is given the position because the first item is special: it may set the dimensions,
    // and it has no predecessor to connect to.
    for (size_t i = 0; i < items.size(); ++i)
        InitData(items[i], static_cast<unsigned>(i));
}

void TPgGisBaseCollection::CheckStringData(const std::string& Value) {
    CheckStringDataLike(Value);
}

void TPgGisBaseCollection::AddReadItem(const TPgGisBaseGeom& Item, unsigned Index) {
    // The first item read decides the dimensions of a collection that had
    // none of its own.
    if (Index == 0 && FFlag == flPgGisXY) FFlag = Item.Flag();
    // Later items have to agree with the first. If item 0 turned an XY collection into XYZ, a
    // following XY item fails the flag test in AddData.
    AddData(Item);
}

// Text of one character or none is not parsed at all. Text that opens with a bracket gets the
// kind's keyword, so "(1 1,2 2)" on a line string is read as "LINESTRING(1 1,2 2)". A leading "0"
// marks the binary form in hex digits, which has no keyword to check.
void TPgGisBaseCollection::CreateFromText(const std::string& Value) {
    std::string text = Value;
    if (text.size() > 1) {
        if (text[0] == '(') text = FCommand + text;
        if (text[0] != '0') {
            CheckStringCommand(text);
            CheckStringFlag(text);
        }
        SetAsString(text);
    }
    // Having no items is ambiguous: it stays EMPTY if the text said so, and otherwise the value is
    // NULL.
    if (FGeoms.empty() && !FIsEmpty) FIsNull = true;
}

// Used for nested text, where the parent knows the kind. The three fields are set before parsing
// because InitData reads them, for example to tell an M from a Z when a point has three numbers.
void TPgGisBaseCollection::CreateFromText(const std::string& Value, std::uint16_t Flag,
                                          const std::string& Command, std::uint16_t Types) {
    FFlag = Flag;
    FTypes = Types;
    FCommand = Command;
    SetAsString(Value);
    if (FGeoms.empty() && !FIsEmpty) FIsNull = true;
}

// --- binary form -----------------------------------------------------------------

void TPgGisBaseCollection::SetAsBinary(const std::string& Value) {
    SetCount(0);
    CheckBinary(Value, true, true);
    // Worked out after CheckBinary because the header is longer when there is an SRID. A value
    // that ends with its header, before any count, is taken as null.
    const size_t header = sizePgGisEmptyBinary + (FSRID.AsCardinal() != 0 ? sizePgGisSRIDBinary : 0);
    FIsNull = Value.size() <= header;
}

// Returns the number of digits not consumed. Parents rely on that to find where the next item
// begins, so a nested read passes false for RefuseLeftovers.
int TPgGisBaseCollection::CheckBinary(std::string_view Value, bool RefuseLeftovers, bool WithCount) {
    SetCount(0);
    FReading = true;
    platform::ScopeExit done([&] { FReading = false; });
    // A form that fails part-way keeps the items read, not the slots its
    // count made for the others.
    platform::ScopeFail unfilled(
        [&] { FGeoms.erase(std::remove(FGeoms.begin(), FGeoms.end(), nullptr), FGeoms.end()); });
    const int left = TPgGisBaseGeom::CheckBinary(Value, RefuseLeftovers, WithCount);
    FIsEmpty = FGeoms.empty();
    return left;
}

void TPgGisBaseCollection::CheckBinaryCount(std::string_view Value) {
    if (Value.size() < sizePgGisCountBinary) Fail(txt::InvalidLength, Value);
    // The count is little-endian: "05000000" is five. If "03000000" is followed by 20 digits, at
    // most 20 / 8 = 2 items could fit and the value is refused.
    const std::uint32_t count = ReadLE32(Value.substr(0, sizePgGisCountBinary));
    // Every item takes at least eight digits: a count the rest cannot hold
    // is refused before any room is made for it.
    if (count > (Value.size() - sizePgGisCountBinary) / 8)
        Fail(txt::InvalidLength, Value.substr(0, sizePgGisCountBinary));
    // Makes null slots that CheckBinaryData then fills one by one, using GetCount as its loop
    // limit. The count therefore has to be read before the data.
    SetCount(count);
}

std::string TPgGisBaseCollection::GetBinaryCount() const {
    return WriteLE32(GetCount());
}

// Each item is written in full with a header of its own. Lines and polygons replace this, because
// their points and rings are stored bare.
std::string TPgGisBaseCollection::GetBinaryData() const {
    std::string s;
    for (const auto& item : FGeoms)
        s += item->AsBinary();
    return s;
}

int TPgGisBaseCollection::CheckBinaryData(std::string_view Value, bool RefuseLeftovers) {
    size_t pos = 0;
    for (unsigned i = 0; i < GetCount(); ++i) {
        std::string_view rest = Sub(Value, pos);
        // The class is chosen by looking ahead; nothing is consumed, and CheckBinary then reads
        // the same digits from the start.
        std::unique_ptr<TPgGisBaseGeom> item = NewBinaryItem(rest);
        const int left = item->CheckBinary(rest, false, false);
        // The rest is always a tail of Value, so the digits left over are the same for both. With
        // 100 digits, an item starting at 40 and 20 left over, the next item starts at 80.
        pos = Value.size() - static_cast<size_t>(left);
        // StoreItem refuses a flag that differs from the collection's, so the flag has to be set
        // before SetGeom.
        SetFlagOf(*item, FFlag);
        item->SetIsNull(false);
        SetGeom(i, *item);
    }
    const int left = static_cast<int>(Value.size() - std::min(pos, Value.size()));
    if (RefuseLeftovers && left > 0) Fail(txt::InvalidLength, Sub(Value, pos));
    return left;
}

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

TPgGisBaseLine::TPgGisBaseLine() {
    // A bare line has no keyword. The concrete lines set theirs, while the linear ring keeps it
    // empty.
    FTypes = dtPgGisLine;
    FCommand.clear();
}

// The class follows the point's type code, which has separate values for Z, M and ZM. StoreItem
// has compared the flag already.
std::unique_ptr<TPgGisBaseGeom> TPgGisBaseLine::NewItemFor(const TPgGisBaseGeom& Item) const {
    switch (Item.Types()) {
    case dtPgGisPoint:
        return std::make_unique<TPgGisPoint2D>();
    case dtPgGisPointZ:
        return std::make_unique<TPgGisPoint3DZ>();
    case dtPgGisPointM:
        return std::make_unique<TPgGisPoint3DM>();
    case dtPgGisPointZM:
        return std::make_unique<TPgGisPoint4DZM>();
    default:
        Fail(txt::InvalidType);
    }
}

// Fails for a line without points and for an unfilled first slot, so callers never receive a
// dangling reference. The point still belongs to the line.
TPgGisBaseGeom& TPgGisBaseLine::FirstPoint() const {
    if (FGeoms.empty() || !FGeoms.front()) Fail(txt::IndexOutOfRange);
    return *FGeoms.front();
}

TPgGisBaseGeom& TPgGisBaseLine::LastPoint() const {
    if (FGeoms.empty() || !FGeoms.back()) Fail(txt::IndexOutOfRange);
    return *FGeoms.back();
}

// Vertices are written as bare numbers, "1 2,3 4", without keyword or brackets.
std::string TPgGisBaseLine::GetItemText(const TPgGisBaseGeom& Item) const {
    return Item.GetDataAsString();
}

// The dimensions come from how many numbers there are. Two give XY and four give XYZM, but three
// are ambiguous: "1 2 3" is a point with M only if the line is already XYM, and with Z otherwise.
// One number, or five, is refused.
void TPgGisBaseLine::InitData(const std::string& Value, unsigned Index) {
    const std::vector<std::string> tokens = SplitTokens(Trim(Value));
    std::unique_ptr<TPgGisBasePoint> point;
    if (tokens.size() == 2)
        point = std::make_unique<TPgGisPoint2D>();
    else if (tokens.size() == 3 && FFlag == flPgGisXYM)
        point = std::make_unique<TPgGisPoint3DM>();
    else if (tokens.size() == 3)
        point = std::make_unique<TPgGisPoint3DZ>();
    else if (tokens.size() == 4)
        point = std::make_unique<TPgGisPoint4DZM>();
    else
        Fail(txt::InvalidCommand, FCommand);
    point->SetOrdinates(tokens);
    point->SetIsNull(false);
    AddReadItem(*point, Index);
}

void TPgGisBaseLine::CheckLineData(const std::string& Value) {
    std::string t = Trim(Value);
    // Drops the first and last characters, so "(1 1,2 2)" becomes "1 1,2 2". The length test is
    // for a lone "(", where size() - 2 would wrap round to a huge number.
    if (!t.empty() && t[0] == '(') t = Trim(std::string_view(t).substr(1, t.size() >= 2 ? t.size() - 2 : 0));
    const std::vector<std::string> vertices = SplitCommas(t);
    if (vertices.empty()) Fail(txt::InvalidValue, Value);
    // Whatever follows, a line that holds points is a value.
    platform::ScopeExit held([&] {
        if (!FGeoms.empty()) {
            FIsNull = false;
            FIsEmpty = false;
        }
    });
    for (size_t i = 0; i < vertices.size(); ++i)
        InitData(vertices[i], static_cast<unsigned>(i));
    // The hook for rules on the whole line, such as closure or the number of points. It has to run
    // after the last vertex, because those rules need both ends.
    AfterRead();
}

void TPgGisBaseLine::CheckStringData(const std::string& Value) {
    CheckLineData(Value);
}

int TPgGisBaseLine::CheckBinaryData(std::string_view Value, bool RefuseLeftovers) {
    // An ordinate is an eight-byte double, or 16 hex digits, so a point takes 32 digits for XY, 48
    // for XYZ or XYM and 64 for XYZM.
    const size_t size = FFlag == flPgGisXY ? 32 : FFlag == flPgGisXYZM ? 64 : 48;
    for (unsigned i = 0; i < GetCount(); ++i) {
        std::unique_ptr<TPgGisBaseGeom> point = NewLinePoint(FFlag);
        SetFlagOf(*point, FFlag);
        point->CheckBinaryData(Sub(Value, size * i), false);
        point->SetIsNull(false);
        SetGeom(i, *point);
    }
    // Three XY points in 100 digits use 96 and leave 4. Points have no headers of their own, so
    // the amount used follows from the count alone.
    const size_t used = std::min(Value.size(), size * GetCount());
    const int left = static_cast<int>(Value.size() - used);
    if (RefuseLeftovers && left > 0) Fail(txt::InvalidLength, Value.substr(used));
    AfterRead();
    return left;
}

// Only the ordinates are written, to match the fixed-size steps CheckBinaryData takes.
std::string TPgGisBaseLine::GetBinaryData() const {
    std::string s;
    for (const auto& point : FGeoms)
        s += point->GetBinaryData();
    return s;
}

TPgGisLineString::TPgGisLineString() {
    FTypes = dtPgGisLineString;
    FCommand = "LINESTRING";
}

TPgGisCircularString::TPgGisCircularString() {
    FTypes = dtPgGisCircularString;
    FCommand = "CIRCULARSTRING";
}

void TPgGisCircularString::AfterRead() {
    // Accepts 3, 5, 7 and so on: the first arc takes three points, and each further arc shares its
    // start with the one before and adds two. None and one are refused as well.
    if (GetCount() % 2 == 0 || GetCount() == 1) Fail(txt::OddPoints);
}

// One point more or less would make the number even, so the three edits are refused. Replacing a
// point through SetGeom stays possible.
void TPgGisCircularString::Add(const TPgGisBaseGeom&) {
    Fail(txt::NotSupported);
}
void TPgGisCircularString::Delete(unsigned) {
    Fail(txt::NotSupported);
}
void TPgGisCircularString::Insert(unsigned, const TPgGisBaseGeom&) {
    Fail(txt::NotSupported);
}

// --- triangle --------------------------------------------------------------------

TPgGisTriangle::TPgGisTriangle() {
    FTypes = dtPgGisTriangle;
    FCommand = "TRIANGLE";
}

// The points of a triangle sit in two pairs of brackets. The base call returns the data with the
// inner pair still on, and that pair is checked and removed here so the line code sees plain
// vertices. A lone "(" fails the test of the last character, so size() - 2 cannot wrap.
std::string TPgGisTriangle::CheckStringFormat(const std::string& Value) {
    const std::string data = TPgGisBaseLine::CheckStringFormat(Value);
    if (data.empty()) Fail(txt::InvalidValue, Value);
    const std::string t = Trim(data);
    if (t.empty() || t.front() != '(' || t.back() != ')') Fail(txt::InvalidBrackets);
    return t.substr(1, t.size() - 2);
}

// Puts back the ring brackets that CheckStringFormat removes.
std::string TPgGisTriangle::GetDataAsString() const {
    return "(" + TPgGisBaseLine::GetDataAsString() + ")";
}

std::string TPgGisTriangle::GetAsBinary() const {
    std::string s = GetBinaryStart() + GetBinaryType() + GetBinaryFlag() + GetBinarySRID();
    // "01000000" is a little-endian 1, the ring count, and the point count comes after it. A null
    // or empty triangle has no ring, so its point count of zero stands in the ring count's place,
    // which is the case CheckBinaryData handles first.
    if (!FIsNull && !FIsEmpty) s += "01000000";
    return s + GetBinaryCount() + GetBinaryData();
}

int TPgGisTriangle::CheckBinaryData(std::string_view Value, bool RefuseLeftovers) {
    // The header's count is the ring count; the one ring's point count
    // follows it.
    if (GetCount() == 0) {
        if (RefuseLeftovers && !Value.empty()) Fail(txt::InvalidLength, Value);
        return static_cast<int>(Value.size());
    }
    // Replaces the ring count held so far with the number of points, so one slot becomes four for
    // a proper triangle. The line reader then loops over that new count.
    CheckBinaryCount(Value);
    return TPgGisBaseLine::CheckBinaryData(Sub(Value, sizePgGisCountBinary), RefuseLeftovers);
}

void TPgGisTriangle::AfterRead() {
    // An empty triangle is valid. Any other must have exactly four points, the fourth repeating
    // the first.
    if (GetCount() == 0) return;
    if (GetCount() < 4 || GetCount() > 4) Fail(txt::IndexOutOfRange);
    if (!IsPointsEquals(*FGeoms[0], *FGeoms[3])) Fail(txt::NotClosed);
}

void TPgGisTriangle::SetGeom(unsigned Index, const TPgGisBaseGeom& Item) {
    // While reading, points are stored as they come. Copying the first into the last at that stage
    // would hide an unclosed triangle from AfterRead.
    if (FReading || FIsNull || (Index != 0 && Index != 3)) {
        StoreItem(Index, Item);
        return;
    }
    // Points 0 and 3 are the same corner, so changing either one writes both and the triangle
    // stays closed.
    StoreItem(0, Item);
    if (GetCount() >= 3) StoreItem(3, Item);
}

void TPgGisTriangle::Add(const TPgGisBaseGeom&) {
    Fail(txt::NotSupported);
}
void TPgGisTriangle::Delete(unsigned) {
    Fail(txt::NotSupported);
}
void TPgGisTriangle::Insert(unsigned, const TPgGisBaseGeom&) {
    Fail(txt::NotSupported);
}

// --- linear ring -------------------------------------------------------------------

TPgGisLinearRing::TPgGisLinearRing() {
    FTypes = dtPgGisLinearRing;
    FCommand.clear();
}

// A ring has no keyword and no header in text, so it goes straight to the vertices and skips the
// base class's parsing. The null mark is cleared only once the ring has proved closed.
void TPgGisLinearRing::SetAsString(const std::string& Value) {
    FReading = true;
    platform::ScopeExit done([&] { FReading = false; });
    CheckStringData(Value);
    FIsNull = false;
}

void TPgGisLinearRing::CreateFromText(const std::string& Value) {
    if (!Trim(Value).empty()) SetAsString(Value);
}

// Blank text leaves the ring without points and does not fail, since the closure check runs only
// when there is something to read.
void TPgGisLinearRing::CreateFromText(const std::string& Value, std::uint16_t Flag,
                                      const std::string& Command, std::uint16_t Types) {
    FFlag = Flag;
    FCommand = Command;
    FTypes = Types;
    if (!Trim(Value).empty()) SetAsString(Value);
}

// Needs at least one point, and the first must equal the last in every ordinate, as well as in
// type and SRID.
void TPgGisLinearRing::AfterRead() {
    if (FGeoms.empty()) Fail(txt::IndexOutOfRange);
    if (!IsPointsEquals(FirstPoint(), LastPoint())) Fail(txt::NotClosed);
}

int TPgGisLinearRing::CheckBinaryData(std::string_view Value, bool RefuseLeftovers) {
    // A polygon calls this method directly and not through CheckBinary, so the reading mark has to
    // be set here. Without it SetGeom would overwrite the first point while the ring is being
    // filled.
    FReading = true;
    platform::ScopeExit done([&] { FReading = false; });
    return TPgGisBaseLine::CheckBinaryData(Value, RefuseLeftovers);
}

void TPgGisLinearRing::SetGeom(unsigned Index, const TPgGisBaseGeom& Item) {
    if (FReading || FIsNull) {
        StoreItem(Index, Item);
        return;
    }
    if (Index >= GetCount()) Fail(txt::IndexOutOfRange);
    if (Index != 0 && Index != GetCount() - 1) {
        StoreItem(Index, Item);
        return;
    }
    // Both ends are written so the ring stays closed. Assign also lands here as it appends:
    // copying A B C A gives [A], then [B B], [C B C] and at last [A B C A]. It comes out right
    // only because the source ring ends with its first point.
    StoreItem(0, Item);
    StoreItem(GetCount() - 1, Item);
}

// A point added at the end would open the ring.
void TPgGisLinearRing::Add(const TPgGisBaseGeom&) {
    Fail(txt::NotSupported);
}

// Neither end may go, since the other would then have nothing to match. In a ring of four points
// only 1 and 2 can be deleted.
void TPgGisLinearRing::Delete(unsigned Index) {
    if (Index == 0 || Index + 1 == GetCount()) Fail(txt::FirstLastElement);
    GeneralDelete(Index);
}

// The same two positions are barred here, so in a ring of four a new point can go only before
// point 1 or 2. Both ends stay untouched, and no closure check is needed afterwards.
void TPgGisLinearRing::Insert(unsigned Index, const TPgGisBaseGeom& Item) {
    if (Index == 0 || Index + 1 == GetCount()) Fail(txt::FirstLastElement);
    GeneralInsert(Index, Item);
}

// --- multi point -------------------------------------------------------------------

TPgGisMultiPoint::TPgGisMultiPoint() {
    FTypes = dtPgGisMultiPoint;
    FCommand = "MULTIPOINT";
}

// Each point gets brackets but no keyword: "(1 2),(3 4)".
std::string TPgGisMultiPoint::GetItemText(const TPgGisBaseGeom& Item) const {
    return "(" + Item.GetDataAsString() + ")";
}

void TPgGisMultiPoint::CheckStringData(const std::string& Value) {
    // The server's own extended text lists the points without brackets.
    if (Value.find('(') == std::string::npos) {
        CheckLineData(Value);
        return;
    }
    CheckStringDataLike(Value);
}

// Unlike the points of a line, each one here has its own header, so it is read with CheckBinary
// and the position comes from what that leaves, not from a fixed size.
int TPgGisMultiPoint::CheckBinaryData(std::string_view Value, bool RefuseLeftovers) {
    size_t pos = 0;
    for (unsigned i = 0; i < GetCount(); ++i) {
        std::unique_ptr<TPgGisBaseGeom> point = NewLinePoint(FFlag);
        const int left = point->CheckBinary(Sub(Value, pos), false, false);
        pos = Value.size() - static_cast<size_t>(left);
        point->SetIsNull(false);
        SetGeom(i, *point);
    }
    const int left = static_cast<int>(Value.size() - std::min(pos, Value.size()));
    if (RefuseLeftovers && left > 0) Fail(txt::InvalidLength, Sub(Value, pos));
    return left;
}

// Returns to the general form with a header for each item, because the line form would write bare
// ordinates that the reader above could not follow.
std::string TPgGisMultiPoint::GetBinaryData() const {
    return TPgGisBaseCollection::GetBinaryData();
}

// ---------------------------------------------------------------------------
// Polygons and the multi kinds
// ---------------------------------------------------------------------------

TPgGisPolygon::TPgGisPolygon() {
    FTypes = dtPgGisPolygon;
    FCommand = "POLYGON";
}

// Only true rings are accepted. A closed line string is refused, because its type code is
// different.
std::unique_ptr<TPgGisBaseGeom> TPgGisPolygon::NewItemFor(const TPgGisBaseGeom& Item) const {
    if (Item.Types() != dtPgGisLinearRing) Fail(txt::InvalidType);
    return std::make_unique<TPgGisLinearRing>();
}

std::string TPgGisPolygon::GetItemText(const TPgGisBaseGeom& Item) const {
    return "(" + Item.GetDataAsString() + ")";
}

// The polygon's flag goes to the ring so that three numbers are read as M in an XYM polygon.
// AddReadItem may then pass the first ring's dimensions back up to the polygon.
void TPgGisPolygon::InitData(const std::string& Value, unsigned Index) {
    auto ring = FromText<TPgGisLinearRing>(Value, FFlag, std::string(), dtPgGisLinearRing);
    AddReadItem(*ring, Index);
}

void TPgGisPolygon::CreateFromText(const std::string& Value, std::uint16_t Flag, const std::string& Command,
                                   std::uint16_t Types) {
    TPgGisBaseCollection::CreateFromText(Value, Flag, Command, Types);
    // Parsing can change the command. If it ended up other than the parent asked for, the nested
    // text was not of the expected kind.
    if (FCommand != Command) Fail(txt::InvalidCommand, Command);
}

int TPgGisPolygon::CheckBinaryData(std::string_view Value, bool RefuseLeftovers) {
    size_t pos = 0;
    for (unsigned i = 0; i < GetCount(); ++i) {
        auto ring = std::make_unique<TPgGisLinearRing>();
        std::string_view rest = Sub(Value, pos);
        // Rings have no header, only a point count and the points. The count makes the slots and
        // the flag decides how many digits a point takes, so both must be in place before the data
        // is read.
        ring->CheckBinaryCount(rest);
        SetFlagOf(*ring, FFlag);
        std::string_view points = Sub(rest, sizePgGisCountBinary);
        const int left = ring->CheckBinaryData(points, false);
        // Moves past the count and the digits used. An XY ring of four points takes 8 + 4 * 32 =
        // 136 digits.
        pos += sizePgGisCountBinary + (points.size() - static_cast<size_t>(left));
        ring->SetIsNull(false);
        SetGeom(i, *ring);
    }
    const int left = static_cast<int>(Value.size() - std::min(pos, Value.size()));
    if (RefuseLeftovers && left > 0) Fail(txt::InvalidLength, Sub(Value, pos));
    return left;
}

std::string TPgGisPolygon::GetBinaryData() const {
    std::string s;
    for (const auto& ring : FGeoms)
        s += ring->GetBinaryCount() + ring->GetBinaryData();
    return s;
}

template <class TItem>
TPgGisItemCollection<TItem>::TPgGisItemCollection(std::uint16_t Types, const char* Command,
                                                  std::uint16_t ItemTypes, const char* ItemCommand)
    : FItemTypes(ItemTypes), FItemCommand(ItemCommand) {
    FTypes = Types;
    FCommand = Command;
}

template <class TItem>
std::unique_ptr<TPgGisBaseGeom> TPgGisItemCollection<TItem>::NewItemFor(const TPgGisBaseGeom& Item) const {
    if (Item.Types() != FItemTypes) Fail(txt::InvalidType);
    return std::make_unique<TItem>();
}

// All items are of one class, so the digits ahead are not looked at; the item's own CheckBinary
// reads its header.
template <class TItem>
std::unique_ptr<TPgGisBaseGeom> TPgGisItemCollection<TItem>::NewBinaryItem(std::string_view) const {
    return std::make_unique<TItem>();
}

template <class TItem>
std::string TPgGisItemCollection<TItem>::GetItemText(const TPgGisBaseGeom& Item) const {
    return "(" + Item.GetDataAsString() + ")";
}

// Item text arrives without a keyword, so type and keyword come from the values given to the
// constructor.
template <class TItem> void TPgGisItemCollection<TItem>::InitData(const std::string& Value, unsigned Index) {
    auto item = FromText<TItem>(Value, FFlag, FItemCommand, FItemTypes);
    AddReadItem(*item, Index);
}

// The member templates are defined only in this source file, so other files link against these
// instantiations. A new item class needs a line here, below the definitions, or its members will
// be missing at link time.
template class TPgGisItemCollection<TPgGisLineString>;
template class TPgGisItemCollection<TPgGisPolygon>;
template class TPgGisItemCollection<TPgGisTriangle>;

TPgGisMultiLine::TPgGisMultiLine()
    : TPgGisItemCollection(dtPgGisMultiLine, "MULTILINESTRING", dtPgGisLineString, "LINESTRING") {}

TPgGisMultiPolygon::TPgGisMultiPolygon()
    : TPgGisItemCollection(dtPgGisMultiPolygon, "MULTIPOLYGON", dtPgGisPolygon, "POLYGON") {}

TPgGisPolyhedralSurface::TPgGisPolyhedralSurface()
    : TPgGisItemCollection(dtPgGisPolyhedralSurface, "POLYHEDRALSURFACE", dtPgGisPolygon, "POLYGON") {}

TPgGisTIN::TPgGisTIN() : TPgGisItemCollection(dtPgGisTIN, "TIN", dtPgGisTriangle, "TRIANGLE") {}

// Takes off one more pair of brackets, so "(0 0,0 1,1 1,0 0)" becomes "0 0,0 1,1 1,0 0". Text
// shorter than two characters becomes empty and does not underflow the length.
void TPgGisTIN::InitData(const std::string& Value, unsigned Index) {
    const std::string inner = Value.size() >= 2 ? Value.substr(1, Value.size() - 2) : std::string();
    TPgGisItemCollection::InitData(inner, Index);
}

// ---------------------------------------------------------------------------
// Curves and surfaces
// ---------------------------------------------------------------------------

namespace {

// A curve item of a compound curve, multi curve or curve polygon text.
std::unique_ptr<TPgGisBaseGeom> CurveFromText(const std::string& Item, std::uint16_t Flag, bool Compound) {
    if (Item.empty()) Fail(txt::InvalidLength, Item);
    const char c0 = Upper(Item[0]);
    // Text without a keyword is a line string. Only M has to be added to the keyword, because "(1
    // 2 3,4 5 6)" would otherwise be read as Z; the other dimensions follow from how many numbers
    // there are.
    if (c0 == '(')
        return FromText<TPgGisLineString>((Flag == flPgGisXYM ? "LINESTRINGM" : "LINESTRING") + Item);
    if (Compound) {
        if (c0 == 'C') return FromText<TPgGisCircularString>(Item);
        if (c0 == 'L') {
            if (Item.size() <= 4) Fail(txt::InvalidLength, Item);
            // "LINEARRING" and "LINESTRING" first differ at their fifth letter. The length test
            // before it keeps that letter within the text.
            const char c4 = Upper(Item[4]);
            if (c4 == 'A') return FromText<TPgGisLinearRing>(Item);
            if (c4 == 'S') return FromText<TPgGisLineString>(Item);
        }
        Fail(txt::InvalidValue, Item);
    }
    if (c0 == 'C') {
        if (Item.size() < 2) Fail(txt::InvalidLength, Item);
        // Outside a compound curve both "CIRCULARSTRING" and "COMPOUNDCURVE" can occur, and the
        // second letter tells them apart. Inside one a leading C means a circular string, because
        // compound curves do not nest.
        const char c1 = Upper(Item[1]);
        if (c1 == 'I') return FromText<TPgGisCircularString>(Item);
        if (c1 == 'O') return FromText<TPgGisCompoundCurve>(Item);
        Fail(txt::InvalidValue, Item);
    }
    if (c0 == 'L') return FromText<TPgGisLineString>(Item);
    Fail(txt::InvalidValue, Item);
}

// The class of a nested binary curve by the second digit of its type.
std::unique_ptr<TPgGisBaseGeom> CurveFromBinary(std::string_view Value, bool Compound) {
    if (Value.size() < 4) Fail(txt::InvalidLength, Value);
    // The first two digits are the byte order and the next two the low byte of the type. In
    // "0102000000" the fourth digit is 2, a line string.
    switch (Value[3]) {
    case '2':
        return std::make_unique<TPgGisLineString>();
    case '8':
        return std::make_unique<TPgGisCircularString>();
    case '9':
        // Inside a compound curve a 9 drops through to the failure below.
        if (!Compound) return std::make_unique<TPgGisCompoundCurve>();
        break;
    default:
        break;
    }
    Fail(txt::InvalidValue, Value.substr(0, 4));
}

// Writes the forms CurveFromText reads: line strings without a keyword, the others with it. A
// compound curve comes out as "(0 0,1 1),CIRCULARSTRING(1 1,2 2,3 1)". A kind not allowed in the
// parent is an error, not text that could not be read back.
std::string CurveItemText(const TPgGisBaseGeom& Item, bool Compound) {
    switch (Item.Types()) {
    case dtPgGisLineString:
        return "(" + Item.GetDataAsString() + ")";
    case dtPgGisCircularString:
        return Item.AsString();
    case dtPgGisLinearRing:
        if (Compound) return Item.AsString();
        break;
    case dtPgGisCompoundCurve:
        if (!Compound) return Item.AsString();
        break;
    default:
        break;
    }
    Fail(txt::InvalidType);
}

} // namespace

TPgGisCompoundCurve::TPgGisCompoundCurve() {
    FTypes = dtPgGisCompoundCurve;
    FCommand = "COMPOUNDCURVE";
}

std::unique_ptr<TPgGisBaseGeom> TPgGisCompoundCurve::NewItemFor(const TPgGisBaseGeom& Item) const {
    switch (Item.Types()) {
    case dtPgGisLineString:
        return std::make_unique<TPgGisLineString>();
    case dtPgGisCircularString:
        return std::make_unique<TPgGisCircularString>();
    case dtPgGisLinearRing:
        return std::make_unique<TPgGisLinearRing>();
    default:
        Fail(txt::InvalidType);
    }
}

std::unique_ptr<TPgGisBaseGeom> TPgGisCompoundCurve::NewBinaryItem(std::string_view Value) const {
    return CurveFromBinary(Value, true);
}

std::string TPgGisCompoundCurve::GetItemText(const TPgGisBaseGeom& Item) const {
    return CurveItemText(Item, true);
}

void TPgGisCompoundCurve::InitData(const std::string& Value, unsigned Index) {
    auto piece = CurveFromText(Value, FFlag, true);
    // Pieces are read in order, so the last one stored is the predecessor. A piece must start
    // exactly where it ended, in type and SRID as well as in ordinates.
    if (Index > 0 && !IsPointsEquals(LastOf(*FGeoms.back()), FirstOf(*piece))) Fail(txt::NotContinuous);
    AddReadItem(*piece, Index);
}

void TPgGisCompoundCurve::SetGeom(unsigned Index, const TPgGisBaseGeom& Item) {
    AsLine(Item);
    if (Index >= GetCount()) Fail(txt::IndexOutOfRange);
    const unsigned count = GetCount();
    // A neighbour counts only if it is there and is not the item being stored. During a binary
    // read the later slots are still null, so the check ahead is passed over and the same joint is
    // checked backwards when the next piece arrives.
    auto filled = [&](unsigned i) { return FGeoms[i] && !FGeoms[i]->IsNull() && FGeoms[i].get() != &Item; };
    auto other = [&](unsigned i) { return FGeoms[i] && FGeoms[i].get() != &Item; };
    bool ok = true;
    if (Index == 0 && count >= 2) {
        if (filled(1)) ok = IsPointsEquals(LastOf(Item), FirstOf(*FGeoms[1]));
    } else if (Index + 1 == count && count > 1) {
        if (other(Index - 1)) ok = IsPointsEquals(LastOf(*FGeoms[Index - 1]), FirstOf(Item));
    } else if (Index > 0 && Index + 1 < count) {
        // An inner piece has two joints. Replacing piece 1 of three means its end must meet the
        // start of piece 2 and its start the end of piece 0.
        if (filled(Index + 1)) ok = IsPointsEquals(LastOf(Item), FirstOf(*FGeoms[Index + 1]));
        if (ok && other(Index - 1)) ok = IsPointsEquals(FirstOf(Item), LastOf(*FGeoms[Index - 1]));
    }
    if (!ok) Fail(txt::NotContinuous);
    StoreItem(Index, Item);
}

void TPgGisCompoundCurve::Add(const TPgGisBaseGeom& Item) {
    AsLine(Item);
    if (!FGeoms.empty() && !IsPointsEquals(LastOf(*FGeoms.back()), FirstOf(Item))) Fail(txt::NotContinuous);
    GeneralAdd(Item);
}

// The first and last piece can go freely. An inner one can go only if its neighbours meet without
// it, which holds when it began and ended at one point: from A-B, B-B, B-C the middle piece may be
// removed.
void TPgGisCompoundCurve::Delete(unsigned Index) {
    if (Index >= GetCount()) Fail(txt::IndexOutOfRange);
    if (Index > 0 && Index + 1 < GetCount() &&
        !IsPointsEquals(LastOf(*FGeoms[Index - 1]), FirstOf(*FGeoms[Index + 1])))
        Fail(txt::NotContinuous);
    GeneralDelete(Index);
}

// In front of piece 0 only the new piece's end has to fit. Further on, the two pieces around the
// gap already meet, so a piece put between them has to return to its own starting point.
void TPgGisCompoundCurve::Insert(unsigned Index, const TPgGisBaseGeom& Item) {
    AsLine(Item);
    if (Index >= GetCount()) Fail(txt::IndexOutOfRange);
    if (!IsPointsEquals(LastOf(Item), FirstOf(*FGeoms[Index]))) Fail(txt::NotContinuous);
    if (Index > 0 && !IsPointsEquals(FirstOf(Item), LastOf(*FGeoms[Index - 1]))) Fail(txt::NotContinuous);
    GeneralInsert(Index, Item);
}

TPgGisMultiCurve::TPgGisMultiCurve() {
    FTypes = dtPgGisMultiCurve;
    FCommand = "MULTICURVE";
}

// Takes whole compound curves but no linear rings, the reverse of what a compound curve takes.
std::unique_ptr<TPgGisBaseGeom> TPgGisMultiCurve::NewItemFor(const TPgGisBaseGeom& Item) const {
    switch (Item.Types()) {
    case dtPgGisLineString:
        return std::make_unique<TPgGisLineString>();
    case dtPgGisCircularString:
        return std::make_unique<TPgGisCircularString>();
    case dtPgGisCompoundCurve:
        return std::make_unique<TPgGisCompoundCurve>();
    default:
        Fail(txt::InvalidType);
    }
}

std::unique_ptr<TPgGisBaseGeom> TPgGisMultiCurve::NewBinaryItem(std::string_view Value) const {
    return CurveFromBinary(Value, false);
}

std::string TPgGisMultiCurve::GetItemText(const TPgGisBaseGeom& Item) const {
    return CurveItemText(Item, false);
}

void TPgGisMultiCurve::InitData(const std::string& Value, unsigned Index) {
    auto curve = CurveFromText(Value, FFlag, false);
    AddReadItem(*curve, Index);
}

TPgGisCurvePolygon::TPgGisCurvePolygon() {
    FTypes = dtPgGisCurvePolygon;
    FCommand = "CURVEPOLYGON";
}

std::unique_ptr<TPgGisBaseGeom> TPgGisCurvePolygon::NewItemFor(const TPgGisBaseGeom& Item) const {
    switch (Item.Types()) {
    case dtPgGisLineString:
        return std::make_unique<TPgGisLineString>();
    case dtPgGisCircularString:
        return std::make_unique<TPgGisCircularString>();
    case dtPgGisCompoundCurve:
        return std::make_unique<TPgGisCompoundCurve>();
    default:
        Fail(txt::InvalidType);
    }
}

std::unique_ptr<TPgGisBaseGeom> TPgGisCurvePolygon::NewBinaryItem(std::string_view Value) const {
    return CurveFromBinary(Value, false);
}

std::string TPgGisCurvePolygon::GetItemText(const TPgGisBaseGeom& Item) const {
    return CurveItemText(Item, false);
}

// A compound curve is closed when its last piece ends where its first piece starts; whether the
// pieces connect in between is that class's own rule. An empty compound curve is simply not
// closed, while a line without points fails in FirstOf.
bool TPgGisCurvePolygon::IsClosedLine(const TPgGisBaseGeom& Item) {
    if (Item.Types() == dtPgGisLineString || Item.Types() == dtPgGisCircularString)
        return IsPointsEquals(FirstOf(Item), LastOf(Item));
    if (Item.Types() == dtPgGisCompoundCurve) {
        auto& curve = static_cast<const TPgGisCompoundCurve&>(Item);
        if (curve.GetCount() == 0 || !curve.GetGeom(0)) return false;
        return IsPointsEquals(FirstOf(*curve.GetGeom(0)), LastOf(*curve.GetGeom(curve.GetCount() - 1)));
    }
    return false;
}

void TPgGisCurvePolygon::InitData(const std::string& Value, unsigned Index) {
    auto ring = CurveFromText(Value, FFlag, false);
    if (!IsClosedLine(*ring)) Fail(txt::NotClosed);
    AddReadItem(*ring, Index);
}

// An open curve is refused here, not repaired by copying an end point as a linear ring does. The
// base binary reader stores through SetGeom too, so binary rings meet the same check.
void TPgGisCurvePolygon::SetGeom(unsigned Index, const TPgGisBaseGeom& Item) {
    if (!IsClosedLine(Item)) Fail(txt::NotClosed);
    StoreItem(Index, Item);
}

void TPgGisCurvePolygon::Add(const TPgGisBaseGeom& Item) {
    if (!IsClosedLine(Item)) Fail(txt::NotClosed);
    GeneralAdd(Item);
}

void TPgGisCurvePolygon::Insert(unsigned Index, const TPgGisBaseGeom& Item) {
    if (!IsClosedLine(Item)) Fail(txt::NotClosed);
    GeneralInsert(Index, Item);
}

TPgGisMultiSurface::TPgGisMultiSurface() {
    FTypes = dtPgGisMultiSurface;
    FCommand = "MULTISURFACE";
}

std::unique_ptr<TPgGisBaseGeom> TPgGisMultiSurface::NewItemFor(const TPgGisBaseGeom& Item) const {
    if (Item.Types() == dtPgGisPolygon) return std::make_unique<TPgGisPolygon>();
    if (Item.Types() == dtPgGisCurvePolygon) return std::make_unique<TPgGisCurvePolygon>();
    Fail(txt::InvalidType);
}

std::unique_ptr<TPgGisBaseGeom> TPgGisMultiSurface::NewBinaryItem(std::string_view Value) const {
    if (Value.size() < 4) Fail(txt::InvalidLength, Value);
    // The same digit as for curves: polygons have type 3, and curve polygons type 10, written
    // "0A".
    if (Value[3] == '3') return std::make_unique<TPgGisPolygon>();
    if (Value[3] == 'A') return std::make_unique<TPgGisCurvePolygon>();
    Fail(txt::InvalidValue, Value.substr(0, 4));
}

// Plain polygons lose their keyword and curve polygons keep it, which is how InitData tells the
// two apart.
std::string TPgGisMultiSurface::GetItemText(const TPgGisBaseGeom& Item) const {
    if (Item.Types() == dtPgGisPolygon) return "(" + Item.GetDataAsString() + ")";
    if (Item.Types() == dtPgGisCurvePolygon) return Item.AsString();
    Fail(txt::InvalidType);
}

void TPgGisMultiSurface::InitData(const std::string& Value, unsigned Index) {
    if (Value.empty()) Fail(txt::InvalidLength, Value);
    std::unique_ptr<TPgGisBaseGeom> surface;
    const char c0 = Upper(Value[0]);
    // As with line strings, the M must be in the keyword, or three numbers would be read as X, Y
    // and Z.
    if (c0 == '(')
        surface = FromText<TPgGisPolygon>((FFlag == flPgGisXYM ? "POLYGONM" : "POLYGON") + Value);
    else if (c0 == 'C')
        surface = FromText<TPgGisCurvePolygon>(Value);
    else if (c0 == 'P')
        surface = FromText<TPgGisPolygon>(Value);
    else
        Fail(txt::InvalidValue, Value);
    AddReadItem(*surface, Index);
}

// ---------------------------------------------------------------------------
// TPgGisCollection
// ---------------------------------------------------------------------------

TPgGisCollection::TPgGisCollection() = default;

// Any kind the factory can make is accepted, other collections included, so the only limit left is
// the shared flag.
std::unique_ptr<TPgGisBaseGeom> TPgGisCollection::NewItemFor(const TPgGisBaseGeom& Item) const {
    return TPgGisGeometry::CreatGeometry(Item.Types(), Item.Flag());
}

std::unique_ptr<TPgGisBaseGeom> TPgGisCollection::NewBinaryItem(std::string_view Value) const {
    std::uint16_t types, flag;
    std::string command;
    // Skips the two digits of the byte order and decodes the next eight, the type with its
    // dimension bits.
    TPgGisGeometry::CheckBinaryTypeFlagCommand(Sub(Value, 2, 8), types, flag, command);
    return TPgGisGeometry::CreatGeometry(types, flag);
}

std::string TPgGisCollection::GetItemText(const TPgGisBaseGeom& Item) const {
    return Item.AsString();
}

void TPgGisCollection::InitData(const std::string& Value, unsigned Index) {
    // An item can itself be a collection, so this method can re-enter itself as deeply as the text
    // is nested. The guard lasts for one level and is released on failure too.
    NestingGuard guard;
    std::uint16_t flag = 0;
    // The SRID prefix is removed only to find the type. The item is then built from the whole
    // text, prefix included.
    const std::uint16_t types = TPgGisGeometry::CheckStringType(DeleteStringSRID(Value), flag);
    std::unique_ptr<TPgGisBaseGeom> item = TPgGisGeometry::CreatGeometry(types, flag, Value);
    AddReadItem(*item, Index);
}

int TPgGisCollection::CheckBinaryData(std::string_view Value, bool RefuseLeftovers) {
    NestingGuard guard;
    return TPgGisBaseCollection::CheckBinaryData(Value, RefuseLeftovers);
}

void TPgGisCollection::Assign(const TPgGisBaseGeom& Source) {
    // Narrower than the base check, which would accept a source of any collection kind.
    if (!dynamic_cast<const TPgGisCollection*>(&Source)) Fail(txt::InvalidType);
    TPgGisBaseCollection::Assign(Source);
}

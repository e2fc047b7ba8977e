// Field descriptors, their list, type classification and structured types.
#include "data/storage/MemDataTypes.h"
#include "data/storage/AnsiText.h"
#include "data/storage/MemObjectType.h"

#include <cstdint>

namespace storage_detail {
void MemDataAssertFailed(const std::string& text, int line) {
    throw EAssertionFailed(text + " (MemData, line " + std::to_string(line) + ")");
}
} // namespace storage_detail

// A null hook means nobody is listening: StartWait and StopWait then do nothing, and
// ApplicationTitle returns an empty string.
void (*StartWaitProc)() = nullptr;
void (*StopWaitProc)() = nullptr;
std::string (*ApplicationTitleProc)() = nullptr;

void StartWait() {
    if (StartWaitProc) StartWaitProc();
}
void StopWait() {
    if (StopWaitProc) StopWaitProc();
}
std::string ApplicationTitle() {
    return ApplicationTitleProc ? ApplicationTitleProc() : std::string();
}
void DataError(const std::string& message) {
    throw Exception(message);
}

double SingleValueDelta = 0;
double DoubleValueDelta = 0;
double DateTimeValueDelta = 1.15e-8;
int MaxArrayItem = 100;
std::string UniqueFieldIndexSeparator = "_";

// Lengths are compared first, so names of different byte length are unequal without any case
// conversion.
bool SameFieldName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    return ::AnsiUpper(a) == ::AnsiUpper(b);
}

// ---------------------------------------------------------------------------

const TDataTypeClass& TDataTypeClass::Base() {
    // Built on the first call and kept until the program ends, so descriptors can hold a plain
    // pointer to it.
    static const TDataTypeClass base;
    return base;
}

// Only the string, wide string and plain byte types depend on length: length 20 takes 23 bytes as
// dtString, 44 as dtWideString and 22 as dtBytes. The other sizes are fixed, and 8-bit integers
// and booleans take two bytes, just like 16-bit integers.
int TDataTypeClass::GetBufferSize(TDataType t, int length) const {
    // Values kept outside the record are held by a pointer-sized slot.
    constexpr int ptr = int(sizeof(void*));
    switch (t) {
    case dtString:
        return length + 3;
    case dtWideString:
        return 2 * length + 4;
    case dtExtString:
    case dtExtWideString:
    case dtExtVarBytes:
        return ptr + 2; // length prefix + heap pointer
    case dtInt8:
    case dtUInt8:
    case dtInt16:
    case dtUInt16:
    case dtBoolean:
        return 2;
    case dtInt32:
    case dtUInt32:
    case dtSingle:
        return 4;
    case dtInt64:
    case dtUInt64:
    case dtFloat:
    case dtCurrency:
    case dtBCD:
    case dtDate:
    case dtTime:
    case dtDateTime:
        return 8;
    case dtExtended:
        return 10;
    case dtFMTBCD:
        return 34;
    case dtSQLTimeStamp:
        return 16;
    case dtSQLTimeStampOffset:
        return 20;
    case dtBytes:
    case dtVarBytes:
        return length + 2;
    case dtGuid:
        return 41;
    default:
        return ptr; // blobs, variants, objects, provider codes: a handle
    }
}

// ---------------------------------------------------------------------------

TFieldDesc::TFieldDesc(const TDataTypeClass* recordSetClass)
    : FRecordSetClass(recordSetClass ? recordSetClass : &TDataTypeClass::Base()) {}

// Gives back the counted reference that SetObjectType took.
TFieldDesc::~TFieldDesc() {
    TSharedObject::Free(FObjectType);
}

// Asks the classifier once per type change and caches the answers, so the flag getters need no
// virtual call. The constructor replaces a null classifier with the base one, so the pointer needs
// no check here.
void TFieldDesc::SetDataType(TDataType value) {
    FDataType = value;
    FIsBlob = FRecordSetClass->IsBlobDataType(value);
    FIsObject = FRecordSetClass->IsObjectDataType(value);
    FIsSharedObject = FRecordSetClass->IsSharedObjectDataType(value);
    FIsComplex = FRecordSetClass->IsComplexDataType(value);
    FHasValueLen = FRecordSetClass->HasValueLen(value);
}

void TFieldDesc::SetObjectType(TObjectType* value) {
    // Setting the same object again must stop here: if this descriptor held the last reference,
    // the release below would destroy the object before AddRef could keep it.
    if (value == FObjectType) return;
    TSharedObject::Free(FObjectType);
    FObjectType = value;
    if (value) value->AddRef();
}

// Offsets, the required flag and the field number are copied too. The object type, parent, actual
// field number and key flag stay as they were in the target.
void TFieldDesc::Assign(const TFieldDesc& source) {
    FName = source.FName;
    FActualName = source.FActualName;
    SetDataType(source.FDataType);
    SetSubDataType(source.FSubDataType);
    FLength = source.FLength;
    FScale = source.FScale;
    FSize = source.FSize;
    FOffset = source.FOffset;
    FDataOffset = source.FDataOffset;
    FRequired = source.FRequired;
    FFieldNo = source.FFieldNo;
    // These replace the flags that SetDataType has just computed with the target's own classifier,
    // so the copy keeps the source's classification even when the two classifiers differ.
    FIsBlob = source.FIsBlob;
    FIsObject = source.FIsObject;
    FIsSharedObject = source.FIsSharedObject;
    FIsComplex = source.FIsComplex;
    FHasValueLen = source.FHasValueLen;
}

void TFieldDescs::IndexOutOfBounds(int index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Compares addresses, not names; a descriptor that is not in the list gives -1.
int TFieldDescs::IndexOf(const TFieldDesc* field) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == field) return int(i);
    return -1;
}

TFieldDesc* TFieldDescs::FindField(const std::string& name) const {
    // Names compare upper-cased. ASCII letters are compared in place; a name
    // with any other character goes through the code page's upper case.
    std::string upper;
    // The upper-cased search name is made at most when first needed and then reused for the
    // remaining fields in both passes.
    auto same = [&](const std::string& s) {
        if (s.size() != name.size()) return false;
        for (size_t i = 0; i < s.size(); ++i) {
            const auto x = static_cast<unsigned char>(s[i]), y = static_cast<unsigned char>(name[i]);
            // One non-ASCII byte on either side sends both whole names to AnsiUpper, whose answer
            // is final.
            if ((x | y) & 0x80) {
                if (upper.empty()) upper = ::AnsiUpper(name);
                return ::AnsiUpper(s) == upper;
            }
            if (x == y) continue;
            // Setting bit 0x20 folds 'A' (0x41) onto 'a' (0x61). It also folds '[' (0x5B) onto '{'
            // (0x7B), hence the check that the result is a letter.
            const unsigned lower = x | 0x20u; // equal but for case: the same letter
            if (lower != (y | 0x20u) || lower < 'a' || lower > 'z') return false;
        }
        return true;
    };
    for (const auto& f : FItems)
        if (f && !f->HasParent() && same(f->Name())) return f.get();
    // Reached only when no top-level name matched. List order decides between a child's name and
    // another field's actual name.
    for (const auto& f : FItems)
        if (f && ((f->HasParent() && same(f->Name())) || same(f->ActualName()))) return f.get();
    return nullptr;
}

TFieldDesc& TFieldDescs::FieldByName(const std::string& name) const {
    TFieldDesc* f = FindField(name);
    if (!f) throw Exception("Field " + name + " not found");
    return *f;
}

// The first match wins. Descriptors start with -1, so searching for -1 finds the first field that
// was never numbered.
TFieldDesc* TFieldDescs::FieldByActualFieldNo(int actualFieldNo) const {
    for (const auto& f : FItems)
        if (f && f->ActualFieldNo() == actualFieldNo) return f.get();
    return nullptr;
}

// ---------------------------------------------------------------------------
// Structured types
// ---------------------------------------------------------------------------

TAttribute::~TAttribute() {
    TSharedObject::Free(FObjectType);
}

void TAttribute::SetObjectType(TObjectType* value) {
    // As in TFieldDesc, the early return keeps the release below from destroying an object that is
    // about to be kept.
    if (value == FObjectType) return;
    TSharedObject::Free(FObjectType);
    FObjectType = value;
    if (value) value->AddRef();
}

// Links both ways, so a chain grows by passing its current last step as prev. A negative index
// marks a step reached by name.
TAttributeChain::TAttributeChain(TAttribute* attribute, TAttributeChain* prev, int index)
    : FAttribute(attribute), FIndex(index), FPrev(prev) {
    if (prev) prev->FNext = this;
}

// Accepts any step of the chain, or null, and deletes the whole chain from its first step. The
// next pointer is read before the step holding it is deleted.
void TAttributeChain::FreeChain(TAttributeChain* step) {
    if (!step) return;
    TAttributeChain* p = step->First();
    while (p) {
        TAttributeChain* next = p->FNext;
        delete p;
        p = next;
    }
}

TAttributeChain* TAttributeChain::First() {
    TAttributeChain* p = this;
    while (p->FPrev)
        p = p->FPrev;
    return p;
}

TAttributeChain* TAttributeChain::Last() {
    TAttributeChain* p = this;
    while (p->FNext)
        p = p->FNext;
    return p;
}

// Starts at this step, not at the first, so call it on the head for the full path. Steps ADDR,
// index 2 and CITY give "ADDR[2].CITY".
std::string TAttributeChain::GetAsString() const {
    std::string s;
    for (const TAttributeChain* p = this; p; p = p->FNext) {
        if (p->FIndex >= 0)
            s += "[" + std::to_string(p->FIndex) + "]";
        else if (s.empty())
            s = p->FAttribute->FName;
        else
            s += "." + p->FAttribute->FName;
    }
    return s;
}

// The list owns the attribute; the returned pointer is only borrowed.
TAttribute* TObjectType::AddAttribute(std::unique_ptr<TAttribute> attr) {
    attr->FOwner = this;
    FAttributes.push_back(std::move(attr));
    return FAttributes.back().get();
}

namespace {
// Takes an optional sign followed by digits only; "" and "-" fail, and out is left untouched on
// failure.
bool ParseIndex(const std::string& s, int& out) {
    if (s.empty()) return false;
    size_t i = 0;
    bool neg = false;
    if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        i = 1;
    }
    if (i >= s.size()) return false;
    long long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        // Checked after each digit, so v cannot overflow however long the text is. The limit
        // applies to the magnitude, so "-2147483648" is refused.
        if (v > 2147483647LL) return false;
    }
    out = int(neg ? -v : v);
    return true;
}
} // namespace

// Returns the last step of a new chain, which the caller must free, or null after freeing the
// steps built so far. "addr[2].city" is upper-cased and becomes three steps: ADDR, ELEMENT with
// index 2, and CITY, which is returned.
TAttributeChain* TObjectType::ParseAttribute(const std::string& name) const {
    std::string rest = ::AnsiUpper(name);
    const TObjectType* current = this;
    TAttributeChain* last = nullptr;
    auto fail = [&]() -> TAttributeChain* {
        TAttributeChain::FreeChain(last);
        return nullptr;
    };
    for (;;) {
        size_t start = rest.find_first_not_of(' ');
        rest = start == std::string::npos ? std::string() : rest.substr(start);
        int index = -1;
        const size_t dot = rest.find('.');
        const size_t bracket = rest.find('[');
        std::string member;
        // Noted before rest is cut. It covers a dot anywhere in the remaining path, so in
        // "ADDR[2].CITY" it is already set for ADDR.
        const bool hadDot = dot != std::string::npos;
        bool more = false;
        if (bracket == 0) {
            const size_t close = rest.find(']');
            if (close == std::string::npos) return fail();
            // Takes the text between the brackets; "[]" yields an empty string and fails.
            if (!ParseIndex(rest.substr(1, close - 1), index)) return fail();
            size_t after = close + 1;
            bool skippedDot = false;
            if (after < rest.size() && rest[after] == '.') {
                ++after;
                skippedDot = true;
            }
            member = "ELEMENT";
            rest = rest.substr(after);
            // A dot after the bracket demands another member, so "[2]." goes on to look up an
            // empty name. "[2]CITY" is accepted without the dot.
            more = skippedDot || !rest.empty();
        } else if (dot != std::string::npos && (bracket == std::string::npos || dot < bracket)) {
            member = rest.substr(0, dot);
            rest = rest.substr(dot + 1);
            more = true;
        } else if (bracket == std::string::npos) {
            member = rest;
            rest.clear();
        } else {
            member = rest.substr(0, bracket);
            rest = rest.substr(bracket);
            more = !rest.empty();
        }
        // Null when the previous attribute has no object type, so the path cannot go deeper.
        if (!current) return fail();
        TAttribute* found = nullptr;
        for (int i = 0; i < current->GetAttributeCount(); ++i)
            if (::AnsiUpper(current->GetAttributes(i)->FName) == member) {
                found = current->GetAttributes(i);
                break;
            }
        if (!found) return fail();
        last = new TAttributeChain(found, last, index);
        // A path with a dot still ahead may only pass through the codes dtObject to dtTable. The
        // new step is already in last, so fail frees it as well.
        if (hadDot && !(found->FDataType >= dtObject && found->FDataType <= dtTable)) return fail();
        current = found->FObjectType;
        if (!more) break;
    }
    return last;
}

TAttribute* TObjectType::FindAttribute(const std::string& name) const {
    TAttributeChain* chain = ParseAttribute(name);
    if (!chain) return nullptr;
    // The attribute must be read before the chain is freed; it belongs to its object type, not to
    // the chain.
    TAttribute* attr = chain->FAttribute;
    TAttributeChain::FreeChain(chain);
    return attr;
}

TAttribute* TObjectType::GetAttribute(const std::string& name) const {
    TAttribute* attr = FindAttribute(name);
    if (!attr) throw Exception("Attribute " + name + " not found");
    return attr;
}

// ParseAttribute hands back the last step, so this rewinds to the first for callers that walk
// forward. The caller frees the chain with FreeChain.
TAttributeChain* TObjectType::GetAttributeChain(const std::string& name) const {
    TAttributeChain* chain = ParseAttribute(name);
    if (!chain) throw Exception("Attribute " + name + " not found");
    return chain->First();
}

TDBObject::~TDBObject() {
    TSharedObject::Free(FObjectType);
}

void TDBObject::SetObjectType(TObjectType* value) {
    // The same early return as in the other two SetObjectType methods, for the same
    // reference-counting reason.
    if (value == FObjectType) return;
    TSharedObject::Free(FObjectType);
    FObjectType = value;
    if (value) value->AddRef();
}

// The base object has no attribute values: any name gives a null buffer marked blank, and the
// 16-bit argument is left unchanged.
void TDBObject::GetAttributeValue(const std::string&, void*& attrBuf, std::uint16_t&, bool& isBlank,
                                  bool& nativeBuffer) {
    attrBuf = nullptr;
    isBlank = true;
    nativeBuffer = true;
}

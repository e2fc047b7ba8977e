// Macros: recognising, scanning and expanding macro references.
#include "data/access/DAMacros.h"

#include "data/access/detail/DAMessages.h"
#include "framework/DBTypes.h"
#include "framework/NumberFormat.h"
#include "framework/Streams.h"
#include "framework/Text.h"

// Finds macro references in SQL text (MacroChar followed by a name), keeps the macros in a list
// and replaces the references by their values. Scan builds the list from a statement, and setting
// a macro's value scans that value too, so macros named inside it join the list. Expand walks the
// text with a parser and inserts values recursively. Changes reach the owner through NotifyOwner,
// which holds them back during an update and then reports once. MacroChar is shared by all lists,
// so changing it affects every later scan and expansion.
char MacroChar = '&';

namespace {

// A macro value may refer to other macros; one that refers back to itself
// would expand forever, so the depth is bounded.
constexpr int MaxMacroDepth = 64;
// The legacy stored form read at most this many bytes of a name or value.
constexpr int LegacyBufferSize = 1000;

// Codes from lxSQLFirst up count as names along with plain identifiers, so a word the parser gives
// a code of its own can still name a macro.
bool IsNameCode(int Code) {
    return Code == lcIdent || Code >= lxSQLFirst;
}

// Reads the name after a macro character. True with the name; false when
// no name follows (Other then holds the token read, or is empty at the end).
bool ReadMacroName(TSQLParser& Parser, std::string& Name, std::string& Other) {
    std::string lexem;
    const int code = Parser.GetNext(lexem);
    Other.clear();
    if (IsNameCode(code)) {
        Name = lexem;
        return true;
    }
    // A name may start with digits if the parser permits it. The parser splits "1a" into a number
    // and an identifier, which are joined again here; for "1+" the "+" is handed back with Back so
    // that the caller still sees it. At the end of the text there is nothing to hand back.
    if (code == lcNumber && Parser.IsNumericMacroNameAllowed()) {
        Name = lexem;
        std::string next;
        const int nextCode = Parser.GetNext(next);
        if (IsNameCode(nextCode))
            Name += next;
        else if (nextCode != lcEnd)
            Parser.Back();
        return true;
    }
    if (code != lcEnd) Other = lexem;
    return false;
}

// The lexem must be the macro character alone, so one inside a longer lexem does not count, and
// the parser can still refuse it by the token code.
bool IsMacroStart(TSQLParser& Parser, int Code, const std::string& Lexem) {
    return Lexem.size() == 1 && Lexem[0] == MacroChar && Parser.IsMacroAllowed(Code);
}

// Removes at most one quote from each end, independently: 'abc' and 'abc without its closing quote
// both give abc, and a lone quote gives an empty string. Quotes inside the text stay.
std::string StripQuotes(std::string Value) {
    Value = Trim(Value);
    if (!Value.empty() && Value.front() == '\'') Value.erase(0, 1);
    if (!Value.empty() && Value.back() == '\'') Value.pop_back();
    return Value;
}

} // namespace

// ---- TMacro -----------------------------------------------------------------

TMacro::TMacro(TCollection* Collection) : TCollectionItem(Collection) {}

TMacros* TMacro::Macros() const {
    return dynamic_cast<TMacros*>(Collection());
}

void TMacro::SetValue(const std::string& Value) {
    if (Value == FValue) return;
    FValue = Value;
    // A macro outside a TMacros list just stores the value. Inside one, ScanValue runs before the
    // notification, so the owner already finds the macros that the new value refers to.
    if (TMacros* macros = Macros()) {
        macros->ScanValue(Value);
        macros->NotifyOwner(this);
    }
}

void TMacro::SetActive(bool Value) {
    if (Value == FActive) return;
    FActive = Value;
    if (TMacros* macros = Macros()) macros->NotifyOwner(this);
}

std::string TMacro::DisplayName() const {
    return FName.empty() ? std::string(ClassName()) : FName;
}

std::string TMacro::AsString() const {
    const std::string value = Trim(FValue);
    if (value.empty()) return value;
    return StripQuotes(value);
}

// The quotes become part of the value and so appear in the expanded statement; AsString takes them
// off again. SetAsInteger and SetAsFloat store bare text instead.
void TMacro::SetAsString(const std::string& Value) {
    SetValue("'" + Value + "'");
}

int TMacro::AsInteger() const {
    return StrToInt(FValue);
}

void TMacro::SetAsInteger(int Value) {
    SetValue(IntToStr(Value));
}

double TMacro::AsFloat() const {
    return StrToFloat(FValue);
}

void TMacro::SetAsFloat(double Value) {
    SetValue(FloatToStr(Value));
}

TDateTime TMacro::AsDateTime() const {
    return StrToDateTime(StripQuotes(FValue));
}

void TMacro::SetAsDateTime(TDateTime Value) {
    SetValue("'" + DateTimeToStr(Value) + "'");
}

void TMacro::Assign(const TPersistent* Source) {
    if (const auto* src = dynamic_cast<const TMacro*>(Source)) {
        src->AssignTo(this);
        return;
    }
    TCollectionItem::Assign(Source);
}

// Goes through the setters, so an assignment notifies the destination's owner and may add macros
// that the copied value names.
void TMacro::AssignTo(TPersistent* Dest) const {
    if (auto* dest = dynamic_cast<TMacro*>(Dest)) {
        dest->SetName(FName);
        dest->SetValue(FValue);
        dest->SetActive(FActive);
        return;
    }
    TCollectionItem::AssignTo(Dest);
}

// ---- TMacros ----------------------------------------------------------------

TMacros::TMacros(TComponent* Owner)
    : TCollection([](TCollection* c) { return new TMacro(c); }), FOwner(Owner),
      FParserClass(&NewSQLParser<TSQLParser>) {}

// With the callback gone and the count raised, a change during destruction can no longer reach the
// owner.
TMacros::~TMacros() {
    OnNotifyOwner = nullptr;
    ++FUpdating;
}

void TMacros::BeginUpdate() {
    ++FUpdating;
    TCollection::BeginUpdate();
}

void TMacros::EndUpdate() {
    // The count drops before NotifyOwner is called, otherwise the notification would only be
    // marked pending again. FInEndUpdate makes Changed ignore calls coming from the base
    // EndUpdate, so a batch gives one notification and an empty batch none. It must be reset on an
    // exception too, or later changes would go unreported.
    if (FUpdating > 0 && --FUpdating == 0) {
        const bool pending = FPendingNotify;
        FPendingNotify = false;
        FInEndUpdate = true;
        try {
            TCollection::EndUpdate();
        } catch (...) {
            FInEndUpdate = false;
            throw;
        }
        FInEndUpdate = false;
        if (pending) NotifyOwner(nullptr);
        return;
    }
    TCollection::EndUpdate();
}

void TMacros::Clear() {
    if (Count() == 0) return;
    BeginUpdate();
    TCollection::Clear();
    EndUpdate();
}

void TMacros::Changed() {
    TCollection::Changed();
    if (FInEndUpdate) return;
    if (FUpdating > 0) {
        FPendingNotify = true;
        return;
    }
    NotifyOwner(nullptr);
}

// A null Item means the list as a whole may have changed. During an update the item is not
// remembered, so a batch always ends with a null one.
void TMacros::NotifyOwner(TMacro* Item) {
    if (FUpdating > 0) {
        FPendingNotify = true;
        return;
    }
    if (OnNotifyOwner) OnNotifyOwner(Item);
}

// ExpandText puts the statement together again from the lexems, so blanks, comments and letter
// case must come through unchanged.
std::unique_ptr<TSQLParser> TMacros::NewParser(const std::string& Text) const {
    std::unique_ptr<TSQLParser> parser = FParserClass(Text);
    parser->SetOmitBlank(false);
    parser->SetOmitComment(false);
    parser->SetUppered(false);
    parser->SetQuotedString(true);
    return parser;
}

std::vector<std::string> TMacros::ScanSQL(const std::string& SQL) const {
    std::vector<std::string> names;
    std::unique_ptr<TSQLParser> parser = NewParser(SQL);
    std::string lexem;
    int code;
    while ((code = parser->GetNext(lexem)) != lcEnd) {
        if (!IsMacroStart(*parser, code, lexem)) continue;
        std::string name, other;
        if (!ReadMacroName(*parser, name, other)) continue;
        // Names differing only in case are one macro, and the spelling met first is kept: "&Tab,
        // &TAB" gives just "Tab".
        bool seen = false;
        for (const std::string& n : names)
            seen = seen || AnsiSameText(n, name);
        if (!seen) names.push_back(name);
    }
    return names;
}

void TMacros::Scan(const std::string& SQL) {
    if (SQL.find(MacroChar) == std::string::npos) {
        Clear();
        return;
    }
    const std::vector<std::string> names = ScanSQL(SQL);
    // This comparison is exact in order and case. An unchanged set of names leaves the items alone
    // and notifies nobody; a change of case alone rebuilds the list, and the looser match below
    // then finds the old value.
    bool same = static_cast<int>(names.size()) == Count();
    for (int i = 0; same && i < Count(); ++i)
        same = Items(i)->Name() == names[size_t(i)];
    if (same) return;

    struct Saved {
        std::string Name, Value;
        bool Active;
    };
    std::vector<Saved> old;
    for (int i = 0; i < Count(); ++i)
        old.push_back({Items(i)->Name(), Items(i)->Value(), Items(i)->Active()});
    // Batches the clearing, adding and setting into one notification. EndUpdate has to run on the
    // exception path as well, or FUpdating would stay above zero and the owner would hear of no
    // further change.
    BeginUpdate();
    try {
        TCollection::Clear();
        for (const std::string& name : names) {
            TMacro* macro = Add();
            macro->SetName(name);
            for (const Saved& s : old)
                if (AnsiSameText(s.Name, name)) {
                    macro->SetValue(s.Value);
                    macro->SetActive(s.Active);
                    break;
                }
        }
    } catch (...) {
        EndUpdate();
        throw;
    }
    EndUpdate();
}

// Only adds missing names, with no value yet, and never removes any, unlike Scan.
void TMacros::ScanValue(const std::string& Value) {
    if (Value.find(MacroChar) == std::string::npos) return;
    for (const std::string& name : ScanSQL(Value))
        if (!FindMacro(name)) {
            TMacro* macro = Add();
            macro->SetName(name);
        }
}

TMacro* TMacros::FindMacro(const std::string& Name) const {
    for (int i = 0; i < Count(); ++i)
        if (AnsiSameText(Items(i)->Name(), Name)) return Items(i);
    return nullptr;
}

TMacro* TMacros::MacroByName(const std::string& Name) const {
    TMacro* macro = FindMacro(Name);
    if (!macro) DatabaseErrorFmt(damsg::SMacroNotFound, {Name}, FOwner);
    return macro;
}

std::string TMacros::GetMacroValue(const TMacro& Macro) const {
    return ValueAt(Macro, 0);
}

// An inactive macro yields an empty string before the depth is looked at. Depths 0 to 63 expand; a
// macro whose value refers to itself raises the exception when depth 64 is reached.
std::string TMacros::ValueAt(const TMacro& Macro, int Depth) const {
    if (!Macro.Active()) return std::string();
    if (Depth >= MaxMacroDepth) throw Exception(Format(damsg::SMacroTooDeep, {Macro.Name()}));
    return ExpandText(Macro.Value(), Depth + 1);
}

void TMacros::Expand(std::string& SQL) const {
    // The result is assigned only after the whole expansion succeeds, so an exception leaves SQL
    // as it was.
    SQL = ExpandText(SQL, 0);
}

std::string TMacros::ExpandText(const std::string& SQL, int Depth) const {
    if (SQL.find(MacroChar) == std::string::npos) return SQL;
    std::string result;
    result.reserve(SQL.size());
    std::unique_ptr<TSQLParser> parser = NewParser(SQL);
    std::string lexem;
    int code;
    while ((code = parser->GetNext(lexem)) != lcEnd) {
        if (!IsMacroStart(*parser, code, lexem)) {
            result += lexem;
            continue;
        }
        std::string name, other;
        // The token read in search of a name is already consumed, so it must be written out too:
        // in "a & b" that is the blank after the character.
        if (!ReadMacroName(*parser, name, other)) {
            result += lexem;
            result += other;
            continue;
        }
        // A reference to no macro, or to one that was never given a value,
        // is kept as written: "&" is also an operator (5&b in PostgreSQL),
        // and dropping the text would change the statement silently.
        const TMacro* macro = FindMacro(name);
        // An inactive macro takes this branch even with an empty value, and ValueAt then makes its
        // reference disappear from the text.
        if (macro && (!macro->Active() || !macro->Value().empty()))
            result += ValueAt(*macro, Depth);
        else
            result += lexem + name;
    }
    return result;
}

void TMacros::AssignValues(const TMacros& Value) {
    for (int i = 0; i < Value.Count(); ++i)
        if (TMacro* macro = FindMacro(Value[i]->Name())) macro->Assign(Value[i]);
}

// Order and letter case of the names count here, although FindMacro ignores case.
bool TMacros::IsEqual(const TMacros& Value) const {
    if (this == &Value) return true;
    if (Count() != Value.Count()) return false;
    for (int i = 0; i < Count(); ++i) {
        const TMacro* a = Items(i);
        const TMacro* b = Value[i];
        if (a->Name() != b->Name() || a->Value() != b->Value() || a->Active() != b->Active()) return false;
    }
    return true;
}

void TMacros::Assign(const TPersistent* Source) {
    if (const auto* src = dynamic_cast<const TMacros*>(Source)) {
        // Assigning a list to itself must stop here, because the Clear below would destroy the
        // source.
        if (src == this) return;
        BeginUpdate();
        try {
            TCollection::Clear();
            for (int i = 0; i < src->Count(); ++i)
                Add()->Assign((*src)[i]);
        } catch (...) {
            EndUpdate();
            throw;
        }
        EndUpdate();
        return;
    }
    TCollection::Assign(Source);
}

// The data holds no count: the list must already contain the macros, and one entry is read for
// each. A name not in the list raises an error through MacroByName. Only data marked 'd' has an
// extra byte to skip and an active flag after each value.
void TMacros::ReadLegacyData(TStream& Stream) {
    std::uint8_t marker = 0;
    Stream.ReadBuffer(&marker, 1);
    const bool withActive = marker == 'd';
    if (withActive) {
        std::uint8_t skipped;
        Stream.ReadBuffer(&skipped, 1);
    }
    auto readText = [&Stream](int Length) {
        // A length above the old buffer size kept only the buffer's worth;
        // the rest is skipped so that the next field is read where it is.
        const int kept = Length > LegacyBufferSize ? LegacyBufferSize : Length;
        std::string text(size_t(kept), '\0');
        if (kept > 0) Stream.ReadBuffer(text.data(), kept);
        if (Length > kept) Stream.Seek(Length - kept, soCurrent);
        return Cp1252ToUtf8(text);
    };
    // Fixed before the loop, since SetValue may add macros to the list and the stream has no
    // entries for those.
    const int count = Count();
    for (int i = 0; i < count; ++i) {
        std::uint8_t nameLen = 0;
        Stream.ReadBuffer(&nameLen, 1);
        const std::string name = readText(nameLen);
        std::uint8_t valueLen[2] = {0, 0};
        Stream.ReadBuffer(valueLen, 2);
        // The length is stored low byte first: bytes 44 and 1 give 300. For a length of 1200,
        // readText keeps 1000 bytes and skips 200.
        const std::string value = readText(valueLen[0] | (valueLen[1] << 8));
        TMacro* macro = MacroByName(name);
        macro->SetValue(value);
        if (withActive) {
            std::uint8_t active = 0;
            Stream.ReadBuffer(&active, 1);
            macro->SetActive(active != 0);
        }
    }
}

// Component mapping rules: field type list, rule checks, the rule text
// parser, and the hand-over to the provider's rules.
#include "data/access/DADataTypeMap.h"

#include "data/access/DADataSet.h"
#include "data/access/DBAccess.h"
#include "data/storage/MemDS.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"

#include <cctype>
#include <cstring>

// ------------------------------------------------------------ field types

void TFieldTypeInfos::Add(TFieldType FieldType, const std::string& Name, bool Length, bool Scale) {
    // Nothing here looks for duplicates. Both lookups scan from the front, so a second entry for
    // the same type or name stays hidden behind the first.
    FItems.push_back({FieldType, Name, Length, Scale});
}

// Index must lie in 0..Count()-1, as erase does not check it. Erasing shifts the later entries, so
// pointers handed out by FindTypeInfo must not be kept across a Delete, an Add or a Clear.
void TFieldTypeInfos::Delete(int Index) {
    FItems.erase(FItems.begin() + Index);
}

const TFieldTypeInfo* TFieldTypeInfos::FindTypeInfo(TFieldType FieldType) const {
    for (const auto& i : FItems)
        if (i.FFieldType == FieldType) return &i;
    return nullptr;
}

const TFieldTypeInfo* TFieldTypeInfos::FindTypeInfo(const std::string& Name) const {
    // The argument is trimmed but the stored names are not, so a name has to be registered without
    // surrounding blanks to be found.
    const std::string key = UpperCase(Trim(Name));
    for (const auto& i : FItems)
        if (UpperCase(i.FName) == key) return &i;
    return nullptr;
}

// The error is returned rather than thrown, so that AddRule can decide between raising it and
// dropping the rule.
std::unique_ptr<EInvalidFieldTypeMapping> TFieldTypeInfos::Check(TFieldType FieldType, std::int32_t Length,
                                                                 std::int32_t Scale) const {
    if (FieldType == ftUnknown)
        return std::make_unique<EInvalidFieldTypeMapping>("Field type is not defined");
    const TFieldTypeInfo* info = FindTypeInfo(FieldType);
    if (!info)
        return std::make_unique<EInvalidFieldTypeMapping>("Unsupported field type: " +
                                                          std::to_string(int(FieldType)));
    // -1 means "not given"; any other value, 0 included, counts as a length. "Integer(10)" is
    // refused here, "String(10)" passes, and "String(10, 2)" gets past this test but fails on the
    // scale below.
    if (Length != -1 && !info->FLength)
        return std::make_unique<EInvalidFieldTypeMapping>("Length can't be specified for the \"" +
                                                          info->FName + "\" field type");
    if (Scale != -1 && !info->FScale)
        return std::make_unique<EInvalidFieldTypeMapping>("Scale can't be specified for the \"" +
                                                          info->FName + "\" field type");
    return nullptr;
}

TFieldTypeInfos& FieldTypeInfos() {
    // Built on the first call, and the language guards that construction against concurrent
    // callers. Later changes through the returned reference are not guarded and affect every rule
    // list in the process.
    static TFieldTypeInfos infos = [] {
        TFieldTypeInfos l;
        l.Add(ftBoolean, "Boolean", false, false);
        l.Add(ftShortint, "Shortint", false, false);
        l.Add(ftByte, "Byte", false, false);
        l.Add(ftSmallint, "Smallint", false, false);
        l.Add(ftWord, "Word", false, false);
        l.Add(ftInteger, "Integer", false, false);
        l.Add(ftLongWord, "LongWord", false, false);
        l.Add(ftLargeint, "Largeint", false, false);
        l.Add(ftFloat, "Float", false, false);
        l.Add(ftExtended, "Extended", false, false);
        l.Add(ftSingle, "Single", false, false);
        l.Add(ftCurrency, "Currency", false, false);
        // The two decimal types are the entries that take both a length and a scale; the text and
        // byte types further down that have a size take a length alone.
        l.Add(ftBCD, "BCD", true, true);
        l.Add(ftFMTBcd, "FMTBCD", true, true);
        l.Add(ftDate, "Date", false, false);
        l.Add(ftTime, "Time", false, false);
        l.Add(ftDateTime, "DateTime", false, false);
        l.Add(ftTimeStamp, "TimeStamp", false, false);
        l.Add(ftString, "String", true, false);
        l.Add(ftWideString, "WideString", true, false);
        l.Add(ftMemo, "Memo", false, false);
        l.Add(ftWideMemo, "WideMemo", false, false);
        l.Add(ftBytes, "Bytes", true, false);
        l.Add(ftVarBytes, "VarBytes", true, false);
        l.Add(ftBlob, "Blob", false, false);
        l.Add(ftGuid, "Guid", false, false);
        return l;
    }();
    return infos;
}

// ------------------------------------------------------------ rules

void TDAMapRule::AssignTo(TMapRule& Dest) const {
    // A destination that is a plain TMapRule gets just what the base class copies. FCollection is
    // left as it is, so the destination stays in its own list.
    TMapRule::AssignTo(Dest);
    if (auto* d = dynamic_cast<TDAMapRule*>(&Dest)) {
        // Written directly instead of through SetFieldType, so that the field type adds no
        // notification of its own before the one below.
        d->FFieldType = FFieldType;
        d->Changed();
    }
}

void TDAMapRule::Changed() {
    // A rule still being built has no list, so its setters stay silent. Once adopted, each setter
    // ends up in the list's DoRulesChanged, which may disconnect or close the owner.
    if (FCollection) FCollection->Update();
}

void TDAMapRules::Adopt(std::unique_ptr<TDAMapRule> Rule) {
    // The back pointer must be set before the move, which leaves Rule empty. The owner is not told
    // here; callers do that once when all their rules are in place.
    Rule->FCollection = this;
    AddItem(std::move(Rule));
}

void TDAMapRules::AddDBTypeRule(std::uint16_t DBType, TFieldType FieldType, bool IgnoreErrors,
                                const std::string& Format) {
    // The short forms fill the gaps with -1, which is "any" for the database bounds and "not
    // given" for the field length and scale. The empty column name makes this a rule by database
    // type.
    AddRule("", DBType, -1, -1, -1, -1, FieldType, -1, -1, IgnoreErrors, Format);
}
void TDAMapRules::AddDBTypeRule(std::uint16_t DBType, TFieldType FieldType, std::int32_t FieldLength,
                                bool IgnoreErrors, const std::string& Format) {
    // The argument's type picks the overload: a third argument of 20 is a field length and lands
    // here, while true is IgnoreErrors and lands in the form above.
    AddRule("", DBType, -1, -1, -1, -1, FieldType, FieldLength, -1, IgnoreErrors, Format);
}
void TDAMapRules::AddDBTypeRule(std::uint16_t DBType, TFieldType FieldType, std::int32_t FieldLength,
                                std::int32_t FieldScale, bool IgnoreErrors, const std::string& Format) {
    AddRule("", DBType, -1, -1, -1, -1, FieldType, FieldLength, FieldScale, IgnoreErrors, Format);
}
void TDAMapRules::AddDBTypeRule(std::uint16_t DBType, std::int32_t DBLengthMin, std::int32_t DBLengthMax,
                                std::int32_t DBScaleMin, std::int32_t DBScaleMax, TFieldType FieldType,
                                std::int32_t FieldLength, std::int32_t FieldScale, bool IgnoreErrors,
                                const std::string& Format) {
    AddRule("", DBType, DBLengthMin, DBLengthMax, DBScaleMin, DBScaleMax, FieldType, FieldLength, FieldScale,
            IgnoreErrors, Format);
}
void TDAMapRules::AddDBTypeRule(std::uint16_t DBType, std::int32_t DBLengthMin, std::int32_t DBLengthMax,
                                TFieldType FieldType, bool IgnoreErrors, const std::string& Format) {
    AddRule("", DBType, DBLengthMin, DBLengthMax, -1, -1, FieldType, -1, -1, IgnoreErrors, Format);
}
void TDAMapRules::AddDBTypeRule(std::uint16_t DBType, std::int32_t DBLengthMin, std::int32_t DBLengthMax,
                                TFieldType FieldType, std::int32_t FieldLength, bool IgnoreErrors,
                                const std::string& Format) {
    AddRule("", DBType, DBLengthMin, DBLengthMax, -1, -1, FieldType, FieldLength, -1, IgnoreErrors, Format);
}
void TDAMapRules::AddDBTypeRule(std::uint16_t DBType, std::int32_t DBLengthMin, std::int32_t DBLengthMax,
                                std::int32_t DBScaleMin, std::int32_t DBScaleMax, TFieldType FieldType,
                                bool IgnoreErrors, const std::string& Format) {
    AddRule("", DBType, DBLengthMin, DBLengthMax, DBScaleMin, DBScaleMax, FieldType, -1, -1, IgnoreErrors,
            Format);
}
void TDAMapRules::AddFieldNameRule(const std::string& FieldName, TFieldType FieldType, bool IgnoreErrors,
                                   const std::string& Format) {
    // A rule by column name carries database type 0 and open bounds, the same values ParseRule
    // leaves in place for a name in brackets.
    AddRule(FieldName, 0, -1, -1, -1, -1, FieldType, -1, -1, IgnoreErrors, Format);
}
void TDAMapRules::AddFieldNameRule(const std::string& FieldName, TFieldType FieldType,
                                   std::int32_t FieldLength, std::int32_t FieldScale, bool IgnoreErrors,
                                   const std::string& Format) {
    AddRule(FieldName, 0, -1, -1, -1, -1, FieldType, FieldLength, FieldScale, IgnoreErrors, Format);
}

void TDAMapRules::AddRule(const std::string& FieldName, std::uint16_t DBType, std::int32_t DBLengthMin,
                          std::int32_t DBLengthMax, std::int32_t DBScaleMin, std::int32_t DBScaleMax,
                          TFieldType FieldType, std::int32_t FieldLength, std::int32_t FieldScale,
                          bool IgnoreErrors, const std::string& Format) {
    // All the short forms and the text parser end here. The check comes before anything is built,
    // so a refused rule leaves the list unchanged and the owner connected or open.
    if (auto error = CheckRule(FieldName, DBType, DBLengthMin, DBLengthMax, DBScaleMin, DBScaleMax, FieldType,
                               FieldLength, FieldScale)) {
        if (FIgnoreInvalidRules) return;
        // Throwing *error directly would copy just its static type, and handlers for the two
        // specific exceptions would miss it. The casts restore the concrete type first; any other
        // kind is thrown as the base class.
        if (auto* e = dynamic_cast<const EInvalidFieldTypeMapping*>(error.get())) throw *e;
        if (auto* e = dynamic_cast<const EInvalidDBTypeMapping*>(error.get())) throw *e;
        throw *error;
    }
    // The rule is filled while it belongs to no list, so the setters notify nobody. The owner
    // hears of the finished rule once, through the call at the end.
    auto rule = std::make_unique<TDAMapRule>();
    rule->SetFieldName(FieldName);
    rule->SetDBType(DBType);
    rule->SetDBLengthMin(DBLengthMin);
    rule->SetDBLengthMax(DBLengthMax);
    rule->SetDBScaleMin(DBScaleMin);
    rule->SetDBScaleMax(DBScaleMax);
    rule->SetFieldType(FieldType);
    rule->SetFieldLength(FieldLength);
    rule->SetFieldScale(FieldScale);
    rule->SetIgnoreErrors(IgnoreErrors);
    rule->SetFormat(Format);
    Adopt(std::move(rule));
    DoRulesChanged();
}

std::unique_ptr<EDataTypeMappingError>
TDAMapRules::CheckRule(const std::string& FieldName, std::uint16_t DBType, std::int32_t DBLengthMin,
                       std::int32_t DBLengthMax, std::int32_t DBScaleMin, std::int32_t DBScaleMax,
                       TFieldType FieldType, std::int32_t FieldLength, std::int32_t FieldScale) const {
    // The target side is checked first, so a rule wrong on both sides reports its field type
    // error.
    if (auto e = FieldTypeInfos().Check(FieldType, FieldLength, FieldScale)) return e;
    // The last argument says whether the rule lacks a column name, since 0 as the database type is
    // what rules by name carry.
    return DBTypeInfos().Check(DBType, DBLengthMin, DBLengthMax, DBScaleMin, DBScaleMax, FieldName.empty());
}

TDataType TDAMapRules::GetDataType(TFieldType FieldType) const {
    // Looks in the shared default map. TDADataSetMapRules overrides this to ask the map of its own
    // dataset, which may know further types.
    return TFieldTypeMap::Instance().GetDataType(FieldType, dtUnknown);
}

void TDAMapRules::Delete(int Index) {
    // The list is changed before the owner is told, so whatever the owner does in response already
    // sees the new rules.
    TMapRules::Delete(Index);
    DoRulesChanged();
}

void TDAMapRules::Clear() {
    TMapRules::Clear();
    DoRulesChanged();
}

void TDAMapRules::Assign(const TDAMapRules& Source) {
    // The base Clear is called because the one of this class would notify the owner an extra time.
    // The copies are made before adoption, so the whole assignment causes a single notification.
    // They are not run through CheckRule again.
    TMapRules::Clear();
    for (int i = 0; i < Source.Count(); ++i) {
        auto rule = std::make_unique<TDAMapRule>();
        Source.Items(i).AssignTo(*rule);
        Adopt(std::move(rule));
    }
    DoRulesChanged();
}

void TDAMapRules::WriteTo(TCRMapRules& Rules) const {
    // Emptied first, so that connecting or opening repeatedly does not pile up the same rules. The
    // flag is handed over before the first AddRule, so it is already set while the rules arrive.
    Rules.Clear();
    Rules.SetIgnoreInvalidRules(FIgnoreInvalidRules);
    for (int i = 0; i < Count(); ++i) {
        const TDAMapRule& r = Items(i);
        // Rules keep their order. GetDataType is virtual, so the field type is translated with the
        // dataset's own map where the list belongs to a dataset.
        Rules.AddRule(r.FieldName(), r.DBType(), r.DBLengthMin(), r.DBLengthMax(), r.DBScaleMin(),
                      r.DBScaleMax(), GetDataType(r.FieldType()), r.FieldLength(), r.FieldScale(),
                      r.IgnoreErrors(), r.Format());
    }
}

// ---- rule text -----------------------------------------------------------------------

namespace {

[[noreturn]] void Expected(const std::string& what, const std::string& found) {
    // ParseRule passes an empty "what" when a name is missing, as there is no single symbol to ask
    // for; the general message is used then.
    if (found.empty() || what.empty())
        throw EInvalidMapRuleExpression("Invalid data type map rule expression");
    throw EInvalidMapRuleExpression("Expected \"" + what + "\" instead of \"" + found +
                                    "\" in data type map rule expression");
}

[[noreturn]] void UnexpectedEnd() {
    throw EInvalidMapRuleExpression("Unexpected end of data type map rule expression");
}

// A cursor over the rule text. It holds references to the text and to the caller's position, so
// reading moves the caller's position and the next rule starts where this one ended. Both must
// outlive the reader.
class RuleReader {
public:
    RuleReader(const std::string& text, size_t& pos) : FText(text), FPos(pos) {}

    bool AtEnd() const { return FPos >= FText.size(); }
    void SkipBlanks() {
        // Control characters count as blanks, so rules may stand on separate lines. Without the
        // cast, bytes from 0x80 up could be negative and non-ASCII letters would be skipped as
        // blanks.
        while (!AtEnd() && static_cast<unsigned char>(FText[FPos]) <= ' ')
            ++FPos;
    }
    // Moves past blanks but not past the character it returns. A NUL inside the text is skipped as
    // a blank, so '\0' as a result means the end.
    char Peek() {
        SkipBlanks();
        return AtEnd() ? '\0' : FText[FPos];
    }
    // The next lexeme, for messages.
    std::string Lexeme() {
        SkipBlanks();
        if (AtEnd()) return std::string();
        size_t e = FPos;
        // A run of letters, digits and underscores is one lexeme, any other character is one by
        // itself: "10..20" reads as "10", ".", ".", "20". The position stays at the start of the
        // lexeme; callers advance it themselves.
        if (std::isalnum(static_cast<unsigned char>(FText[e])) || FText[e] == '_') {
            while (e < FText.size() &&
                   (std::isalnum(static_cast<unsigned char>(FText[e])) || FText[e] == '_'))
                ++e;
        } else {
            ++e;
        }
        return FText.substr(FPos, e - FPos);
    }
    void Expect(char c) {
        const char p = Peek();
        // A semicolon ends the rule, so meeting one here is reported as an early end and not as a
        // wrong character.
        if (p == '\0' || p == ';') UnexpectedEnd();
        if (p != c) Expected(std::string(1, c), Lexeme());
        ++FPos;
    }
    // The raw text up to one of the stop characters, trimmed.
    std::string Until(const char* stops) {
        SkipBlanks();
        const size_t b = FPos;
        // The stop character is left unread for the caller. Blanks inside are kept, so a type name
        // of several words comes back whole; reaching the end of the text is no error here.
        while (!AtEnd() && !std::strchr(stops, FText[FPos]))
            ++FPos;
        return Trim(FText.substr(b, FPos - b));
    }
    std::int32_t Integer(bool anyAllowed) {
        const std::string word = Lexeme();
        if (word.empty() || word == ";") UnexpectedEnd();
        // ANY gives -1, the open bound. A typed "-1" is refused, because its first lexeme is "-",
        // which is not a number.
        if (anyAllowed && UpperCase(word) == "ANY") {
            FPos += word.size();
            return -1;
        }
        int v;
        if (!TryStrToInt(word, v)) Expected("Integer value", word);
        FPos += word.size();
        return v;
    }
    // A quoted string without its quotes; inside, the quote doubled stands
    // for one.
    std::string Quoted() {
        // The position must be on the opening quote; either quote character works, and the same
        // one has to close. For 'a''b' the loop takes a, sees a second quote right after the
        // closing one, adds one quote, takes b and returns a'b.
        const char q = FText[FPos++];
        std::string s;
        for (;;) {
            const size_t e = FText.find(q, FPos);
            if (e == std::string::npos) UnexpectedEnd();
            s += FText.substr(FPos, e - FPos);
            FPos = e + 1;
            if (FPos >= FText.size() || FText[FPos] != q) return s;
            s += q;
            ++FPos;
        }
    }
    size_t& Pos() { return FPos; }

private:
    const std::string& FText;
    size_t& FPos;
};

} // namespace

bool TDAMapRules::ParseRule(const std::string& Text, size_t& Pos) {
    RuleReader r(Text, Pos);
    // False means that nothing but blanks was left, which is how AddRules knows it is done. A lone
    // semicolon is not the end: it falls through to the empty-name branch and raises.
    if (r.Peek() == '\0') return false;
    std::string fieldName;
    std::uint16_t dbType = 0;
    std::int32_t lengthMin = -1, lengthMax = -1, scaleMin = -1, scaleMax = -1;
    if (r.Peek() == '[') {
        ++r.Pos();
        // A column name runs to the next closing bracket and is taken exactly as written, so it
        // may hold blanks, dashes or parentheses but no closing bracket.
        const size_t e = Text.find(']', r.Pos());
        if (e == std::string::npos) UnexpectedEnd();
        fieldName = Text.substr(r.Pos(), e - r.Pos());
        r.Pos() = e + 1;
    } else {
        const std::string name = r.Until("(-;");
        if (name.empty()) {
            if (r.Peek() == '\0' || r.Peek() == ';') UnexpectedEnd();
            Expected("", r.Lexeme());
        }
        const TDBTypeInfo* info = DBTypeInfos().FindTypeInfo(name, 0);
        // This raises even with IgnoreInvalidRules set, because that flag is consulted in AddRule,
        // which is not reached for an unknown type name.
        if (!info) throw EInvalidDBTypeMapping("Unsupported database type: " + name);
        dbType = info->DBType();
        if (r.Peek() == '(') {
            ++r.Pos();
            // Both ends of a range must be given. "(1..10, 0..ANY)" sets lengthMin 1, lengthMax
            // 10, scaleMin 0 and scaleMax -1, while "(10)" fails at the first dot.
            lengthMin = r.Integer(true);
            r.Expect('.'), r.Expect('.');
            lengthMax = r.Integer(true);
            if (r.Peek() == ',') {
                ++r.Pos();
                scaleMin = r.Integer(true);
                r.Expect('.'), r.Expect('.');
                scaleMax = r.Integer(true);
            }
            r.Expect(')');
        }
    }
    r.Expect('-');
    // The '>' is compared without skipping blanks, so the two characters of the arrow must touch.
    if (r.AtEnd() || Text[r.Pos()] != '>') {
        if (r.AtEnd()) UnexpectedEnd();
        Expected(">", r.Lexeme());
    }
    ++r.Pos();
    const std::string target = r.Until("(,;");
    if (target.empty()) {
        if (r.Peek() == '\0' || r.Peek() == ';') UnexpectedEnd();
        Expected("", r.Lexeme());
    }
    const TFieldTypeInfo* type = FieldTypeInfos().FindTypeInfo(target);
    if (!type) throw EInvalidFieldTypeMapping("Unsupported field type: " + target);
    std::int32_t length = -1, scale = -1;
    if (r.Peek() == '(') {
        ++r.Pos();
        // The target takes plain numbers; ANY is refused here, since a field needs a definite
        // length. Leave the parentheses out to keep it unspecified.
        length = r.Integer(false);
        if (r.Peek() == ',') {
            ++r.Pos();
            scale = r.Integer(false);
        }
        r.Expect(')');
    }
    std::string format;
    bool ignoreErrors = false;
    if (r.Peek() == ',') {
        ++r.Pos();
        // The format comes first and IgnoreErrors second, and either may be missing. The comma
        // between them is optional.
        if (r.Peek() == '\'' || r.Peek() == '"') format = r.Quoted();
        if (r.Peek() == ',') ++r.Pos();
        const std::string word = r.Lexeme();
        // Something that does not begin with a letter is left unread, so the check for the end of
        // the rule deals with it: it accepts a semicolon and rejects the rest.
        if (!word.empty() && std::isalpha(static_cast<unsigned char>(word[0]))) {
            if (UpperCase(word) != "IGNOREERRORS") Expected("IgnoreErrors", word);
            ignoreErrors = true;
            r.Pos() += word.size();
        }
    }
    const char end = r.Peek();
    // The semicolon is consumed so that the next call starts on the next rule. The last rule may
    // do without it.
    if (end == ';')
        ++r.Pos();
    else if (end != '\0')
        Expected("End of Rule", r.Lexeme());
    // Added after the rule has been read through to its end, so a syntax error cannot leave half a
    // rule behind.
    AddRule(fieldName, dbType, lengthMin, lengthMax, scaleMin, scaleMax, type->FFieldType, length, scale,
            ignoreErrors, format);
    return true;
}

void TDAMapRules::AddRule(const std::string& Rule) {
    size_t pos = 0;
    // Blank text is an error for a single rule, whereas AddRules accepts it and adds nothing.
    if (!ParseRule(Rule, pos)) UnexpectedEnd();
    RuleReader r(Rule, pos);
    // ParseRule has already added the rule and stepped over its semicolon. Text that follows
    // raises, and the first rule stays in the list.
    if (r.Peek() != '\0') Expected("End of Rule", r.Lexeme());
}

void TDAMapRules::AddRules(const std::string& Rules) {
    size_t pos = 0;
    // Each call adds one rule and moves pos on, so the loop needs no body.
    while (ParseRule(Rules, pos)) {
    }
}

// ---- owners --------------------------------------------------------------------------

void TDAConnectionMapRules::DoRulesChanged() {
    // A list without an owner, or one whose connection is closed, has nothing to undo.
    if (FOwner && FOwner->GetConnected()) FOwner->Disconnect();
}

TDataType TDADataSetMapRules::GetDataType(TFieldType FieldType) const {
    // The dataset's own map class is asked because a provider may map field types differently from
    // the shared default.
    return FOwner ? FOwner->GetFieldTypeMapClass().GetDataType(FieldType, dtUnknown)
                  : TDAMapRules::GetDataType(FieldType);
}

void TDADataSetMapRules::DoRulesChanged() {
    if (FOwner && FOwner->Active()) FOwner->Close();
}

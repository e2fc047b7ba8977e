// Conversion status texts, database type descriptions and mapping rules.
#include "data/types/CRDataTypeMap.h"

#include "data/types/CRConverterManager.h"
#include "framework/Text.h"

// Turns conversion statuses into texts, keeps the list of known database types and builds and
// searches mapping rules. AddRule has the type list check a rule before creating it, then fills in
// a default format and stores it; the two Detect methods later return the first stored rule that
// fits a column. The table below is indexed by the numeric value of TConvertStatus, so its order
// must follow that enum and its size must match the limit of 18 in ConvertStatusMessage.
const char* const ConvertStatusErrors[18] = {
    "",
    "Binary value is too long: %s",
    "String value is too long: %s",
    "Date or time value was truncated: %s",
    "Fractional part was truncated: %s",
    "Invalid binary value: %s",
    "Invalid blob value: %s",
    "Value can't be converted: %s",
    "%s has invalid scale",
    "Value is too long: %s",
    "Value is out of range: %s",
    "%s is an invalid boolean value",
    "%s is an invalid GUID value",
    "%s is an invalid Interval value",
    "%s is an invalid date or time value",
    "%s is an invalid SQLTimeStamp value",
    "%s is an invalid integer value",
    "%s is an invalid numeric value",
};

std::string ConvertStatusMessage(TConvertStatus Status, const std::string& Value) {
    // The unsigned cast catches negative values too, since -1 becomes a very large number. Any
    // unknown status is then reported as an invalid mapping instead of reading past the table.
    if (static_cast<unsigned>(Status) >= 18) return ConvertStatusMessage(csInvalidDataMapping, Value);
    std::string text = ConvertStatusErrors[Status];
    // The value is spliced in as plain text, not through a format function, so percent signs in it
    // do no harm. The empty text at index 0 has no placeholder and drops the value.
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, Value);
    return text;
}

// ------------------------------------------------------------ TDBTypeInfos

void TDBTypeInfos::Add(std::uint16_t DBType, const std::string& Name, bool Length, bool Scale) {
    // The first description of a type code wins and a later one is ignored without an error, so
    // repeated registration changes nothing.
    if (FindTypeInfo(DBType) == nullptr)
        FItems.push_back(std::make_unique<TDBTypeInfo>(DBType, Name, Length, Scale));
}

void TDBTypeInfos::Delete(int Index) {
    if (Index < 0 || Index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    // Frees the description, so pointers and references handed out for it end here. Those to other
    // entries stay valid, but later indexes move down by one.
    FItems.erase(FItems.begin() + Index);
}

const TDBTypeInfo& TDBTypeInfos::TypeInfos(int Index) const {
    if (Index < 0 || Index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return *FItems[static_cast<std::size_t>(Index)];
}

const TDBTypeInfo* TDBTypeInfos::FindTypeInfo(std::uint16_t DBType) const {
    // At most one entry can match, because Add refuses a code that is already present.
    for (const auto& info : FItems)
        if (info->DBType() == DBType) return info.get();
    return nullptr;
}

const TDBTypeInfo* TDBTypeInfos::FindTypeInfo(const std::string& Name, std::uint16_t DBProvider) const {
    // Case is ignored on both sides, but only the name asked for is trimmed.
    const std::string wanted = AnsiUpperCase(Trim(Name));
    for (const auto& info : FItems) {
        // A provider of 0 turns the filter off, and the first entry with the name then wins,
        // whatever its provider.
        if (DBProvider != 0 && info->DBProvider() != DBProvider) continue;
        if (AnsiUpperCase(info->Name()) == wanted) return info.get();
    }
    return nullptr;
}

// Returns the error instead of throwing it, so that AddRule can choose between raising and
// skipping the rule; nullptr means the combination is accepted.
std::unique_ptr<EInvalidDBTypeMapping> TDBTypeInfos::Check(std::uint16_t DBType, std::int32_t LengthMin,
                                                           std::int32_t LengthMax, std::int32_t ScaleMin,
                                                           std::int32_t ScaleMax,
                                                           bool IsDBTypeRequired) const {
    // Type 0 stands for no type given. When that is allowed the check ends here, so length and
    // scale bounds given without a type are not examined.
    if (DBType == 0) {
        if (IsDBTypeRequired) return std::make_unique<EInvalidDBTypeMapping>("Database type is not defined");
        return nullptr;
    }
    const TDBTypeInfo* info = FindTypeInfo(DBType);
    if (info == nullptr)
        return std::make_unique<EInvalidDBTypeMapping>("Unsupported database type: " +
                                                       std::to_string(DBType));
    // Either bound is enough to fail: for a type without a length, a minimum of 0 with an open
    // maximum is already an error.
    if (!info->Length() && (LengthMin != -1 || LengthMax != -1))
        return std::make_unique<EInvalidDBTypeMapping>("Length can't be specified for the \"" + info->Name() +
                                                       "\" database type");
    if (!info->Scale() && (ScaleMin != -1 || ScaleMax != -1))
        return std::make_unique<EInvalidDBTypeMapping>("Scale can't be specified for the \"" + info->Name() +
                                                       "\" database type");
    return nullptr;
}

TDBTypeInfos& DBTypeInfos() {
    // Built on the first call, so static initialisers elsewhere can use the list whatever their
    // order. The language guards that construction only; Add and Delete take no lock.
    static TDBTypeInfos infos;
    return infos;
}

// ------------------------------------------------------------ rules

void TMapRule::AssignTo(TMapRule& Dest) const {
    Dest.FFieldName = FFieldName;
    Dest.FDBType = FDBType;
    Dest.FDBLengthMin = FDBLengthMin;
    Dest.FDBLengthMax = FDBLengthMax;
    Dest.FDBScaleMin = FDBScaleMin;
    Dest.FDBScaleMax = FDBScaleMax;
    Dest.FFieldLength = FFieldLength;
    Dest.FFieldScale = FFieldScale;
    Dest.FFormat = FFormat;
    Dest.FIgnoreErrors = FIgnoreErrors;
}

void TCRMapRule::AssignTo(TMapRule& Dest) const {
    TMapRule::AssignTo(Dest);
    // Dest may be another kind of rule; then only the base fields are copied and the data type is
    // left out without an error.
    if (auto* rule = dynamic_cast<TCRMapRule*>(&Dest)) rule->FDataType = FDataType;
}

TMapRule& TMapRules::Items(int Index) const {
    if (Index < 0 || Index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(Index) + ")");
    return *FItems[static_cast<std::size_t>(Index)];
}

void TMapRules::Delete(int Index) {
    // Called only for its bounds check, which must raise before the erase gets a bad index.
    Items(Index);
    FItems.erase(FItems.begin() + Index);
}

TMapRule& TMapRules::AddItem(std::unique_ptr<TMapRule> Item) {
    FItems.push_back(std::move(Item));
    // The list owns the rule by pointer, so this reference survives later additions and ends only
    // when the rule is deleted.
    return *FItems.back();
}

TCRMapRule* TCRMapRules::AddRule(const std::string& FieldName, std::uint16_t DBType, std::int32_t DBLengthMin,
                                 std::int32_t DBLengthMax, std::int32_t DBScaleMin, std::int32_t DBScaleMax,
                                 TDataType DataType, std::int32_t FieldLength, std::int32_t FieldScale,
                                 bool IgnoreErrors, const std::string& Format) {
    // The last argument makes a type compulsory when no field is named: a rule with a field name
    // and type 0 is accepted, one with neither is rejected because it could match no column.
    if (auto error = DBTypeInfos().Check(DBType, DBLengthMin, DBLengthMax, DBScaleMin, DBScaleMax,
                                         FieldName.empty())) {
        // Throws a copy, as the original is freed with its pointer. When invalid rules are ignored
        // the caller gets nullptr and must test for it.
        if (!FIgnoreInvalidRules) throw *error;
        return nullptr;
    }
    std::unique_ptr<TCRMapRule> rule = CreateMapRule();
    rule->SetFieldName(FieldName);
    rule->SetDBType(DBType);
    rule->SetDBLengthMin(DBLengthMin);
    rule->SetDBLengthMax(DBLengthMax);
    rule->SetDBScaleMin(DBScaleMin);
    rule->SetDBScaleMax(DBScaleMax);
    rule->SetDataType(DataType);
    rule->SetFieldLength(FieldLength);
    rule->SetFieldScale(FieldScale);
    rule->SetIgnoreErrors(IgnoreErrors);
    // Must follow SetDataType, since CheckFormat picks the default by the rule's data type. If it
    // raises, the rule has not been stored and the list is unchanged.
    rule->SetFormat(CheckFormat(*rule, Format));
    return &static_cast<TCRMapRule&>(AddItem(std::move(rule)));
}

bool TCRMapRules::CheckSQLType(const TMapRule& Rule, std::uint16_t DBType, std::int32_t DBLength,
                               std::int32_t DBScale) {
    // The same inclusive test as in TFetchConverter::Covers, so a rule and a fetch entry with
    // equal bounds accept the same columns. Change both together.
    auto within = [](std::int32_t value, std::int32_t min, std::int32_t max) {
        return value == -1 || ((min == -1 || value >= min) && (max == -1 || value <= max));
    };
    return Rule.DBType() == DBType && within(DBLength, Rule.DBLengthMin(), Rule.DBLengthMax()) &&
           within(DBScale, Rule.DBScaleMin(), Rule.DBScaleMax());
}

TCRMapRule* TCRMapRules::DetectFieldNameMapRule(const std::string& FieldName, std::uint16_t DBType,
                                                std::int32_t DBLength, std::int32_t DBScale) const {
    // Most rule lists name no field: the name is folded only when one does.
    std::string wanted;
    for (int i = 0; i < Count(); ++i) {
        TCRMapRule& rule = Items(i);
        if (rule.FieldName().empty()) continue;
        // An empty string marks the name as not yet folded, so later rules reuse the result.
        if (wanted.empty()) wanted = AnsiUpperCase(FieldName);
        if (AnsiUpperCase(rule.FieldName()) != wanted) continue;
        // Without a type the name alone decides and the rule's bounds are ignored. With one, a
        // column that fails the type test moves the search on to later rules of the same name.
        if (rule.DBType() == 0 || CheckSQLType(rule, DBType, DBLength, DBScale)) return &rule;
    }
    return nullptr;
}

TCRMapRule* TCRMapRules::DetectDBTypeMapRule(std::uint16_t DBType, std::int32_t DBLength,
                                             std::int32_t DBScale) const {
    for (int i = 0; i < Count(); ++i) {
        TCRMapRule& rule = Items(i);
        // Rules without a type are left to the search by name; without the first test they would
        // match a column whose type code is 0.
        if (rule.DBType() != 0 && CheckSQLType(rule, DBType, DBLength, DBScale)) return &rule;
    }
    return nullptr;
}

std::string TCRMapRules::CheckFormat(const TCRMapRule& Rule, const std::string& Format) const {
    // A given format is returned before the manager is needed. Only date and time types without a
    // format reach GetConverterManager; a dtInt32 rule, for example, just keeps its empty format.
    if (!Format.empty()) return Format;
    switch (Rule.DataType()) {
    case dtDate:
        return GetConverterManager()->GetDateFormat();
    case dtTime:
        return GetConverterManager()->GetTimeFormat();
    case dtDateTime:
    case dtSQLTimeStamp:
    case dtSQLTimeStampOffset:
        return GetConverterManager()->GetDateTimeFormat();
    default:
        return Format;
    }
}

TConverterManager* TCRMapRules::GetConverterManager() const {
    // Raises instead of returning null because CheckFormat dereferences the result directly.
    throw EAssertionFailed(
        "Assertion failure (CRDataTypeMap): this rule collection has no converter manager");
}

// Conditions: joining, applying and removing a dataset's WHERE conditions.
#include "data/access/DAConditions.h"

#include "data/access/DADataSet.h"
#include "data/storage/CRParser.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"

namespace {

// Builds one WHERE text from a list of named conditions and keeps the dataset's SQL in step with
// it. Edits to an item or to the list end in Changed(), which does nothing until the list is
// enabled and then calls Enable() again. Enable() starts from the SQL remembered in FBaseSQL
// rather than from the last result, so conditions do not pile up. Disable() puts that base back
// and forgets it, so the next Enable() captures the SQL afresh.
constexpr const char* SConditionNotFound = "Condition %s not found";

} // namespace

void TDACondition::SetValue(const std::string& Value) {
    if (Value == FValue) return;
    FValue = Value;
    FOwner->Changed();
}

void TDACondition::SetEnabled(bool Value) {
    if (Value == FEnabled) return;
    FEnabled = Value;
    FOwner->Changed();
}

// Names match without regard to case, and an existing item keeps its first spelling: adding "ID"
// over "id" changes only value and flag. The fields are written directly, not through the setters,
// so the list is applied once. The list owns the returned item.
TDACondition* TDAConditions::Add(const std::string& Name, const std::string& Value, bool Enabled) {
    TDACondition* condition = Find(Name);
    if (!condition) {
        FItems.push_back(std::make_unique<TDACondition>(this));
        condition = FItems.back().get();
        condition->FName = Name;
    }
    condition->FValue = Value;
    condition->FEnabled = Enabled;
    Changed();
    return condition;
}

void TDAConditions::Delete(int Index) {
    FItems.erase(FItems.begin() + Index);
    Changed();
}

void TDAConditions::Remove(const std::string& Name) {
    const int i = IndexOf(Name);
    if (i >= 0) Delete(i);
}

// An enabled list stays enabled: the empty WHERE text puts the base SQL back, and a later Add is
// applied at once.
void TDAConditions::Clear() {
    FItems.clear();
    Changed();
}

int TDAConditions::IndexOf(const std::string& Name) const {
    if (Name.empty()) return -1;
    for (size_t i = 0; i < FItems.size(); ++i)
        if (SameText(FItems[i]->Name(), Name)) return static_cast<int>(i);
    return -1;
}

TDACondition* TDAConditions::Find(const std::string& Name) const {
    const int i = IndexOf(Name);
    return i < 0 ? nullptr : Items(i);
}

TDACondition* TDAConditions::Get(const std::string& Name) const {
    TDACondition* condition = Find(Name);
    if (!condition) throw Exception(Format(SConditionNotFound, {Name}));
    return condition;
}

std::string TDAConditions::WhereSQL() const {
    std::string result;
    for (const auto& c : FItems) {
        if (!c->Enabled() || c->Value().empty()) continue;
        if (!result.empty()) result += "\rAND\r";
        // The brackets keep an OR inside its own condition: "a=1 OR b=2" and "c=3" give "(a=1 OR
        // b=2)\rAND\r(c=3)".
        result += "(" + c->Value() + ")";
    }
    return result;
}

std::string TDAConditions::Text() const {
    std::string result;
    for (const auto& c : FItems)
        result += c->Name() + "=" + c->Value() + "\r\n";
    return result;
}

// Replaces the list and applies it once at the end. Text() carries no flags, so every item read
// here starts enabled; lines without a splitting "=" are dropped, and repeated names stay separate
// items.
void TDAConditions::SetText(const std::string& Value) {
    FItems.clear();
    size_t start = 0;
    while (start <= Value.size()) {
        size_t end = Value.find('\n', start);
        std::string line = Value.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // The first "=" outside quoted strings splits name from value.
        TParser parser(line);
        parser.SetOmitBlank(false);
        parser.SetUppered(false);
        parser.SetQuotedString(true);
        std::string lexem;
        int code;
        while ((code = parser.GetNext(lexem)) != lcEnd && code != lxEqual) {
        }
        // Only the first "=" splits, so "x=a=1" gives name "x" and value "a=1".
        if (code == lxEqual) {
            const auto pos = static_cast<size_t>(parser.PrevPos());
            auto item = std::make_unique<TDACondition>(this);
            item->FName = line.substr(0, pos);
            item->FValue = line.substr(pos + 1);
            FItems.push_back(std::move(item));
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    Changed();
}

void TDAConditions::Changed() {
    if (FEnabled) Enable();
}

void TDAConditions::Enable() {
    const std::string text = WhereSQL();
    // Changing a disabled condition's value leaves the joined text the same, so the dataset is not
    // re-opened for it.
    if (FEnabled && text == FCurrentEnabledText) return;
    FCurrentEnabledText = text;
    // Errors below leave the list enabled with the new text remembered.
    FEnabled = true;
    const bool wasActive = FOwner->Active();
    TDAParams saved(nullptr);
    if (!FBaseSQL.empty()) {
        saved.Assign(&FOwner->Params());
        if (FOwner->SQL().Text() != FBaseSQL) FOwner->SetSQLText(FBaseSQL);
    } else {
        FBaseSQL = FOwner->SQL().Text();
    }
    if (!text.empty()) {
        FOwner->AddWhere(text);
        if (saved.Count() > 0) {
            if (FOwner->Params().Count() == 0) FOwner->Params().Assign(&saved);
            FOwner->Params().AssignValues(saved);
        }
    }
    if (wasActive) {
        FOwner->Close();
        FOwner->Open();
    }
}

void TDAConditions::Disable() {
    if (!FEnabled) return;
    const bool wasActive = FOwner->Active();
    if (FOwner->SQL().Text() != FBaseSQL) FOwner->SetSQLText(FBaseSQL);
    // Enable() takes an empty base as the sign to capture the current SQL, so this must be
    // cleared.
    FBaseSQL.clear();
    FEnabled = false;
    FCurrentEnabledText.clear();
    if (wasActive) {
        FOwner->Close();
        FOwner->Open();
    }
}

void TDACondition::AssignTo(TDACondition& Dest) const {
    Dest.FName = FName;
    Dest.FValue = FValue;
    Dest.FEnabled = FEnabled;
}

void TDAConditions::AssignTo(TDAConditions& Dest) const {
    // Without this check, clearing Dest's items would destroy the very items about to be copied.
    if (&Dest == this) return;
    Dest.FBaseSQL = FBaseSQL;
    Dest.FEnabled = FEnabled;
    Dest.FCurrentEnabledText = FCurrentEnabledText;
    Dest.FItems.clear();
    for (const auto& item : FItems) {
        auto copy = std::make_unique<TDACondition>(&Dest);
        item->AssignTo(*copy);
        Dest.FItems.push_back(std::move(copy));
    }
}

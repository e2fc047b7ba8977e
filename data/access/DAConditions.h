// Conditions: a dataset's list of named WHERE conditions, added to its SQL
// while the list is enabled and taken out again when it is disabled.
#pragma once

#include <memory>
#include <string>
#include <vector>

class TCustomDADataSet;
class TDAConditions;

// One named WHERE condition. Changing its value or flag re-applies the
// owning list when that list is enabled.
class TDACondition {
public:
    explicit TDACondition(TDAConditions* Owner) : FOwner(Owner) {}

    const std::string& Name() const { return FName; }
    void SetName(const std::string& Value) { FName = Value; }
    const std::string& Value() const { return FValue; }
    void SetValue(const std::string& Value);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    void Enable() { SetEnabled(true); }
    void Disable() { SetEnabled(false); }
    // Copies name, value and flag (Dest's list is not re-applied).
    void AssignTo(TDACondition& Dest) const;

private:
    friend class TDAConditions;
    TDAConditions* FOwner;
    std::string FName, FValue;
    bool FEnabled = true;
};

// The conditions of one dataset. Enable joins the enabled ones and adds
// them to the dataset's SQL (keeping its parameter values and re-opening
// it when it was open); Disable puts the SQL back as it was.
class TDAConditions {
public:
    explicit TDAConditions(TCustomDADataSet* Owner) : FOwner(Owner) {}

    int Count() const { return static_cast<int>(FItems.size()); }
    TDACondition* Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    TDACondition* operator[](int Index) const { return Items(Index); }

    // Updates the condition of that name, or appends one (always, for an
    // empty name).
    TDACondition* Add(const std::string& Name, const std::string& Value, bool Enabled = true);
    TDACondition* Add(const std::string& Value, bool Enabled = true) {
        return Add(std::string(), Value, Enabled);
    }
    // A text literal as the value must not turn into the flag above.
    TDACondition* Add(const std::string& Name, const char* Value, bool Enabled = true) {
        return Add(Name, std::string(Value), Enabled);
    }
    void Delete(int Index);
    void Remove(const std::string& Name);
    void Clear();
    int IndexOf(const std::string& Name) const;
    TDACondition* Find(const std::string& Name) const;
    // The condition, else "Condition %s not found".
    TDACondition* Get(const std::string& Name) const;

    // "(a)\rAND\r(b)" of the enabled, non-empty conditions.
    std::string WhereSQL() const;
    // One "name=value" line per condition.
    std::string Text() const;
    void SetText(const std::string& Value);

    bool Enabled() const { return FEnabled; }
    void Enable();
    void Disable();
    const std::string& BaseSQL() const { return FBaseSQL; }
    // Copies the base SQL, the enabled flag, the text last applied and the
    // items into Dest as they are: Dest's dataset is not changed, so a list
    // copied while enabled gives Dest's dataset the base SQL when disabled.
    void AssignTo(TDAConditions& Dest) const;

private:
    friend class TDACondition;
    void Changed();

    TCustomDADataSet* FOwner;
    std::vector<std::unique_ptr<TDACondition>> FItems;
    std::string FBaseSQL;
    bool FEnabled = false;
    std::string FCurrentEnabledText;
};

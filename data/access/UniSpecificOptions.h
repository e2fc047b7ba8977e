// Provider-specific option lines of the universal components: every line
// is checked against the provider's option table the moment it is stored
// and kept as "Provider.Option=Value".
#pragma once

#include "framework/Filer.h"
#include "framework/Strings.h"

#include <functional>
#include <memory>
#include <string>

class TComponent;
class TUniProvider;

using TGetProviderFunc = std::function<TUniProvider*()>;

// ---------------------------------------------------------------------------
// TSpecificOptionsList: the lines. Adding or replacing a line validates it
// (an unknown option or a refused value raises and nothing is stored) and
// writes the option's own name with the provider name in front. Lookups
// accept the option name alone, the qualified name or a deprecated name.
// ---------------------------------------------------------------------------
class TSpecificOptionsList : public TStringList {
public:
    TSpecificOptionsList(TComponent* Owner, TGetProviderFunc GetProvider);
    const char* ClassName() const noexcept override { return "TSpecificOptionsList"; }

    // The current provider; "Provider is not defined" without one.
    TUniProvider* GetProvider() const;
    // The text after "=" of the option's line; empty when there is none
    // (an unknown option name raises).
    std::string GetValue(const std::string& Name);
    // Stores the option (an empty value removes its line).
    void SetValue(const std::string& Name, const std::string& Value);
    int IndexOfOption(const std::string& Name) const;
    std::string ValidateOption(const std::string& Name, const std::string& Value);
    std::string ValidateOption(const std::string& Name);
    std::string ResolveDeprecated(const std::string& Name) const;
    static void SplitOptionName(const std::string& Name, std::string& ProviderPart, std::string& OptionPart);

    int AddObject(const std::string& S, TObject* AObject) override;
    void InsertObject(int Index, const std::string& S, TObject* AObject) override;
    void Insert(int Index, const std::string& S) override { InsertObject(Index, S, nullptr); }
    void Put(int Index, const std::string& S) override;

    // Form data: lines as stored; a connection's "EncryptionKey" is written
    // as "EncryptedKey" with its value enciphered, and read back. Every line
    // is checked before the list is cleared, so a refused line leaves the
    // list as it was; CheckData only checks.
    std::vector<std::string> WriteData() const;
    void ReadData(const std::vector<std::string>& Lines);
    void CheckData(const std::vector<std::string>& Lines);

    TComponent* Owner() const { return FOwner; }

private:
    std::string CheckLine(const std::string& S, bool TrimName);
    TUniProvider* ProviderOf(const std::string& ProviderName) const;
    std::string ValidateOption(const std::string& ProviderName, const std::string& Name,
                               const std::string* Value);
    std::string ResolveDeprecated(const std::string& ProviderName, const std::string& Name) const;

    TComponent* FOwner;
    TGetProviderFunc FGetProviderFunc;
};

// ---------------------------------------------------------------------------
// TSpecificOptionsHolder: owns the list and notes whether it changed since
// its component last handed it to the provider objects. Subclasses guard
// the change (a connected connection disconnects first, an open dataset or
// active transaction refuses).
// ---------------------------------------------------------------------------
class TSpecificOptionsHolder : public TPersistent, public IStreamedProperties {
public:
    TSpecificOptionsHolder(TComponent* Owner, TGetProviderFunc GetProvider);
    ~TSpecificOptionsHolder() override = default;
    const char* ClassName() const noexcept override { return "TSpecificOptionsHolder"; }
    // Form data: the lines as "Strings" (the component's "SpecificOptions"),
    // written when there are any. A line the provider refuses fails the
    // read (EReadError) before anything changes.
    void DefineProperties(TFiler& Filer) override;
    TSpecificOptionsHolder(const TSpecificOptionsHolder&) = delete;
    TSpecificOptionsHolder& operator=(const TSpecificOptionsHolder&) = delete;

    virtual void ValuesChanging() {}
    virtual void ValuesChanged() { FIsModified = true; }

    TSpecificOptionsList& Values() { return *FValues; }
    bool IsModified() const { return FIsModified; }
    void SetIsModified(bool Value) { FIsModified = Value; }

protected:
    std::unique_ptr<TSpecificOptionsList> FValues;
    bool FIsModified = false;
};

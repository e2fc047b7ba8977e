// Provider-specific option lines: validation against the provider's option
// tables, lookups by plain, qualified and deprecated names, stored form.
#include "data/access/UniSpecificOptions.h"

#include "data/access/DAConsts.h"
#include "data/access/DBAccess.h"
#include "data/access/UniProvider.h"
#include "framework/Text.h"
#include "platform/ScopeExit.h"

// Keeps provider options as text lines of the form provider.option=value and has the provider
// check each name and value before it is stored. Names may come plain, qualified or deprecated;
// IndexOfOption tries these forms in turn, while additions and replacements are stored qualified.
// The provider is fetched through a callback at each use, so a plain name follows the owner's
// current provider. The holder wraps one such list, passes on its change events and streams it to
// and from a form.
TSpecificOptionsList::TSpecificOptionsList(TComponent* Owner, TGetProviderFunc GetProvider)
    : FOwner(Owner), FGetProviderFunc(std::move(GetProvider)) {}

TUniProvider* TSpecificOptionsList::GetProvider() const {
    TUniProvider* provider = FGetProviderFunc ? FGetProviderFunc() : nullptr;
    // Plain names cannot be resolved without a provider, so its absence is an error here and not a
    // null result.
    if (!provider) DatabaseError(dacons::SProviderNotDefined);
    return provider;
}

void TSpecificOptionsList::SplitOptionName(const std::string& Name, std::string& ProviderPart,
                                           std::string& OptionPart) {
    // Splits at the first dot: "P.A.B" gives "P" and "A.B", and "A" gives an empty provider part.
    const size_t dot = Name.find('.');
    if (dot == std::string::npos) {
        ProviderPart.clear();
        OptionPart = Name;
    } else {
        ProviderPart = Name.substr(0, dot);
        OptionPart = Name.substr(dot + 1);
    }
}

TUniProvider* TSpecificOptionsList::ProviderOf(const std::string& ProviderName) const {
    // An empty name stands for the owner's current provider; any other is looked up among the
    // registered ones.
    if (ProviderName.empty()) return GetProvider();
    TUniProvider* provider = UniProviders().GetProvider(ProviderName);
    if (!provider) CheckProviderName(ProviderName);
    return provider;
}

std::string TSpecificOptionsList::ValidateOption(const std::string& ProviderName, const std::string& Name,
                                                 const std::string* Value) {
    TUniProvider* provider = ProviderOf(ProviderName);
    const std::string prefix = ProviderName.empty() ? provider->ProviderName() : ProviderName;
    // A null Value asks for a check of the name alone. An empty string is still a value and is
    // checked as one.
    if (Value) return provider->ValidateOption(FOwner, prefix, Name, *Value);
    return provider->ValidateOption(FOwner, prefix, Name);
}

std::string TSpecificOptionsList::ValidateOption(const std::string& Name, const std::string& Value) {
    std::string providerPart, optionPart;
    SplitOptionName(Name, providerPart, optionPart);
    const std::string own = ValidateOption(providerPart, optionPart, &Value);
    // The provider's form of the name is returned, with a prefix only if the caller gave one.
    return providerPart.empty() ? own : providerPart + "." + own;
}

std::string TSpecificOptionsList::ValidateOption(const std::string& Name) {
    std::string providerPart, optionPart;
    SplitOptionName(Name, providerPart, optionPart);
    const std::string own = ValidateOption(providerPart, optionPart, nullptr);
    return providerPart.empty() ? own : providerPart + "." + own;
}

std::string TSpecificOptionsList::ResolveDeprecated(const std::string& ProviderName,
                                                    const std::string& Name) const {
    TUniProvider* provider = ProviderOf(ProviderName);
    TOptionsList* list = provider->GetComponentOptionsList(FOwner);
    // An empty result means that the name is not a known deprecated one, or that this owner has no
    // option list.
    if (!list) return std::string();
    TOption* option = list->OptionByDeprecatedName(Name);
    return option ? option->OptionName() : std::string();
}

std::string TSpecificOptionsList::ResolveDeprecated(const std::string& Name) const {
    std::string providerPart, optionPart;
    SplitOptionName(Name, providerPart, optionPart);
    const std::string own = ResolveDeprecated(providerPart, optionPart);
    // Tested before the prefix is added, since "P." would no longer look like a failure to the
    // caller.
    if (own.empty()) return own;
    return providerPart.empty() ? own : providerPart + "." + own;
}

int TSpecificOptionsList::IndexOfOption(const std::string& Name) const {
    // The exact name comes first, so a direct hit needs no provider. Any other plain name does,
    // and raises an error if there is none.
    int index = IndexOfName(Name);
    if (index >= 0) return index;
    const std::string resolved = ResolveDeprecated(Name);
    if (!resolved.empty()) {
        index = IndexOfName(resolved);
        if (index >= 0) return index;
    }
    // Stored lines are qualified, so a plain name is tried again under the current provider. With
    // provider P and the line "P.Opt=1", "Opt" misses above and is found here as "P.Opt".
    if (!Name.empty() && Name.find('.') == std::string::npos) {
        const std::string provider = GetProvider()->ProviderName();
        index = IndexOfName(provider + "." + Name);
        if (index >= 0) return index;
        const std::string deprecated = ResolveDeprecated(provider, Name);
        if (!deprecated.empty()) index = IndexOfName(provider + "." + deprecated);
    }
    return index;
}

std::string TSpecificOptionsList::GetValue(const std::string& Name) {
    const int index = IndexOfOption(Name);
    if (index < 0) {
        // Called only for its refusal: an unknown option raises the provider's error, while a
        // known one that is not set reads as empty.
        ValidateOption(Name);
        return std::string();
    }
    return ValueFromIndex(index);
}

void TSpecificOptionsList::SetValue(const std::string& Name, const std::string& Value) {
    // Comes before any change, so a refused name or value leaves the list as it was. This also
    // applies when an empty value is about to delete the line.
    const std::string full = ValidateOption(Name, Value);
    const int index = IndexOfOption(full);
    // An empty value means "not set": the line is removed, or nothing happens if there was none.
    if (Value.empty()) {
        if (index >= 0) Delete(index);
        return;
    }
    std::string providerPart, optionPart;
    SplitOptionName(full, providerPart, optionPart);
    // Fixes a plain name to the provider of this moment. With provider P, setting "Opt" to "5"
    // stores "P.Opt=5".
    if (providerPart.empty()) providerPart = GetProvider()->ProviderName();
    const std::string line = providerPart + "." + optionPart + "=" + Value;
    // Goes straight to the base class, because the line is already validated and the overrides
    // here would run CheckLine on it again.
    if (index >= 0)
        TStringList::Put(index, line);
    else
        TStringList::AddObject(line, nullptr);
}

std::string TSpecificOptionsList::CheckLine(const std::string& S, bool TrimName) {
    // Empty lines pass unchecked, and no provider is needed for them.
    if (S.empty()) return S;
    std::string prefix, name, value;
    ExtractOption(S, prefix, name, value);
    if (TrimName) name = Trim(name);
    const std::string own = ValidateOption(prefix, name, &value);
    const std::string provider = prefix.empty() ? GetProvider()->ProviderName() : prefix;
    // Only the name may be rewritten by the provider; the value is stored as given. With provider
    // P, " Opt =5" becomes "P.Opt=5" when TrimName is set.
    return provider + "." + own + "=" + value;
}

int TSpecificOptionsList::AddObject(const std::string& S, TObject* AObject) {
    // The check runs before the base class is called, so a refused line is not added.
    return TStringList::AddObject(CheckLine(S, true), AObject);
}

void TSpecificOptionsList::InsertObject(int Index, const std::string& S, TObject* AObject) {
    TStringList::InsertObject(Index, CheckLine(S, true), AObject);
}

void TSpecificOptionsList::Put(int Index, const std::string& S) {
    // Unlike the adding methods, a replacement keeps blanks around the name, and the provider
    // judges it with them.
    TStringList::Put(Index, CheckLine(S, false));
}

std::vector<std::string> TSpecificOptionsList::WriteData() const {
    std::vector<std::string> lines;
    auto* connection = dynamic_cast<TCustomDAConnection*>(FOwner);
    for (int i = 0; i < Count(); ++i) {
        std::string line = Get(i);
        if (connection) {
            std::string prefix, name, value;
            ExtractOption(line, prefix, name, value);
            // For a connection the key is written under another name with its value encrypted, so
            // "P.EncryptionKey=..." leaves as "P.EncryptedKey=..." plus hex text. The list itself
            // is not changed.
            if (name == "EncryptionKey")
                line = (prefix.empty() ? std::string() : prefix + ".") +
                       "EncryptedKey=" + connection->EncryptToHex(value);
        }
        lines.push_back(line);
    }
    return lines;
}

namespace {

// A connection's stored "EncryptedKey" line back as its "EncryptionKey".
std::string StoredLineToOption(TComponent* Owner, std::string Line) {
    auto* connection = dynamic_cast<TCustomDAConnection*>(Owner);
    if (!connection) return Line;
    std::string prefix, name, value;
    ExtractOption(Line, prefix, name, value);
    // The exact reverse of the swap in WriteData. The two must change together, or stored forms no
    // longer load.
    if (name == "EncryptedKey")
        Line = (prefix.empty() ? std::string() : prefix + ".") +
               "EncryptionKey=" + connection->DecryptFromHex(value);
    return Line;
}

} // namespace

void TSpecificOptionsList::CheckData(const std::vector<std::string>& Lines) {
    // The normalised line is thrown away: the call serves only to raise an error on the first line
    // refused.
    for (const std::string& line : Lines)
        CheckLine(StoredLineToOption(FOwner, line), true);
}

void TSpecificOptionsList::ReadData(const std::vector<std::string>& Lines) {
    // All lines are checked before Clear, so one refused line leaves the present options in place.
    CheckData(Lines);
    BeginUpdate();
    // Ends the update even if an Add throws.
    platform::ScopeExit cleanup([&] { EndUpdate(); });
    Clear();
    for (const std::string& line : Lines)
        Add(StoredLineToOption(FOwner, line));
}

// ---- TSpecificOptionsHolder -----------------------------------------------------------

TSpecificOptionsHolder::TSpecificOptionsHolder(TComponent* Owner, TGetProviderFunc GetProvider)
    : FValues(std::make_unique<TSpecificOptionsList>(Owner, std::move(GetProvider))) {
    // Both callbacks hold the address of this holder, so it must not be moved while the list
    // exists.
    FValues->OnChanging = [this](TObject*) { ValuesChanging(); };
    FValues->OnChange = [this](TObject*) { ValuesChanged(); };
}

void TSpecificOptionsHolder::DefineProperties(TFiler& Filer) {
    Filer.DefineCheckedProperty(
        "Strings",
        [this](TReader& r) {
            // The whole list is read off the stream before any line is judged, so a refusal finds
            // the reader already past its end.
            std::vector<std::string> lines;
            r.ReadListBegin();
            while (!r.EndOfList())
                lines.push_back(r.ReadString());
            r.ReadListEnd();
            // The provider's refusal names the option; the reader's error
            // kind says that the form, not the program, is at fault.
            try {
                // In a checking pass the lines are only validated and the current options stay as
                // they are.
                if (r.Checking())
                    FValues->CheckData(lines);
                else
                    FValues->ReadData(lines);
            } catch (const EReadError&) {
                // Already the right kind of error, so it passes on as it is and is not rebuilt
                // from its message by the next handler.
                throw;
            } catch (const Exception& e) {
                throw EReadError(e.Message());
            }
        },
        [this](TWriter& w) {
            w.WriteListBegin();
            // Uses WriteData and not the raw lines, so that a connection's key goes out in its
            // encrypted form.
            for (const std::string& line : FValues->WriteData())
                w.WriteString(line);
            w.WriteListEnd();
        },
        FValues->Count() > 0);
}

// Small value types and text helpers of the HTTP client: dotted versions,
// credentials, the web proxy, URL splitting, header value parsing and form
// encoding. No locks, no threads: one object serves one caller at a time.
#pragma once

#include "framework/Classes.h"
#include "net/CRVio.h"

#include <string>
#include <vector>

// A dotted version number such as the HTTP protocol version; Build and
// Revision are -1 when absent.
class TScVersion : public TPersistent {
public:
    TScVersion() = default;
    TScVersion(int AMajor, int AMinor, int ABuild = -1, int ARevision = -1)
        : Major(AMajor), Minor(AMinor), Build(ABuild), Revision(ARevision) {}
    const char* ClassName() const noexcept override { return "TScVersion"; }
    void AssignTo(TPersistent* Dest) const override;
    bool IsEqual(const TScVersion& Obj) const;
    std::string ToString() const;
    // Raises EConvertError "Invalid version format".
    void Parse(const std::string& Value);

    int Major = 0;
    int Minor = 0;
    int Build = -1;
    int Revision = -1;
};

class TScNetworkCredential : public TPersistent {
public:
    const char* ClassName() const noexcept override { return "TScNetworkCredential"; }
    void AssignTo(TPersistent* Dest) const override;
    std::string Domain, Password, UserName;
};

inline constexpr int DefValWebPort = 8080;

// The proxy an HTTP request goes through; an empty Address means none.
class TScWebProxy : public TPersistent {
public:
    const char* ClassName() const noexcept override { return "TScWebProxy"; }
    void AssignTo(TPersistent* Dest) const override;
    TScNetworkCredential& Credentials() { return FCredentials; }
    const TScNetworkCredential& Credentials() const { return FCredentials; }
    void SetCredentials(const TScNetworkCredential& Value) { FCredentials.Assign(&Value); }

    std::string Address;
    int Port = DefValWebPort;
    TCRSocksVersion SocksVersion = svNoSocks;

private:
    TScNetworkCredential FCredentials;
};

// URL splitting and header value parsing (functions only).
struct TScHttpParser {
    static void ParseURL(const std::string& URL, std::string& Scheme, std::string& User,
                         std::string& Password, std::string& NetworkLocation, std::string& Port,
                         std::string& Path, std::string& Resource, std::string& Parameters,
                         std::string& Query, std::string& Fragment);
    static std::string ParseScheme(std::string& Str);
    static std::string ParseFragment(std::string& Str) { return GetToEnd('#', Str, true); }
    static std::string ParseQuery(std::string& Str) { return GetToEnd('?', Str, true); }
    static std::string ParseNetworkLocation(std::string& Str);
    static std::string ParseParameters(std::string& Str) { return GetToEnd(';', Str, true); }
    static std::string ParseResource(std::string& Str);
    static std::string ParseUserPassword(std::string& Str);
    static std::string ParsePassword(std::string& Str) { return GetToEnd(':', Str, false); }
    static std::string ParsePort(std::string& Str) { return GetToEnd(':', Str, true); }
    static std::string GetToEnd(char Sym, std::string& Str, bool IncludeSym);
    static std::string NthWord(const std::string& InputString, char Delimiter, int Number);
    static int WordsCount(const std::string& InputString, char Delimiter);
    static void ParseKeyValue(const std::string& Token, std::string& Key, std::string& Value);
    static std::vector<std::string> ParseTokens(const std::string& Tokens, char Delimiter);
    static bool ContainsItem(const std::string& Token, const std::string& Tokens);
    static std::string AppendOrReplaceHeaderItem(const std::string& Header, const std::string& OldItem,
                                                 const std::string& NewItem);
};

// The text encodings form encoding can use: UTF-8, or the system's 8-bit
// code page (1252), which writes characters it cannot hold as "&#N;".
enum class TUrlEncoding { Utf8, Ansi };

// Form encoding of UTF-8 text: blank to "+", safe characters as they are,
// every other byte of the encoded character as "%XX".
std::string WWWUrlEncode(const std::string& Value, TUrlEncoding Encoding = TUrlEncoding::Utf8);

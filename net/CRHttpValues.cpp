// HTTP value types: version text, URL splitting, header items, form encoding.
#include "net/CRHttpValues.h"

#include "framework/Text.h"
#include "platform/Exception.h"

#include <cstdio>

namespace {

constexpr const char* SInvalidVersionFormat = "Invalid version format";
// WWWUrlEncode writes these characters unchanged, so adding one here stops it from being escaped.
// '+' is left out because an encoded blank uses it: a literal plus has to become "%2B" to stay
// distinct.
constexpr const char* SafeChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789*-._";

bool CharIsSafe(char C) {
    // The scan ends at the terminating zero, so a zero byte in a value counts as unsafe and gets
    // escaped.
    for (const char* p = SafeChars; *p; ++p)
        if (*p == C) return true;
    return false;
}

// Pieces of Text cut at every Delimiter, untrimmed.
std::vector<std::string> Cut(const std::string& Text, char Delimiter) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // N delimiters give N + 1 pieces, empty ones included: "a,,b" gives "a", "" and "b". Empty
    // text gives one empty piece, so callers that want none must test for that first.
    for (;;) {
        const std::size_t at = Text.find(Delimiter, start);
        out.push_back(Text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return out;
}

} // namespace

// ------------------------------------------------------------ TScVersion

void TScVersion::AssignTo(TPersistent* Dest) const {
    if (auto* v = dynamic_cast<TScVersion*>(Dest)) {
        v->Major = Major, v->Minor = Minor, v->Build = Build, v->Revision = Revision;
        return;
    }
    TPersistent::AssignTo(Dest);
}

bool TScVersion::IsEqual(const TScVersion& Obj) const {
    return Major == Obj.Major && Minor == Obj.Minor && Build == Obj.Build && Revision == Obj.Revision;
}

std::string TScVersion::ToString() const {
    std::string s = std::to_string(Major) + "." + std::to_string(Minor);
    // A version parsed from "1.1" holds -1 in both optional parts and prints as "1.1" again, while
    // a part equal to 0 is printed.
    if (Build > -1) s += "." + std::to_string(Build);
    if (Revision > -1) s += "." + std::to_string(Revision);
    return s;
}

// Accepts two to four numbers separated by dots. The fields are assigned only after the whole text
// has been checked, so a failed parse leaves the object as it was. An empty number counts as 0:
// "1." gives 1.0.
void TScVersion::Parse(const std::string& Value) {
    int value = 0, dots = 0;
    int parts[3] = {0, 0, 0};
    for (char c : Value) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            // The limit is tested after every digit, which keeps the next step within an int:
            // 134217727 * 10 + 9 is 1342177279, below 2147483647.
            if (value > 134217727) throw EConvertError(SInvalidVersionFormat);
        } else if (c == '.') {
            // parts holds the three numbers that end in a dot, so a fourth dot would write past
            // the array.
            if (dots == 3) throw EConvertError(SInvalidVersionFormat);
            parts[dots++] = value;
            value = 0;
        } else {
            throw EConvertError(SInvalidVersionFormat);
        }
    }
    if (dots == 0) throw EConvertError(SInvalidVersionFormat);
    // The last number has no dot after it and is still in value. For "1.2.3" dots is 2, parts
    // starts with 1, 2 and value is 3, which gives Build 3 and Revision -1.
    Major = parts[0];
    Minor = dots == 1 ? value : parts[1];
    Build = dots == 1 ? -1 : dots == 2 ? value : parts[2];
    Revision = dots == 3 ? value : -1;
}

void TScNetworkCredential::AssignTo(TPersistent* Dest) const {
    if (auto* c = dynamic_cast<TScNetworkCredential*>(Dest)) {
        c->Domain = Domain, c->Password = Password, c->UserName = UserName;
        return;
    }
    TPersistent::AssignTo(Dest);
}

void TScWebProxy::AssignTo(TPersistent* Dest) const {
    if (auto* p = dynamic_cast<TScWebProxy*>(Dest)) {
        p->Address = Address, p->Port = Port, p->SocksVersion = SocksVersion;
        p->SetCredentials(FCredentials);
        return;
    }
    TPersistent::AssignTo(Dest);
}

// ------------------------------------------------------------ URLs

std::string TScHttpParser::GetToEnd(char Sym, std::string& Str, bool IncludeSym) {
    // Cuts Str at the first Sym and returns the tail. With '?' and IncludeSym, "a?b" returns "?b"
    // and leaves "a". Without a Sym the result is empty and Str is untouched.
    const std::size_t at = Str.find(Sym);
    if (Str.empty() || at == std::string::npos) return std::string();
    std::string out = Str.substr(IncludeSym ? at : at + 1);
    Str.erase(at);
    return out;
}

std::string TScHttpParser::ParseScheme(std::string& Str) {
    // Shorter text would make the unsigned size() - 2 below wrap around.
    if (Str.size() < 3) return std::string();
    std::size_t i = 0;
    const auto schemeChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '-' || c == '.';
    };
    // Stopping at size() - 2 keeps Str[i + 1] inside the text for the test that follows.
    while (schemeChar(Str[i]) && i < Str.size() - 2)
        ++i;
    if (Str[i] == ':' && Str[i + 1] == '/') {
        std::string scheme = Str.substr(0, i + 1);
        Str.erase(0, i + 1);
        return scheme;
    }
    return std::string();
}

// Takes the host part off the front and leaves Str starting at the path's slash: "//h/p" and "h/p"
// both give "h" and leave "/p". Text that starts with a single slash has no host, and text without
// any slash is all host.
std::string TScHttpParser::ParseNetworkLocation(std::string& Str) {
    if (Str.rfind("//", 0) == 0) {
        const std::size_t end = Str.find('/', 2);
        std::string loc = Str.substr(2, end == std::string::npos ? std::string::npos : end - 2);
        Str.erase(0, end == std::string::npos ? Str.size() : end);
        return loc;
    }
    const std::size_t slash = Str.find('/');
    if (slash == std::string::npos) {
        std::string loc = Str;
        Str.clear();
        return loc;
    }
    if (slash == 0) return std::string();
    std::string loc = Str.substr(0, slash);
    Str.erase(0, slash);
    return loc;
}

std::string TScHttpParser::ParseResource(std::string& Str) {
    // Without a dot the last segment stays in the path: "/a/b" yields no resource, whereas
    // "/a/b.html" yields "b.html" and leaves "/a/".
    if (Str.find('.') == std::string::npos) return std::string();
    const std::size_t slash = Str.rfind('/');
    if (slash == std::string::npos) return std::string();
    std::string res = Str.substr(slash + 1);
    Str.erase(slash + 1);
    return res;
}

std::string TScHttpParser::ParseUserPassword(std::string& Str) {
    const std::size_t at = Str.find('@');
    if (at == std::string::npos) return std::string();
    std::string user = Str.substr(0, at);
    Str.erase(0, at + 1);
    return user;
}

void TScHttpParser::ParseURL(const std::string& URL, std::string& Scheme, std::string& User,
                             std::string& Password, std::string& NetworkLocation, std::string& Port,
                             std::string& Path, std::string& Resource, std::string& Parameters,
                             std::string& Query, std::string& Fragment) {
    std::string work = URL;
    Scheme = ParseScheme(work);
    Fragment = ParseFragment(work);
    Query = ParseQuery(work);
    NetworkLocation = ParseNetworkLocation(work);
    Parameters = ParseParameters(work);
    Resource = ParseResource(work);
    if (work.empty()) work = "/";
    Path = work;
    User.clear();
    Password.clear();
    Port.clear();
    if (!NetworkLocation.empty()) {
        // User and password must leave first: in "u:p@h:81" the port search would otherwise stop
        // at the colon before the password.
        User = ParseUserPassword(NetworkLocation);
        Password = ParsePassword(User);
        Port = ParsePort(NetworkLocation);
    }
}

// ------------------------------------------------------------ header values

std::string TScHttpParser::NthWord(const std::string& InputString, char Delimiter, int Number) {
    // Words count from 1 and come back untrimmed; a number out of range gives an empty string.
    if (Number < 1 || InputString.empty()) return std::string();
    const std::vector<std::string> words = Cut(InputString, Delimiter);
    return Number <= static_cast<int>(words.size()) ? words[static_cast<std::size_t>(Number - 1)]
                                                    : std::string();
}

int TScHttpParser::WordsCount(const std::string& InputString, char Delimiter) {
    // Apart from this case the count equals the number of pieces Cut makes, so 1 to WordsCount are
    // the valid numbers for NthWord.
    if (InputString.empty()) return 0;
    int n = 1;
    for (char c : InputString)
        if (c == Delimiter) ++n;
    return n;
}

void TScHttpParser::ParseKeyValue(const std::string& Token, std::string& Key, std::string& Value) {
    // Only the first colon separates, so "Host: a:80" gives the value "a:80". The key is not
    // trimmed.
    const std::size_t at = Token.find(':');
    if (at == std::string::npos) {
        Key = Token;
        Value.clear();
        return;
    }
    Key = Token.substr(0, at);
    Value = Trim(Token.substr(at + 1));
}

std::vector<std::string> TScHttpParser::ParseTokens(const std::string& Tokens, char Delimiter) {
    std::vector<std::string> out;
    if (Tokens.empty()) return out;
    std::vector<std::string> pieces = Cut(Tokens, Delimiter);
    // Just one empty piece is dropped: "a,b," gives two tokens, but "a,,b" keeps its empty middle
    // one.
    if (Tokens.back() == Delimiter) pieces.pop_back(); // nothing follows a final delimiter
    for (auto& p : pieces)
        out.push_back(Trim(p));
    return out;
}

bool TScHttpParser::ContainsItem(const std::string& Token, const std::string& Tokens) {
    for (const auto& piece : Cut(Tokens, ','))
        if (SameText(Trim(piece), Token)) return true;
    return false;
}

// Replaces the first item that matches OldItem, removes it when NewItem is empty, and appends
// NewItem when nothing matches. With OldItem "b" and NewItem "c", "a, b" becomes "a, c".
std::string TScHttpParser::AppendOrReplaceHeaderItem(const std::string& Header, const std::string& OldItem,
                                                     const std::string& NewItem) {
    std::vector<std::string> items = Cut(Header, ',');
    // Cut returns one empty piece for an empty header, which an empty OldItem could match; the
    // test on Header keeps that case out of the loop.
    for (std::size_t i = 0; i < items.size() && !Header.empty(); ++i) {
        if (!SameText(Trim(items[i]), OldItem)) continue;
        if (NewItem.empty())
            items.erase(items.begin() + static_cast<std::ptrdiff_t>(i));
        else
            items[i] = (i == 0 ? "" : " ") + NewItem;
        std::string out;
        for (std::size_t k = 0; k < items.size(); ++k)
            out += (k ? "," : "") + items[k];
        return out;
    }
    if (Header.empty()) return NewItem;
    return NewItem.empty() ? Header : Header + ", " + NewItem;
}

// ------------------------------------------------------------ form encoding

std::string WWWUrlEncode(const std::string& Value, TUrlEncoding Encoding) {
    std::string out;
    std::size_t i = 0;
    while (i < Value.size()) {
        const unsigned char c = static_cast<unsigned char>(Value[i]);
        if (c == ' ') {
            out += '+';
            ++i;
            continue;
        }
        if (CharIsSafe(static_cast<char>(c))) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // One whole character of the UTF-8 text.
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A zero length means that the byte cannot start a UTF-8 character. The second test
        // catches a character cut short by the end of the text.
        if (len == 0 || i + len > Value.size()) throw EConvertError("Invalid UTF-8 text in a form value");
        const std::string ch = Value.substr(i, len);
        std::u16string units = Utf8ToUtf16(ch);
        char32_t cp = units.empty() ? 0 : units[0];
        // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (units.size() == 2) cp = 0x10000 + ((units[0] - 0xD800) << 10) + (units[1] - 0xDC00);
        const std::string bytes = Encoding == TUrlEncoding::Utf8 ? ch : Utf16ToCp1252(units);
        // A '?' in the converted bytes marks a character the code page lacks, unless the text
        // itself was "?". In Ansi mode such a character is written as its decimal code point.
        const bool lost = ch != "?" && bytes.find('?') != std::string::npos;
        if (!bytes.empty() && !lost) {
            char hex[4];
            for (unsigned char b : bytes) {
                std::snprintf(hex, sizeof hex, "%%%02X", b);
                out += hex;
            }
        } else {
            out += "&#" + std::to_string(static_cast<unsigned long>(cp)) + ";";
        }
        i += len;
    }
    return out;
}

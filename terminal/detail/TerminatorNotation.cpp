// The decimal-code notation of terminator settings.
#include "terminal/detail/TerminatorNotation.h"

#include <cstdlib>

namespace detail {

namespace {

// Compares as unsigned, so that bytes from 128 up are not trimmed as controls.
std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ')
        ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ')
        --b;
    return s.substr(a, b - a);
}

// Reads decimal, or hexadecimal after "$". It succeeds only if the number reaches the end of the
// text; `value` counts only when the result is true.
bool ReadInteger(const std::string& s, long& value) {
    if (s.empty())
        return false;
    char* end = nullptr;
    if (s[0] == '$')
        value = s.size() > 1 ? std::strtol(s.c_str() + 1, &end, 16) : 0;
    else
        value = std::strtol(s.c_str(), &end, 10);
    return end && *end == '\0' && (s[0] != '$' || s.size() > 1);
}

// Turns "#13" or "#$0D" into the byte 13; a token that is not a full number is returned as text.
// The double modulo wraps codes into one byte: 300 gives 44, -1 gives 255.
std::string CloseToken(const std::string& token) {
    long v;
    if (token.size() > 1 && token[0] == '#' && ReadInteger(token.substr(1), v))
        return std::string(1, static_cast<char>(((v % 256) + 256) % 256));
    return token;
}

} // namespace

// The remark has to go before the split, or its text would end up in the terminator: "#3 | ETX" is
// the single byte 3.
std::string TerminatorToBytes(const std::string& Text) {
    std::string text = Text;
    auto bar = text.find(" | ");
    if (bar != std::string::npos)
        text = text.substr(0, bar);
    text = Trim(text);
    std::string out, token;
    for (char c : text) {
        // Only a comma after an open token separates; one with no token open starts the next
        // token.
        if (c == ',' && !token.empty()) {
            out += CloseToken(token);
            token.clear();
        } else
            token += c;
    }
    if (!token.empty())
        out += CloseToken(token);
    return out;
}

// Loops over unsigned bytes, so that 200 is written "#200" and not as a negative number.
std::string BytesToTerminator(const std::string& Bytes) {
    std::string out;
    for (unsigned char c : Bytes) {
        if (!out.empty())
            out += ",";
        out += "#" + std::to_string(c);
    }
    return out;
}

} // namespace detail

// Byte-string routines of the terminal protocols and log lines.
#include "terminal/detail/MTerBytes.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace detail {

// Example: 0x1234 in 2 bytes gives 34 12. A width too small for the value drops its high bytes; a
// larger one adds zero bytes at the end.
std::string IntToLE(uint32_t value, int width)
{
    std::string out;
    for (int i = 0; i < width; ++i) {
        out.push_back(static_cast<char>(value & 0xFF));
        value >>= 8;
    }
    return out;
}

// Starts at the most significant byte, the last one read, and shifts each further byte in below
// it: 34 12 gives 0x1234. Bytes after the fourth are ignored.
uint32_t LEToInt(std::string_view bytes)
{
    uint32_t v = 0;
    size_t n = bytes.size() < 4 ? bytes.size() : 4;
    for (size_t i = n; i-- > 0;)
        v = (v << 8) | static_cast<unsigned char>(bytes[i]);
    return v;
}

// Example: 42 in width 5 gives "00042", while 12345 in width 3 gives "123", losing its low digits.
// `width` must not be negative.
std::string ZeroPad(long long value, int width)
{
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) >= width)
        return s.substr(0, static_cast<size_t>(width));
    return std::string(static_cast<size_t>(width) - s.size(), '0') + s;
}

std::string DigitsOnly(std::string_view text)
{
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9')
            out.push_back(c);
    return out;
}

// The casts to unsigned matter: with a signed char, bytes from 128 up would compare as negative
// and be trimmed as if they were controls.
std::string TrimControls(std::string_view text)
{
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    return std::string(text.substr(b, e - b));
}

std::string TranslateBytes(std::string_view bytes)
{
    // Indexed by the byte's code. A null entry has no name here, so the byte falls through to the
    // numeric form: code 4 is shown as "[4]", and so is 127 as "[127]".
    static const char* const names[32] = {
        "[NUL]", "[SOH]", "[STX]", "[ETX]", nullptr, "[ENQ]", "[ACK]", nullptr,
        "[BS]",  "[TAB]", "[LF]",  nullptr, "[FF]",  "[CR]",  nullptr, nullptr,
        nullptr, "[WAK]", nullptr, nullptr, nullptr, "[NAK]", nullptr, nullptr,
        nullptr, nullptr, nullptr, "[ESC]", "[FS]",  "[GS]",  nullptr, nullptr};
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto c = static_cast<unsigned char>(ch);
        if (c >= 32 && c <= 126)
            out.push_back(static_cast<char>(c));
        else if (c < 32 && names[c])
            out += names[c];
        else
            out += "[" + std::to_string(c) + "]";
    }
    return out;
}

namespace {

// A "#" token whose rest is a decimal or "$"-hexadecimal integer becomes
// one byte; anything else is copied as it is.
void AppendToken(std::string& out, const std::string& token)
{
    // A lone "#" is not a code and is copied.
    if (token.size() > 1 && token[0] == '#') {
        std::string num = token.substr(1);
        int base = 10;
        if (num[0] == '$') {
            base = 16;
            num.erase(0, 1);
        }
        // "#$" has no digits left after the prefix and is copied unchanged.
        if (!num.empty()) {
            char* end = nullptr;
            long long v = std::strtoll(num.c_str(), &end, base);
            // The whole token must be a number, so "#13x" stays text. strtoll skips leading blanks
            // by itself; the test of the first character keeps a decimal token such as "# 5" from
            // being taken as a code.
            if (end && *end == '\0' && (std::isdigit(static_cast<unsigned char>(num[0])) || num[0] == '-' ||
                                        num[0] == '+' || base == 16)) {
                // Reduces the code to one byte, negative ones too: 256 gives 0 and -1 gives 255.
                out.push_back(static_cast<char>(static_cast<unsigned char>(((v % 256) + 256) % 256)));
                return;
            }
        }
    }
    out += token;
}

} // namespace

// Drops the remark after " | " first, then trims, then splits at commas: "#2,AB,#3" gives the byte
// 2, the letters AB and the byte 3.
std::string NotationToBytes(std::string_view text)
{
    size_t bar = text.find(" | ");
    if (bar != std::string_view::npos)
        text = text.substr(0, bar);
    // Trim blanks only (not controls): the notation is typed text.
    size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    text = text.substr(b, e - b);

    std::string out, token;
    for (char c : text) {
        // A comma met while no token is open is data and begins the next token, so "A,,B" yields
        // "A,B".
        if (c == ',' && !token.empty()) {
            AppendToken(out, token);
            token.clear();
        } else {
            token.push_back(c);
        }
    }
    if (!token.empty())
        AppendToken(out, token);
    return out;
}

// Each byte adds at least two characters, so a non-empty `out` is enough to tell that a separator
// is due.
std::string BytesToNotation(std::string_view bytes)
{
    std::string out;
    for (char c : bytes) {
        if (!out.empty())
            out.push_back(',');
        out += "#" + std::to_string(static_cast<unsigned char>(c));
    }
    return out;
}

// Formats the absolute value and adds the sign at the end, so that the grouping counts digits
// only: -1234.5 gives "-1.234,5000".
std::string FormatWeightBr(double value)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", std::fabs(value));
    std::string s(buf);
    size_t dot = s.find('.');
    std::string ip = s.substr(0, dot), fp = s.substr(dot + 1);
    std::string grouped;
    for (size_t i = 0; i < ip.size(); ++i) {
        if (i > 0 && (ip.size() - i) % 3 == 0)
            grouped.push_back('.');
        grouped.push_back(ip[i]);
    }
    // Amounts smaller than half of the fourth decimal show as zero, so they get no sign: -0.00001
    // gives "0,0000".
    bool negative = value < 0 && std::fabs(value) >= 0.00005;
    return (negative ? "-" : "") + grouped + "," + fp;
}

} // namespace detail

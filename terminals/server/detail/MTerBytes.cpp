// Small text helpers of the terminal component.
#include "terminals/server/detail/MTerBytes.h"

namespace terminal_detail {

std::string TrimControls(std::string_view text) {
    size_t b = 0, e = text.size();
    // Without the unsigned cast, bytes from 128 up would be negative where char is signed, and be
    // trimmed too.
    while (b < e && static_cast<unsigned char>(text[b]) <= 32)
        ++b;
    // All-blank text stops here with e == b, giving an empty string.
    while (e > b && static_cast<unsigned char>(text[e - 1]) <= 32)
        --e;
    return std::string(text.substr(b, e - b));
}

std::string QuotedStr(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        out.push_back(c);
        // So a'b becomes 'a''b'.
        if (c == '\'') out.push_back('\'');
    }
    return out + "'";
}

} // namespace terminal_detail

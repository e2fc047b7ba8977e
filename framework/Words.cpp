// The first word of a text (see Words.h).
#include "framework/Words.h"

std::string ExtractFirstWord(std::string& s, std::string_view separator) {
    // An empty separator would match at 0, giving empty words and never shortening s.
    const size_t p = separator.empty() ? std::string::npos : s.find(separator);
    if (p == std::string::npos) {
        std::string word = std::move(s);
        // Moving from a string leaves its contents unspecified.
        s.clear();
        return word;
    }
    std::string word = s.substr(0, p);
    // Drops the separator too: "a,b" leaves "b".
    s.erase(0, p + separator.size());
    return word;
}

// Returns a copy, so the result outlives the viewed text.
std::string GetFirstWord(std::string_view s, std::string_view separator) {
    const size_t p = separator.empty() ? std::string_view::npos : s.find(separator);
    return std::string(p == std::string_view::npos ? s : s.substr(0, p));
}

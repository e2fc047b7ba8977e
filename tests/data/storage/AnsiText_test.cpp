// The record store's text comparisons answer exactly as the platform's
// dictionary order does on the converted texts, whichever way they take.
#include "data/storage/AnsiText.h"
#include "framework/Text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

int Sign(int v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

int Platform(const std::string& a, const std::string& b, bool ignoreCase) {
    const std::string x = Cp1252ToUtf8(a), y = Cp1252ToUtf8(b);
    return Sign(ignoreCase ? AnsiCompareText(x, y) : AnsiCompareStr(x, y));
}

// Both forms of the 8-bit comparison: counted texts, and zero-terminated
// texts that end at their first zero byte.
void ExpectPlatformOrder(const std::string& a, const std::string& b) {
    for (bool ignoreCase : {false, true}) {
        ASSERT_EQ(::AnsiCollate(a, b, ignoreCase), Platform(a, b, ignoreCase))
            << "'" << a << "' '" << b << "' " << ignoreCase;
        ASSERT_EQ(::AnsiCollate(a.c_str(), b.c_str(), ignoreCase), Platform(a.c_str(), b.c_str(), ignoreCase))
            << "'" << a << "' '" << b << "' " << ignoreCase << " zero-terminated";
    }
}

int PlatformWide(const std::u16string& a, const std::u16string& b, bool ignoreCase) {
    const std::string x = Utf16ToUtf8(a), y = Utf16ToUtf8(b);
    return Sign(ignoreCase ? AnsiCompareText(x, y) : AnsiCompareStr(x, y));
}

// Every text of up to `length` characters over the alphabet.
template <class S> std::vector<S> AllTexts(const S& alphabet, size_t length) {
    std::vector<S> texts{S()};
    for (size_t from = 0, n = 0; n < length; ++n) {
        const size_t to = texts.size();
        for (size_t i = from; i < to; ++i)
            for (auto c : alphabet)
                texts.push_back(texts[i] + c);
        from = to;
    }
    return texts;
}

} // namespace

TEST(AnsiCollate, EveryPairOfCharactersOrdersAsThePlatform) {
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y)
            ExpectPlatformOrder(std::string(1, char(x)), std::string(1, char(y)));
}

TEST(AnsiCollate, TextsOfCaseAccentsAndPrefixesOrderAsThePlatform) {
    // Letters in both cases with and without accents, digits, blanks, the
    // zero byte, symbols between the upper- and lower-case letters and the
    // code page's own letters above 0x7F.
    const std::string alphabet{'a',    'A', 'e', 'E',  '\xE9', '\xC9', 'c',
                               '\xE7', '0', ' ', '\0', '_',    '\x9F', '\xFF'};
    const std::vector<std::string> texts = AllTexts(alphabet, 2);
    for (const auto& a : texts)
        for (const auto& b : texts)
            ExpectPlatformOrder(a, b);
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        auto text = [&] {
            std::string s(rng() % 7, ' ');
            const bool ascii = rng() % 2;
            for (char& c : s)
                c = char(ascii ? 'A' + rng() % 58 : rng() % 256);
            return s;
        };
        const std::string a = text();
        std::string b = rng() % 3 ? text() : a + text();               // often a prefix
        if (rng() % 4 == 0 && !b.empty()) b[rng() % b.size()] ^= 0x20; // a case difference
        ExpectPlatformOrder(a, b);
    }
}

TEST(WideCollate, TextsWithSurrogatesOrderAsThePlatform) {
    const std::u16string alphabet{
        u'a', u'A',      u'z',      u'\u00E9', u'\u00C9', u'0',
        u' ', u'\u20AC', u'\u0153', u'\xD83D', u'\xDE00', u'\xFFFD'}; // halves of U+1F600 alone or paired
    const std::vector<std::u16string> texts = AllTexts(alphabet, 2);
    for (const auto& a : texts)
        for (const auto& b : texts)
            for (bool ignoreCase : {false, true})
                ASSERT_EQ(::WideCollate(a, b, ignoreCase), PlatformWide(a, b, ignoreCase))
                    << Utf16ToUtf8(a) << " " << Utf16ToUtf8(b) << " " << ignoreCase;
}

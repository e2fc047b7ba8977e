// Encodings, case-insensitive comparison and the string and file-name routines.
#include "framework/Text.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <fstream>

TEST(Text, EveryCp1252ByteRoundTripsThroughUtf8AndUtf16) {
    // Going through all 256 values includes zero and the bytes that code page 1252 leaves
    // undefined, so no byte may be lost or merged with another on the way to Unicode and back.
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string utf8 = Cp1252ToUtf8(one);
        EXPECT_TRUE(IsValidUtf8(utf8)) << b;
        EXPECT_EQ(Utf8Length(utf8), 1u) << b;
        EXPECT_EQ(Utf8ToCp1252(utf8), one) << b;
        const std::u16string utf16 = Cp1252ToUtf16(one);
        // The size is asserted first because each byte has to become exactly one UTF-16 unit
        // before the reverse conversions mean anything.
        ASSERT_EQ(utf16.size(), 1u);
        EXPECT_EQ(Utf16ToCp1252(utf16), one) << b;
        EXPECT_EQ(Utf16ToUtf8(utf16), utf8) << b;
        EXPECT_EQ(Utf8ToUtf16(utf8), utf16) << b;
    }
}

TEST(Text, Cp1252HighBytesMapLikeWindows) {
    struct Case {
        unsigned char byte;
        const char* utf8;
    };
    // Undefined bytes such as 0x81 map to the control character of the same number instead of a
    // replacement, which is what keeps the round trip above lossless.
    const Case cases[] = {
        {0x80, "\u20AC"}, {0x8A, "\u0160"}, {0x9F, "\u0178"}, {0x96, "\u2013"},
        {0x81, "\u0081"}, {0x8D, "\u008D"}, {0x8F, "\u008F"}, {0x90, "\u0090"},
        {0x9D, "\u009D"}, {0xE7, "\u00E7"}, {0xA0, "\u00A0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cp1252ToUtf8(std::string(1, static_cast<char>(c.byte))), c.utf8) << int(c.byte);
}

TEST(Text, UnmappableAndInvalidInputBecomesReplacement) {
    // U+0080 is a C1 control the code page gives another meaning; U+4E2D is absent.
    EXPECT_EQ(Utf8ToCp1252("a\u0080b\u4E2Dc"), "a?b?c");
    // U+1F600 takes two UTF-16 units but is one character, so it gives a single question mark.
    EXPECT_EQ(Utf16ToCp1252(u"x\u4E2D\U0001F600"), "x??");

    struct Case {
        std::string bytes;
        bool valid;
        size_t length;
    };
    // In malformed input each bad byte counts as one character, so an encoded surrogate has length
    // 3 and a value past the Unicode range has length 4.
    const Case cases[] = {
        {"plain", true, 5},
        {"\xC3\xA7", true, 1},
        {"\xF0\x9F\x98\x80", true, 1},
        {"\xC3", false, 1},             // truncated
        {"\xC0\xAF", false, 2},         // overlong '/'
        {"\xED\xA0\x80", false, 3},     // encoded surrogate
        {"\xF4\x90\x80\x80", false, 4}, // past U+10FFFF
        {"a\xE9z", false, 3},           // raw code page byte
        {"\x80", false, 1},             // stray continuation
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(Utf8Length(c.bytes), c.length) << c.bytes;
    }
    // Only the lead byte is replaced. The z after it is not a continuation byte, so it must
    // survive instead of being swallowed with the broken sequence.
    EXPECT_EQ(Utf8ToUtf16("a\xC3z"), u"a\uFFFDz");
    EXPECT_EQ(Utf8ToCp1252("a\xC3z"), "a?z");
}

TEST(Text, SurrogatesPairUpOrBecomeReplacement) {
    // The two surrogates must be joined into one four-byte sequence, not encoded separately as
    // three bytes each.
    EXPECT_EQ(Utf16ToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80"), u"\U0001F600");
    // Lone surrogates cannot be written as escapes in a literal, so the units are listed by hand
    // and the array needs its own terminating zero.
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00, 0};
    EXPECT_EQ(Utf16ToUtf8(lone), "a\uFFFDb\uFFFD");
    // A high surrogate at the very end has no unit after it to pair with, so the converter has to
    // check for the end before looking ahead.
    const char16_t trailingHigh[] = {u'a', 0xD83D, 0};
    EXPECT_EQ(Utf16ToUtf8(trailingHigh), "a\uFFFD");
}

TEST(Text, Utf8CopyCountsCharacters) {
    const std::string s = "a\u00E7\u00E3o\u20AC!";
    // The start is zero-based and both numbers count characters, not bytes, so this takes the two
    // accented letters, four bytes in all.
    EXPECT_EQ(Utf8Copy(s, 1, 2), "\u00E7\u00E3");
    // A count that runs past the end is cut to what remains, and a start past the end gives an
    // empty string.
    EXPECT_EQ(Utf8Copy(s, 4, 10), "\u20AC!");
    EXPECT_EQ(Utf8Copy(s, 10, 1), "");
    EXPECT_EQ(Utf8Copy(s, 0, 0), "");
}

TEST(Text, CaseInsensitiveCompareCoversAccentedLetters) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // CompareText ranks an accented letter after its plain one, so é comes after e. When one text
    // is the beginning of the other, the shorter comes first.
    const Case cases[] = {
        {"A\u00C7\u00C3O", "a\u00E7\u00E3o", 0},
        {"\u00C9clair", "\u00E9CLAIR", 0},
        {"\u0160\u0178", "\u0161\u00FF", 0},
        {"abc", "ABD", -1},
        {"abcd", "ABC", 1},
        {"", "", 0},
        {"\u00E9", "e", 1},
        {"a\xE9", "A\xC9", 0},       // raw code page bytes fold as well
        {"caf\xE9", "CAF\u00C9", 0}, // code page byte against UTF-8 after an ASCII run
        {"codPEDIDO\u00E7", "CODpedido\u00C7", 0},
        {"abc", "abc\u00E9", -1},
        {"@", "`", -1}, // one case bit apart, but not letters
        {"[x", "{x", -1},
    };
    for (const auto& c : cases) {
        const int r = CompareText(c.a, c.b);
        // Only the sign of the result is part of the contract, so it is reduced to -1, 0 or 1
        // before comparing.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ(SameText(c.a, c.b), c.sign == 0) << c.a << " / " << c.b;
        EXPECT_EQ(AnsiSameText(c.a, c.b), c.sign == 0) << c.a << " / " << c.b;
    }
    // Dictionary order puts accented letters with their base letter.
    EXPECT_LT(AnsiCompareText("a\u00E7\u00E3o", "acre"), 0);
    EXPECT_LT(AnsiCompareText("\u00C1gua", "bola"), 0);
    // CompareStr is case-sensitive and goes by character value, so every ASCII capital comes
    // before the small letters.
    EXPECT_LT(CompareStr("B", "a"), 0);
    EXPECT_EQ(CompareStr("x", "x"), 0);
}

TEST(Text, UpperAndLowerCase) {
    // UpperCase and LowerCase change only ASCII letters. The Ansi versions also cover the accented
    // ones.
    EXPECT_EQ(UpperCase("a\u00E7b"), "A\u00E7B");
    EXPECT_EQ(LowerCase("A\u00C7B"), "a\u00C7b");
    // ß has no single capital in the code page and stays as it is. The division sign differs from
    // the multiplication sign by the same 0x20 as many letter pairs, so folding by that bit alone
    // would turn one into the other.
    EXPECT_EQ(AnsiUpperCase("a\u00E7\u00E3o \u00DF \u00FF \u00F7"), "A\u00C7\u00C3O \u00DF \u0178 \u00F7");
    EXPECT_EQ(AnsiLowerCase("A\u00C7\u00C3O \u0152 \u00D7"), "a\u00E7\u00E3o \u0153 \u00D7");
    EXPECT_EQ(AnsiUpperCase("\xE7\xE3o"), "\xC7\xC3O"); // code page bytes stay bytes
}

TEST(Text, TrimRemovesSpacesAndControls) {
    EXPECT_EQ(Trim(" \t\r\n abc \x01 "), "abc");
    EXPECT_EQ(TrimLeft("  a b  "), "a b  ");
    EXPECT_EQ(TrimRight("  a b  "), "  a b");
    EXPECT_EQ(Trim("   "), "");
    // The bytes of ç are above 0x7F and negative where char is signed, so comparing them with a
    // blank as plain char would trim them away.
    EXPECT_EQ(Trim("\u00E7 "), "\u00E7");
}

TEST(Text, StringReplace) {
    struct Case {
        const char* s;
        const char* from;
        const char* to;
        TReplaceFlags flags;
        const char* want;
    };
    // With no flags only the first match is replaced and case matters. In "aaa" the first two
    // letters become one "a" and the search goes on after them, so the result is "aa"; replaced
    // text is not searched again. An empty search text changes nothing.
    const Case cases[] = {
        {"a-b-c", "-", "+", 0, "a+b-c"},
        {"a-b-c", "-", "+", rfReplaceAll, "a+b+c"},
        {"Xx xx", "xx", "y", rfReplaceAll, "Xx y"},
        {"Xx xX", "xx", "y", rfReplaceAll | rfIgnoreCase, "y y"},
        {"A\u00C7\u00C3O a\u00E7\u00E3o", "a\u00E7\u00E3o", "ok", rfReplaceAll | rfIgnoreCase, "ok ok"},
        {"aaa", "aa", "a", rfReplaceAll, "aa"},
        {"abc", "", "x", rfReplaceAll, "abc"},
        {"abc", "b", "", 0, "ac"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StringReplace(c.s, c.from, c.to, c.flags), c.want) << c.s;
}

TEST(Text, PosQuotesAndRepeats) {
    // Pos counts from 1, which leaves 0 to mean not found. An empty search text also gives 0.
    EXPECT_EQ(Pos("b", "abc"), 2u);
    EXPECT_EQ(Pos("x", "abc"), 0u);
    EXPECT_EQ(Pos("", "abc"), 0u);
    EXPECT_EQ(StringOfChar('-', 3), "---");
    EXPECT_EQ(QuotedStr("O'Neil"), "'O''Neil'");
    EXPECT_EQ(AnsiQuotedStr("a\"b", '"'), "\"a\"\"b\"");

    struct Case {
        const char* in;
        const char* out;
    };
    // Quotes are removed only when they enclose the whole text. With an open quote or with text
    // after the closing one, the input comes back unchanged.
    const Case cases[] = {
        {"\"a\"\"b\"", "a\"b"},     {"\"\"", ""}, {"plain", "plain"}, {"\"open", "\"open"},
        {"\"a\"tail", "\"a\"tail"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnsiDequotedStr(c.in, '"'), c.out) << c.in;
}

TEST(Text, FileNames) {
    struct Case {
        const char* name;
        const char* path;
        const char* file;
        const char* ext;
    };
    // Both slash and backslash separate directories. The path keeps its last separator, so path
    // and file name joined give the full name again. The extension starts at the last dot of the
    // file name, and a dot in a directory does not count.
    const Case cases[] = {
        {"/opt/mt/server.ini", "/opt/mt/", "server.ini", ".ini"},
        {"C:\\MT\\sons\\um.wav", "C:\\MT\\sons\\", "um.wav", ".wav"},
        {"noext", "", "noext", ""},
        {"/dir.d/file", "/dir.d/", "file", ""},
        {"a.tar.gz", "", "a.tar.gz", ".gz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ExtractFilePath(c.name), c.path) << c.name;
        EXPECT_EQ(ExtractFileName(c.name), c.file) << c.name;
        EXPECT_EQ(ExtractFileExt(c.name), c.ext) << c.name;
    }
    EXPECT_EQ(ChangeFileExt("/a/b.ini", ".log"), "/a/b.log");
    // The dot in the directory name must not be taken for an extension, so the new one is
    // appended.
    EXPECT_EQ(ChangeFileExt("/a.d/b", ".log"), "/a.d/b.log");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
    EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
    // The root keeps its slash, because removing it would leave an empty path.
    EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(Text, FileAndDirectoryExist) {
    testsupport::TempDir dir;
    const std::string file = dir.File("f.txt");
    EXPECT_FALSE(FileExists(file));
    // The unnamed stream closes at the end of the statement, so the file exists by the next line.
    std::ofstream(file) << "x";
    EXPECT_TRUE(FileExists(file));
    // Each function accepts only its own kind: a directory is not a file, and below, a file is not
    // a directory.
    EXPECT_FALSE(FileExists(dir.Path()));
    EXPECT_TRUE(DirectoryExists(dir.Path()));
    EXPECT_FALSE(DirectoryExists(file));
    EXPECT_FALSE(FileExists(""));
}

// The terminal library's shared routines: padding and filtering, accent
// removal, ABNT rounding, byte strings, Brazilian number formatting, the
// terminator notation and the log writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <thread>

#include "framework/Streams.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "platform/Exception.h"
#include "support/TestSupport.h"
#include "terminals/components/RUDuConsts.h"
#include "terminals/components/RUDuUtil.Base.h"
#include "terminals/components/RUDuUtil.FilesIO.h"
#include "terminals/components/RUDuUtil.Math.h"
#include "terminals/components/RUDuUtil.Strings.h"

namespace {

// Binary mode keeps CR LF as it is on disk, which the exact comparisons below depend on. A file
// that can't be opened gives an empty string, the same as an empty file.
std::string Slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

// The width is both a minimum and a limit: shorter text is filled on the left, longer text keeps
// its leftmost characters. IntToStrZero follows the same rule, so 12345 at width 3 gives "123" and
// loses its low digits.
TEST(RUDuStrings, PaddingAndZeros) {
    struct Case {
        std::string got, want;
    };
    const Case cases[] = {
        {PadLeft("12345", 3, '0'), "123"},
        {PadLeft("7", 3, '0'), "007"},
        {PadLeft("abc", 3), "abc"},
        {PadLeft("ção", 5, '*'), "**ção"}, // counts characters, not bytes
        {PadLeft("ação", 2), "aç"},
        {IntToStrZero(7, 3), "007"},
        {IntToStrZero(12345, 3), "123"},
        {Poem_Zeros("  42 ", 4), "0042"},
        {Space(3), "   "},
        {LeftStrNativeString("çãoX", 3), "ção"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
    // "Três" takes five bytes in UTF-8 but has four characters.
    EXPECT_EQ(LengthNativeString("Três"), 4u);
}

TEST(RUDuStrings, PosLastAndCharacterClasses) {
    // Positions start at 1 and matches may overlap: "aa" occurs in "aaa" at 1 and at 2, and the
    // last one wins.
    EXPECT_EQ(PosLast("aa", "aaa"), 2u);
    EXPECT_EQ(PosLast("x", "aaa"), 0u);
    // An empty search text counts as not found, which is 0.
    EXPECT_EQ(PosLast("", "aaa"), 0u);
    // The position counts characters: ç is two bytes, so b is at byte 4 but character 3.
    EXPECT_EQ(PosLast("b", "çab"), 3u);
    EXPECT_EQ(OnlyNumber("(11) 3456-7890"), "1134567890");
    // Empty text passes the hexadecimal check, so a caller that needs digits must test for
    // emptiness itself.
    EXPECT_TRUE(StrIsHexa(""));
    EXPECT_TRUE(StrIsHexa("09afAF"));
    EXPECT_FALSE(StrIsHexa("0g"));
    EXPECT_TRUE(CharIsNum('9'));
    EXPECT_FALSE(CharIsNum('a'));
    EXPECT_TRUE(CharIsHexa('f'));
    EXPECT_FALSE(CharIsHexa('G'));
    // Each character becomes a single Windows code page byte: E7 for ç and 80 for the euro sign.
    EXPECT_EQ(NativeStringToAnsi("ç€"), "\xE7\x80");
    EXPECT_EQ(AnsiChr(2), std::string(1, STX));
}

TEST(RUDuStrings, AccentRemoval) {
    struct Case {
        unsigned char in;
        char out;
    };
    // Inputs are single code page bytes, not UTF-8. On platforms where char is signed, those from
    // 128 up arrive negative, so a lookup has to go through unsigned char. 191 lies just below the
    // mapped range and comes back unchanged.
    const Case cases[] = {{192, 'A'},
                          {198, 'A'},
                          {199, 'C'},
                          {208, 'D'},
                          {215, 'x'},
                          {216, '0'},
                          {222, 'b'},
                          {223, 'B'},
                          {231, 'c'},
                          {240, 'o'},
                          {247, '/'},
                          {255, 'y'},
                          {191, static_cast<char>(191)},
                          {'a', 'a'}};
    // The cast to int makes a failure print the byte's number instead of a raw character.
    for (const auto& c : cases)
        EXPECT_EQ(TiraAcento(static_cast<char>(c.in)), c.out) << int(c.in);

    EXPECT_EQ(TiraAcentos("Ação Três"), "Acao Tres");
    // A tab turns into a space, while CR, LF and backspace pass through.
    EXPECT_EQ(TiraAcentos("a\tb\r\nc\bd"), "a b\r\nc\bd");
    EXPECT_EQ(TiraAcentos("x\xE7y"), "xcy"); // raw code page byte
    // A character without a plain counterpart gives one question mark, not one for each of its
    // three bytes.
    EXPECT_EQ(TiraAcentos("中"), "?");
}

TEST(RUDuStrings, DelimitedPieces) {
    TStringList list;
    // An item already in the list shows that the pieces are appended and nothing is cleared.
    list.Add("kept");
    // The result counts the pieces added, not the list's size: a b, then c;d held together by its
    // quotes, then an empty piece, then say "x" with its doubled quotes reduced to one.
    EXPECT_EQ(AddDelimitedTextToList("a b;\"c;d\";;\"say \"\"x\"\"\"", ';', list, '"'), 4);
    EXPECT_EQ(list.CommaText(), "kept,\"a b\",c;d,,\"say \"\"x\"\"\"");
    // Empty text adds no piece at all, although an empty stretch between two delimiters does count
    // as one.
    EXPECT_EQ(AddDelimitedTextToList("", ';', list, '"'), 0);
    EXPECT_EQ(Split(',', "1, 2,\"3,4\""), (std::vector<std::string>{"1", " 2", "3,4"}));
}

TEST(RUDuMath, RoundABNT) {
    struct Case {
        double value;
        int digits;
        double want;
    };
    // An exact 5 rounds to the even neighbour: 1.0005 at three digits stays 1.000 because 0 is
    // even, and 1.0015 goes up to 1.002 because 1 is odd. Values such as 2.345 have no exact
    // double, so the 5 must be recognised despite the representation error.
    const Case cases[] = {
        {2.345, 2, 2.34},  // even digit before an exact 5 stays
        {2.355, 2, 2.36},  // odd digit goes up
        {2.3451, 2, 2.35}, // something after the 5
        {-2.346, 2, -2.35}, {2.344, 2, 2.34},
        {12.345, 2, 12.34}, {1.0005, 3, 1.0},
        {1.0015, 3, 1.002}, {1234.565, -2, 1234.56}, // digits taken as abs
        {0.0, 2, 0.0},      {999999999999.99, 2, 999999999999.99},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(RoundABNT(c.value, c.digits, 0.00001), c.want) << c.value;
}

TEST(RUDuMath, SimpleRoundAndBits) {
    // The second argument is a power of ten, so -2 rounds to hundredths and 2 to hundreds. Halves
    // go away from zero, unlike RoundABNT: 2.345 gives 2.35 here and 2.34 there.
    EXPECT_DOUBLE_EQ(static_cast<double>(SimpleRoundToEX(2.345L, -2)), 2.35);
    EXPECT_DOUBLE_EQ(static_cast<double>(SimpleRoundToEX(-2.345L, -2)), -2.35);
    EXPECT_DOUBLE_EQ(static_cast<double>(SimpleRoundToEX(1250.0L, 2)), 1300.0);
    EXPECT_TRUE(TestBit(0x80000000u, 31));
    EXPECT_FALSE(TestBit(0x7FFFFFFFu, 31));
    EXPECT_TRUE(TestBit(5, 0));
    EXPECT_FALSE(TestBit(5, 1));
}

TEST(RUDuMath, LittleEndianByteStrings) {
    // 258 is 0x0102, so the low byte 02 comes first.
    EXPECT_EQ(IntToLEStr(258, 2), std::string("\x02\x01", 2));
    // The explicit length is needed because a plain literal would end at the first zero byte.
    EXPECT_EQ(IntToLEStr(1, 4), std::string("\x01\0\0\0", 4));
    EXPECT_EQ(LEStrToInt(std::string("\x02\x01", 2)), 258);
    EXPECT_EQ(LEStrToInt(""), 0);
    EXPECT_EQ(LEStrToInt(IntToLEStr(0x12345678, 4)), 0x12345678);
    // Five bytes are more than a 32-bit integer holds, and the call raises instead of cutting
    // them.
    EXPECT_THROW(LEStrToInt("12345"), EConvertError);
}

TEST(RUDuBase, NumberFormatting) {
    // With no decimals the thousands mark is left out even when asked for.
    EXPECT_EQ(FloatMask(0, true), "0");
    EXPECT_EQ(FloatMask(3, false), "0.000");
    EXPECT_EQ(FloatMask(2, true), ",0.00");
    struct Case {
        double value;
        const char* picture;
        const char* want;
    };
    // Pictures use the comma for grouping and the point for decimals, and the output swaps them.
    // An empty picture acts like ",0.00". A negative that rounds to zero loses its sign, and
    // rounding can carry into a new group: 999.999 becomes 1.000,00.
    const Case cases[] = {
        {1234.5, "", "1.234,50"},       {1234.5, ",0.00", "1.234,50"}, {1234567.891, ",0.00", "1.234.567,89"},
        {123.0, ",0.00", "123,00"},     {2.345, "0.00", "2,35"}, // half away from zero on the decimal form
        {-2.345, "0.00", "-2,35"},      {-0.001, "0.00", "0,00"},      {0.5, "0", "1"},
        {0.0, "0.000", "0,000"},        {1.5, "0.0#", "1,5"},          {1.25, "R$ ,0.00", "R$ 1,25"},
        {999.999, ",0.00", "1.000,00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatFloatBr(c.value, c.picture), c.want) << c.value << " " << c.picture;

    struct IntCase {
        double value;
        int decimals;
        const char* want;
    };
    // The value is scaled by a power of ten and rounded half away from zero: 12.345 becomes 1234.5
    // and then 1235. The -1 case still multiplies by ten, so 1.5 gives 15.
    const IntCase ints[] = {
        {12.345, 2, "1235"}, {12.344, 2, "1234"}, {-1.005, 2, "-101"}, {7, 0, "7"}, {1.5, -1, "15"}};
    for (const auto& c : ints)
        EXPECT_EQ(FloatToIntStr(c.value, c.decimals), c.want) << c.value;
    EXPECT_TRUE(EstaVazio(""));
    // A lone space counts as content, since nothing is trimmed first.
    EXPECT_TRUE(NaoEstaVazio(" "));
}

TEST(RUDuBase, TerminatorNotation) {
    struct Case {
        const char* text;
        std::string bytes;
    };
    // Commas separate the pieces, # introduces a decimal code or, with $, a hexadecimal one, and
    // whatever follows the first bar is a label that is dropped. Codes keep only their low byte,
    // so 256 gives a zero byte. Text that is no valid code stays literal.
    const Case cases[] = {
        {"#3 | ETX", "\x03"},
        {"#13,#10", "\r\n"},
        {"#2,AB,#3", "\x02"
                     "AB\x03"},
        {"#xyz", "#xyz"},
        {",,", ","},
        {"  #$1B  ", "\x1B"},
        {"#256", std::string(1, '\0')},
        {"#", "#"},
        {"", ""},
        {"#13 | CR | extra", "\r"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TraduzComando(c.text), c.bytes) << c.text;
    EXPECT_EQ(StringToAsc("ABC"), "#65,#66,#67");
    EXPECT_EQ(StringToAsc(""), "");
    // The byte FF has to be written as 255, not as a negative number, to survive the round trip.
    EXPECT_EQ(AscToString(StringToAsc("\x02\xFFz")), "\x02\xFFz");
}

TEST(RUDuFilesIO, TranslateUnprintable) {
    struct Case {
        std::string in;
        const char* out;
    };
    // Some control codes have names and the others show their decimal number. Bytes are read as
    // unsigned, so C8 appears as 200, while space and tilde stay as they are.
    const Case cases[] = {
        {"\x02"
         "12\x03",
         "[STX]12[ETX]"},
        {std::string("\0\x01\x04\x07", 4), "[NUL][SOH][4][7]"},
        {"\x08\x09\x0A\x0C\x0D", "[BS][TAB][LF][FF][CR]"},
        {"\x11\x15\x1B\x1C\x1D", "[WAK][NAK][ESC][FS][GS]"},
        {"\x7F\xC8 ~", "[127][200] ~"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TranslateUnprintable(c.in), c.out);
}

TEST(RUDuFilesIO, WriteToTXT) {
    testsupport::TempDir dir;
    const std::string name = dir.File("out.txt");
    WriteToTXT(name, "", true, true, false); // missing file, empty bytes: just the line break
    EXPECT_EQ(Slurp(name), "\r\n");
    WriteToTXT(name, "", true, true, false); // existing file, empty bytes: untouched
    EXPECT_EQ(Slurp(name), "\r\n");
    WriteToTXT(name, "a", true, true, false);
    EXPECT_EQ(Slurp(name), "\r\na\r\n");
    WriteToTXT(name, "b", false, false, false); // no append: replaced
    EXPECT_EQ(Slurp(name), "b");

    const std::string deep = dir.File("x/y/z.txt");
    // Without the last flag a missing directory raises; with it, the next call creates both
    // levels.
    EXPECT_THROW(WriteToTXT(deep, "q"), EFCreateError);
    WriteToTXT(deep, "q", true, true, true);
    EXPECT_EQ(Slurp(deep), "q\r\n");
    // An empty name is ignored without raising.
    WriteToTXT("", "ignored");
}

TEST(RUDuFilesIO, WriteLogSwallowsErrorsAndTranslates) {
    testsupport::TempDir dir;
    WriteLog(dir.File("missing/dir/log.txt"), "x"); // nothing raised
    const std::string log = dir.File("log.txt");
    WriteLog(log, "\x02OK\x03", true);
    WriteLog(log, "plain", false);
    WriteLog("", "nothing");
    EXPECT_EQ(Slurp(log), "[STX]OK[ETX]\r\nplain\r\n");
}

// A log deleted, moved away or replaced between two lines gets the next
// line at its name; the file moved away keeps what it had.
TEST(RUDuFilesIO, WriteLogFollowsTheFileAtItsName) {
    testsupport::TempDir dir;
    const std::string log = dir.File("log.txt");
    const std::string moved = dir.File("log.1");
    struct Caso {
        const char* what;
        std::function<void()> change;
        std::string before, after;
    };
    // In the moved case, a writer that held the old file open would put b into log.1; each write
    // has to reach whatever file now bears the name.
    const Caso casos[] = {
        {"deleted", [&] { std::filesystem::remove(log); }, "a\r\n", "b\r\n"},
        {"moved away", [&] { std::filesystem::rename(log, moved); }, "a\r\n", "b\r\n"},
        {"replaced", [&] { WriteToTXT(log, "new", false, true, false); }, "a\r\n", "new\r\nb\r\n"},
        {"untouched", [] {}, "a\r\n", "a\r\nb\r\n"},
    };
    for (const Caso& c : casos) {
        // Removing a file that does not exist is no error, so every case starts clean whatever the
        // one before left behind.
        std::filesystem::remove(log);
        std::filesystem::remove(moved);
        WriteLog(log, "a");
        EXPECT_EQ(Slurp(log), c.before) << c.what;
        c.change();
        WriteLog(log, "b");
        EXPECT_EQ(Slurp(log), c.after) << c.what;
        if (std::filesystem::exists(moved)) {
            EXPECT_EQ(Slurp(moved), "a\r\n") << c.what;
        }
    }
}

TEST(RUDuFilesIO, ConcurrentWriteLogLosesNoLine) {
    testsupport::TempDir dir;
    const std::string log = dir.File("busy.log");
    constexpr int kThreads = 16, kLines = 300;
    std::vector<std::thread> threads;
    // The thread number is captured by value because the loop variable changes while threads run;
    // the log name can be a reference because the threads are joined before it goes away.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                WriteLog(log,
                         "thread " + std::to_string(t) + " line " + std::to_string(i) + std::string(40, '.'));
        });
    for (auto& th : threads)
        th.join();
    TStringList lines;
    lines.LoadFromFile(log);
    // 16 threads of 300 lines make 4800; a lost or split line changes the count.
    ASSERT_EQ(lines.Count(), kThreads * kLines);
    std::vector<int> next(kThreads, 0);
    // The forty dots must match in full, so a line cut short or mixed with another fails.
    const std::regex shape(R"(thread (\d+) line (\d+)\.{40})");
    for (int i = 0; i < lines.Count(); ++i) {
        std::smatch m;
        const std::string line = lines[i];
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        const int t = std::stoi(m[1]);
        // Lines of different threads may interleave freely; only the order within one thread is
        // checked, against a counter kept for each.
        EXPECT_EQ(std::stoi(m[2]), next[t]++); // each thread's lines in order
    }
}

TEST(RUDuFilesIO, LogTimeStampShape) {
    const std::string stamp = components_detail::LogTimeStamp();
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d\d/\d\d \d\d:\d\d:\d\d:\d\d\d)"))) << stamp;
}

TEST(RUDuFilesIO, PathsAndLibraries) {
    EXPECT_EQ(PathWithDelim("  /opt/mt "), "/opt/mt/");
    EXPECT_EQ(PathWithDelim("/opt/mt/"), "/opt/mt/");
    // An empty path stays empty, because adding the delimiter would turn it into the root
    // directory.
    EXPECT_EQ(PathWithDelim(""), "");
    EXPECT_EQ(ApplicationPath().back(), '/');
    EXPECT_TRUE(DirectoryExists(ApplicationPath()));

    // Starting from a non-null value proves that a failed lookup resets the pointer.
    void* fn = reinterpret_cast<void*>(1);
    EXPECT_FALSE(FunctionDetect("libnot-there.so", "x", fn));
    EXPECT_EQ(fn, nullptr);
    EXPECT_FALSE(FunctionDetect("libz.so.1", "NoSuchFunction", fn));
    // This needs zlib installed under that name on the machine running the tests.
    EXPECT_TRUE(FunctionDetect("libz.so.1", "zlibVersion", fn));
    EXPECT_NE(fn, nullptr);
    EXPECT_TRUE(UnLoadLibrary("libz.so.1"));
    // Unloading succeeds for an empty name and for a library that was never loaded, so cleanup
    // code need not check first.
    EXPECT_TRUE(UnLoadLibrary(""));
    EXPECT_TRUE(UnLoadLibrary("libnot-there.so"));
    // The code is padded to eight upper-case digits.
    EXPECT_EQ(GetLastErrorAsHexaStr(0x1F), "0000001F");
    EXPECT_EQ(GetLastErrorAsHexaStr(0xDEADBEEF), "DEADBEEF");
}

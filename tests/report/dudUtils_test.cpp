// Shared routines: tolerant numbers, short number text, bracket search,
// page lists, delimited texts, hexadecimal streams, rectangle areas,
// component names and the common error report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "framework/FormatSettings.h"
#include "framework/Streams.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "report/dudClass.h"
#include "support/TestSupport.h"

namespace {

// Runs a test body under other process-wide number settings.
struct DecimalComma {
    // Copied before the constructor body changes anything, so the destructor can put the old
    // settings back.
    TFormatSettings saved = FormatSettings();
    DecimalComma() {
        TFormatSettings s = saved;
        s.DecimalSeparator = ',';
        s.ThousandSeparator = '.';
        SetDefaultFormatSettings(s);
    }
    // Runs when the scope is left, even by an exception, so later tests do not inherit the comma.
    ~DecimalComma() { SetDefaultFormatSettings(saved); }
};

// Copies the list into a vector, so that one comparison covers count, order and content and a
// failure prints them.
std::vector<std::string> Lines(const TStrings& l) {
    std::vector<std::string> v;
    for (int i = 0; i < l.Count(); ++i)
        v.push_back(l[i]);
    return v;
}

} // namespace

TEST(dudUtilsNumbers, StrToFloatTakesCommaOrPointAndIgnoresBlanks) {
    EXPECT_DOUBLE_EQ(dudStrToFloat("1 234,5"), 1234.5);
    EXPECT_DOUBLE_EQ(dudStrToFloat("1234.5"), 1234.5);
    {
        // The point is the thousand separator now, yet "1234.5" must still be read with a decimal
        // point.
        DecimalComma comma;
        EXPECT_DOUBLE_EQ(dudStrToFloat("1 234,5"), 1234.5);
        EXPECT_DOUBLE_EQ(dudStrToFloat("1234.5"), 1234.5);
        EXPECT_EQ(dudFloatToStr(2.5), "2,50");
    }
    EXPECT_THROW(dudStrToFloat("12a"), EConvertError);
    // Whole numbers get no decimals, others get two.
    EXPECT_EQ(dudFloatToStr(3), "3");
    EXPECT_EQ(dudFloatToStr(2.5), "2.50");
    // The tolerance lies near 0.0001: a gap of 0.00011 counts as a difference and 0.00009 does
    // not.
    EXPECT_TRUE(dudFloatDiff(1, 1.00011));
    EXPECT_FALSE(dudFloatDiff(1, 1.00009));
}

TEST(dudUtilsTexts, BracketSearchFindsNestedSpansOutsideQuotes) {
    // Positions count from 1. On success i is the opening and j the closing bracket, as in "a [x]
    // b" with 3 and 5. The search does not run ahead to a later bracket: from position 1 of the
    // same text it returns nothing and leaves both at 1. Inner pairs are counted, so "[a[b]c] d"
    // closes at 7, and a bracket within quotes is ignored.
    struct Case {
        std::string text;
        int from;
        std::string expr;
        int i, j;
    } cases[] = {
        {"no brackets", 1, "", 1, 1},
        {"a [x] b", 3, "x", 3, 5},
        {"a [x] b", 1, "", 1, 1},
        {"[a[b]c] d", 1, "a[b]c", 1, 7},
        {"[IIF(x = ']', 1, 2)]", 1, "IIF(x = ']', 1, 2)", 1, 20},
        {"x [unclosed", 3, "unclose", 3, 11},
        {"[a] [b]", 5, "b", 5, 7},
    };
    for (const Case& c : cases) {
        // The start goes in through i, which also carries the result, so each case needs a fresh
        // copy.
        int i = c.from, j = 0;
        std::string expr = dudGetBrackedVariableW(c.text, "[", "]", i, j);
        EXPECT_EQ(expr, c.expr) << c.text;
        EXPECT_EQ(i, c.i) << c.text;
        EXPECT_EQ(j, c.j) << c.text;
    }
}

TEST(dudUtilsTexts, PageNumberListsWithRangesAndOpenEnds) {
    // Pages keep the order of the text and are not sorted, so " 2 - 4 , 1" ends with 1. An open
    // range runs to the last page: "5-" of 7 gives 5, 6, 7. A range that runs backwards or begins
    // after the last page adds nothing.
    struct Case {
        std::string text;
        int total;
        std::vector<std::string> pages;
    } cases[] = {
        {"1,3,5-7", 9, {"1", "3", "5", "6", "7"}},
        {"5-", 7, {"5", "6", "7"}},
        {" 2 - 4 , 1", 9, {"2", "3", "4", "1"}},
        {"7-5", 9, {}},
        // A range stops at the last page.
        {"2-2000000000", 3, {"2", "3"}},
        {"5-8", 3, {}},
        {"", 9, {}},
    };
    for (const Case& c : cases) {
        TStringList list;
        dudParsePageNumbers(c.text, list, c.total);
        EXPECT_EQ(Lines(list), c.pages) << c.text;
    }
    TStringList list;
    EXPECT_THROW(dudParsePageNumbers("1,x", list, 3), EConvertError);
}

TEST(dudUtilsTexts, DelimitedTextsKeepADelimiterThatStartsAPiece) {
    struct Case {
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"a;b", {"a", "b"}}, {"a", {}}, {"a;;b", {"a", ";b"}}, {"a;b;", {"a", "b;"}}, {";", {}},
    };
    for (const Case& c : cases) {
        TStringList list;
        dudParseDilimitedText(list, c.text, ';');
        EXPECT_EQ(Lines(list), c.pieces) << c.text;
    }
    TStringList list;
    // Unlike the routine above, this one keeps an empty piece between two semicolons, and a
    // semicolon at the end adds no further piece.
    dudSetCommaText("a;;b;", list);
    EXPECT_EQ(Lines(list), (std::vector<std::string>{"a", "", "b"}));
}

TEST(dudUtilsStreams, HexadecimalTextAndCrc) {
    // The length is given because the data begins with a zero byte.
    TStringStream s(std::string("\x00\x7F\xAB\xFF", 4));
    EXPECT_EQ(dudStreamToString(s), "007FABFF");
    TMemoryStream back;
    // Decoding stops at the first character that is no hexadecimal digit, so the valid "12" after
    // "zz" is not stored either.
    dudStringToStream("007FABFFzz12", back);
    back.SetPosition(0);
    EXPECT_EQ(back.ReadRemaining(), std::string("\x00\x7F\xAB\xFF", 4));
    TStringStream text("123456789");
    // The checksum covers the stream from its start wherever it stands, and the position is put
    // back afterwards. The expected number is the standard CRC-32 check value for these nine
    // digits.
    text.SetPosition(3);
    EXPECT_EQ(dudStreamCRC32(text), 0xCBF43926u);
    EXPECT_EQ(text.Position(), 3);
    EXPECT_EQ(ChangeChars("a/b/c", '/', '\\'), "a\\b\\c");
}

TEST(dudUtilsAreas, TouchingAreasDoNotOverlap) {
    // Given as left, top, right, bottom. a and b share only the edge at 10, which is no overlap; a
    // and c share 5 to 10 in both directions.
    TdudRectArea a(0, 0, 10, 10), b(10, 0, 20, 10), c(5, 5, 15, 15);
    EXPECT_FALSE(a.InterceptsX(b));
    EXPECT_TRUE(a.InterceptsX(c));
    EXPECT_EQ(a.InterceptX(b), nullptr);
    auto x = a.InterceptX(c);
    ASSERT_NE(x, nullptr);
    EXPECT_DOUBLE_EQ(x->X, 5);
    EXPECT_DOUBLE_EQ(x->X1, 10);
    auto y = a.InterceptY(c);
    ASSERT_NE(y, nullptr);
    EXPECT_DOUBLE_EQ(y->Y, 5);
}

TEST(dudUtilsComponents, FullNamesAndLookupAcrossModules) {
    TComponent module(nullptr);
    module.SetName("DMPedido");
    // Lookup by "module.component" finds only registered modules, and the report's own host needs
    // no registration.
    dudRegisterGlobalComponent(&module);
    auto* remote = new TdudUserDataSet(&module);
    remote->SetName("Vendas");
    TComponent host(nullptr);
    auto* report = new TdudReport(&host);
    auto* local = new TdudUserDataSet(&host);
    local->SetName("Local");
    // A component with the same owner as the report goes by its bare name; one from elsewhere gets
    // its owner's name in front. dudFindComponent reverses this.
    EXPECT_EQ(dudGetFullName(report, local), "Local");
    EXPECT_EQ(dudGetFullName(report, remote), "DMPedido.Vendas");
    EXPECT_EQ(dudGetFullName(report, nullptr), "");
    EXPECT_EQ(dudFindComponent(report, "Local"), local);
    EXPECT_EQ(dudFindComponent(report, "DMPedido.Vendas"), remote);
    EXPECT_EQ(dudFindComponent(report, "Nothing"), nullptr);
    EXPECT_EQ(dudFindComponent(report, "NoModule.X"), nullptr);
    // The module is a local object, so it must leave the global list before it is destroyed at the
    // end of the test.
    dudUnregisterGlobalComponent(&module);
}

TEST(dudUtilsErrors, CommonErrorHandlerFollowsTheSilentMode) {
    TdudReport report(nullptr);
    std::vector<std::string> shown;
    // The handler writes to the local vector by reference, so the old one has to be restored
    // before the test ends.
    auto old = dudSetMessageHandler(
        [&](const std::string& caption, const std::string& text) { shown.push_back(caption + "|" + text); });
    report.EngineOptions().NewSilentMode = simSilent;
    dudCommonErrorHandler(&report, "quiet");
    report.EngineOptions().NewSilentMode = simMessageBoxes;
    dudCommonErrorHandler(&report, "loud");
    // In this mode the error reaches the caller as an exception and the message handler is not
    // called, which is why only "loud" was recorded.
    report.EngineOptions().NewSilentMode = simReThrow;
    EXPECT_THROW(dudCommonErrorHandler(&report, "thrown"), Exception);
    dudSetMessageHandler(old);
    EXPECT_EQ(shown, (std::vector<std::string>{"Error|loud"}));
}

TEST(dudUtilsFiles, TemporaryFilesAreNewAndStartWithFr) {
    std::string a = GetTempFile(), b = dudCreateTempFile("");
    EXPECT_NE(a, b);
    EXPECT_EQ(ExtractFileName(a).substr(0, 2), "fr");
    // The name comes with a file already created for it, which the test then has to remove.
    EXPECT_TRUE(FileExists(a));
    std::remove(a.c_str());
    std::remove(b.c_str());
}

TEST(dudUtilsFiles, SavingReplacesAFileWholeOrLeavesItAsItWas) {
    testsupport::TempDir dir;
    const std::string file = dir.File("ticket.dud3");
    framework::WriteFileBytes(file, "old");
    // Lists the whole folder, so that a forgotten temporary file would show up.
    auto files = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
            names.push_back(e.path().filename());
        return names;
    };
    // The returned writer holds its own copy of the text and does not depend on the argument
    // staying alive.
    auto write = [](const std::string& Text) {
        return [Text](TStream& S) { S.WriteBuffer(Text.data(), static_cast<int64_t>(Text.size())); };
    };

    dudSaveFileAtomically(file, write("new"));
    EXPECT_EQ(framework::ReadFileBytes(file), "new");

    // A writer that fails half-way: the file keeps its old content.
    EXPECT_THROW(dudSaveFileAtomically(file,
                                       [](TStream& S) {
                                           // Some bytes are written before the failure, so a save
                                           // straight into the target would have damaged it.
                                           S.WriteBuffer("par", 3);
                                           throw EWriteError("disk full");
                                       }),
                 EWriteError);
    EXPECT_EQ(framework::ReadFileBytes(file), "new");

    // The new file cannot take the place of a folder: reported, not lost.
    const std::string folder = dir.File("busy");
    std::filesystem::create_directory(folder);
    framework::WriteFileBytes(folder + "/inside", "x");
    // Caught by hand because the message is checked as well as the type.
    try {
        dudSaveFileAtomically(folder, write("data"));
        ADD_FAILURE() << "a failed rename passed for a save";
    } catch (const EWriteError& e) {
        EXPECT_NE(e.Message().find("Cannot save file"), std::string::npos) << e.Message();
    }
    // Nothing is left behind by either failure.
    std::vector<std::string> left = files();
    // The order in which a directory is listed is not defined.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"busy", "ticket.dud3"}));
}

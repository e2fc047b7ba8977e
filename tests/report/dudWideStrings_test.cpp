// Wide string lists, their UTF-16 streams, character-set conversions and
// the vector canvas records of drawn text.
#include <gtest/gtest.h>

#include "framework/Streams.h"
#include "report/dudVectorCanvas.h"
#include "report/dudWideStrings.h"
#include "support/TestSupport.h"

TEST(WideStrings, TextSplitsAtEveryKindOfLineBreak) {
    struct Case {
        std::string Text;
        std::vector<std::string> Lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {std::string("a") + WideLineSeparator + "b\nc\rd", {"a", "b", "c", "d"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        TdudWideStrings list;
        list.SetTextStr(c.Text);
        std::vector<std::string> lines;
        for (int i = 0; i < list.Count(); ++i)
            lines.push_back(list.Get(i));
        EXPECT_EQ(lines, c.Lines) << c.Text;
    }
}

TEST(WideStrings, InsertReplacesExistingEntriesAndChecksItsIndex) {
    TdudWideStrings list;
    list.SetTextStr("one\r\ntwo");
    list.Insert(0, "uno");
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Get(0), "uno");
    list.Insert(2, "tres");
    EXPECT_EQ(list.Count(), 3);
    EXPECT_THROW(list.Insert(4, "x"), EStringListError);
    EXPECT_THROW(list.Insert(-1, "x"), EStringListError);
    EXPECT_EQ(list.Get(9), "");
    EXPECT_EQ(list.GetObject(9), nullptr);
    list.PutObject(9, nullptr);
    EXPECT_EQ(list.GetTextStr(), "uno\r\ntwo\r\ntres\r\n");
    EXPECT_EQ(list.IndexOf("TWO"), -1);
    EXPECT_EQ(list.IndexOf("two"), 1);
}

TEST(WideStrings, StreamsAreUtf16WithOrWithoutAMarkOrCodePage1252) {
    TdudWideStrings list;
    list.SetTextStr("ação\r\nЖ");
    TMemoryStream stream;
    list.SaveToStream(stream);
    EXPECT_EQ(stream.Size(), 2 + 2 * 9); // the mark, "ação", "Ж", each with CR LF
    // Both readers take the text back as it was written.
    stream.SetPosition(0);
    TdudWideStrings back;
    back.LoadFromWStream(stream);
    EXPECT_EQ(back.GetTextStr(), "ação\r\nЖ\r\n");
    stream.SetPosition(0);
    back.LoadFromStream(stream);
    EXPECT_EQ(back.GetTextStr(), "ação\r\nЖ\r\n");
    // An empty list writes nothing, which reads back as no lines.
    TMemoryStream empty;
    TdudWideStrings().SaveToStream(empty);
    EXPECT_EQ(empty.Size(), 0);
    TStringStream unmarked(std::string("a\0b\0", 4));
    back.LoadFromWStream(unmarked);
    EXPECT_EQ(back.GetTextStr(), "ab\r\n");

    TStringStream marked(std::string("\xFF\xFE"
                                     "a\0b\0",
                                     6));
    back.LoadFromStream(marked);
    EXPECT_EQ(back.GetTextStr(), "ab\r\n");
}

// A text file is read by its mark, else as UTF-8 when its bytes are valid
// UTF-8 (what editors here write), else as code page 1252. UTF-8 files were
// read as 1252 ("ação" came back "aÃ§Ã£o", the mark as "ï»¿"), a file of
// the FF FE mark alone as the line "ÿþ", and FE FF as two characters. A
// string list reads every file to the same lines: a file marked UTF-8 that
// is not (read as 1252 by the list, with U+FFFD by the memo's lines) and a
// line separator U+2028 (a break for the memo's lines only) read alike.
TEST(WideStrings, TextFilesAreReadByTheirMarkOrAsUtf8OrCodePage1252) {
    const std::string utf16le("\xFF\xFE"
                              "a\0\xE7\0\x16\x04\r\0\n\0b\0",
                              14);
    const std::string utf16be("\xFE\xFF"
                              "\0a\0\xE7\x04\x16\0\r\0\n\0b",
                              14);
    const std::string utf16leSeparator("\xFF\xFE"
                                       "a\0\x28\x20"
                                       "b\0",
                                       8);
    struct Case {
        const char* What;
        std::string Bytes;
        std::vector<std::string> Lines;
    } cases[] = {
        {"UTF-8", "ação\nЖ\n", {"ação", "Ж"}},
        {"UTF-8 with its mark",
         "\xEF\xBB\xBF"
         "ação\r\nЖ",
         {"ação", "Ж"}},
        // Marked as UTF-8 but not: 1252 text behind a wrong mark, read as
        // such so that nothing of it is lost.
        {"UTF-8 with its mark and a stray byte",
         "\xEF\xBB\xBF"
         "a\xE7o",
         {"aço"}},
        {"UTF-16 little-endian", utf16le, {"açЖ", "b"}},
        {"UTF-16 big-endian", utf16be, {"açЖ", "b"}},
        {"code page 1252", "a\xE7\xE3o\r\n\x80", {"ação", "€"}},
        {"plain ASCII", "abc\r\ndef", {"abc", "def"}},
        {"the line separator inside a line",
         "a\xE2\x80\xA8"
         "b\r\nc",
         {"a", "b", "c"}},
        {"the line separator after a line break",
         "a\r\n\xE2\x80\xA8"
         "b",
         {"a", "b"}},
        {"the line separator in UTF-16", utf16leSeparator, {"a", "b"}},
        {"breaks of every kind", "a\rb\nc\n\rd\r\r\ne\r\n", {"a", "b", "c", "", "d", "", "e"}},
        {"the UTF-8 mark alone", "\xEF\xBB\xBF", {}},
        {"the UTF-16 little-endian mark alone", "\xFF\xFE", {}},
        {"the UTF-16 big-endian mark alone", "\xFE\xFF", {}},
        {"nothing", "", {}},
    };
    testsupport::TempDir dir;
    const auto linesOf = [](const TStrings& List) {
        std::vector<std::string> lines;
        for (int i = 0; i < List.Count(); ++i)
            lines.push_back(List.Get(i));
        return lines;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        framework::WriteFileBytes(dir.File("lines.txt"), c.Bytes);
        TdudWideStrings fromStream, fromFile;
        TStringStream stream(c.Bytes);
        fromStream.LoadFromStream(stream);
        fromFile.LoadFromFile(dir.File("lines.txt"));
        TStringList listFromStream, listFromFile;
        TStringStream again(c.Bytes);
        listFromStream.LoadFromStream(again);
        listFromFile.LoadFromFile(dir.File("lines.txt"));
        EXPECT_EQ(linesOf(fromStream), c.Lines) << "memo's lines, from a stream";
        EXPECT_EQ(linesOf(fromFile), c.Lines) << "memo's lines, from a file";
        EXPECT_EQ(linesOf(listFromStream), c.Lines) << "string list, from a stream";
        EXPECT_EQ(linesOf(listFromFile), c.Lines) << "string list, from a file";
    }
}

TEST(CharacterSets, CodePagesConversionsAndLocales) {
    EXPECT_EQ(CharSetToCodePage(1), 1252);
    EXPECT_EQ(CharSetToCodePage(204), 1251);
    EXPECT_THROW(CharSetToCodePage(99), EOSError);
    EXPECT_EQ(AnsiToUnicode("\xC0\xE1", 204), "Аб");
    EXPECT_EQ(AnsiToUnicode("\xE7", 1), "ç");
    EXPECT_EQ(_UnicodeToAnsi("Аб€", 204), "\xC0\xE1\x88");
    EXPECT_EQ(GetLocalByCharSet(204), 1049);
    EXPECT_EQ(GetLocalByCharSet(0), 0);
}

TEST(VectorCanvas, RecordsRunsWithTheirAdvances) {
    TVectorCanvas vc;
    const int dx[] = {7, 8, 9};
    vc.ExtTextOutW(10, 20, dx, 2, u"abc", TRect{1, 2, 3, 4}, 4);
    vc.ExtTextOutA(0, 0, nullptr, 1, "\xE7x", TRect{}, 0);
    ASSERT_EQ(vc.Count(), 2);
    EXPECT_EQ(vc.Items(0)->Str, "ab");
    EXPECT_EQ(vc.Items(0)->TextLength(), 15);
    EXPECT_EQ(vc.Items(0)->AsString(),
              "ExtTextOutW\r\n  X, Y, Options: 10, 20, 4\r\n  Rect: 1 2 3 4\r\n  Text: ab\r\n  Dx: 7 8");
    EXPECT_EQ(vc.Items(1)->Str, "ç");
    EXPECT_TRUE(vc.Items(1)->Dx.empty());
    EXPECT_EQ(vc.Items(1)->TextLength(), 0);
    EXPECT_EQ(vc.Items(1)->AsString().substr(0, 11), "ExtTextOutW");
}

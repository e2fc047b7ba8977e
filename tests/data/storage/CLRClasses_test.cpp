// Text encodings, string builders, the memory stream and byte conversions.
#include "data/storage/CLRClasses.h"

#include <gtest/gtest.h>

namespace {
// Checks the encodings, builders, stream and raw memory helpers against byte sequences written out
// by hand. The helper here narrows a list of ints to bytes, so the tables can mix hex values and
// character literals. The encoding tests run conversions in both directions, with whole arrays and
// with ranges. The builder, stream and memory tests instead take one object through a chain of
// calls, so an expectation there depends on the state left by the lines before it, and inserting
// or moving a call changes the results that follow.
TBytes B(std::initializer_list<int> values) {
    TBytes b;
    for (int v : values)
        b.push_back(static_cast<uint8_t>(v));
    return b;
}
} // namespace

TEST(Encoding, SharedObjectsByCodePage) {
    EXPECT_EQ(Encoding::GetEncoding(65001), Encoding::UTF8());
    EXPECT_EQ(Encoding::GetEncoding(1200), Encoding::Unicode());
    EXPECT_EQ(Encoding::GetEncoding(1201), Encoding::BigEndianUnicode());
    EXPECT_EQ(Encoding::GetEncoding(1252), Encoding::Default());
    // These comparisons are on pointers, so the second request for 1251 has to return the very
    // object of the first and not an equal copy.
    Encoding* cyrillic = Encoding::GetEncoding(1251);
    EXPECT_EQ(Encoding::GetEncoding(1251), cyrillic);
    EXPECT_EQ(cyrillic->CodePage(), 1251u);
    // A code page without a table of its own here: a clear error, not garbage.
    EXPECT_THROW(Encoding::GetEncoding(4242)->GetBytes(u"x"), EOSError);
    EXPECT_TRUE(Encoding::Default()->IsSingleByte());
    EXPECT_FALSE(Encoding::UTF8()->IsSingleByte());
}

// Bytes stand in storage order, so the same letter A is 41 00 in little-endian UTF-16 and 00 41 in
// big-endian. A character that the target code page lacks turns into one question mark and raises
// nothing.
TEST(Encoding, BytesOfTextPerEncoding) {
    struct Case {
        Encoding* encoding;
        std::u16string text;
        TBytes bytes;
    } cases[] = {
        {Encoding::Unicode(), u"A", B({0x41, 0x00})},
        {Encoding::BigEndianUnicode(), u"A", B({0x00, 0x41})},
        {Encoding::UTF8(), u"\u00E9", B({0xC3, 0xA9})},
        {Encoding::Default(), u"\u00E9\u20AC", B({0xE9, 0x80})},
        {Encoding::Default(), u"\u0416", B({'?'})}, // not in the code page
        {Encoding::GetEncoding(28591), u"\u00E9", B({0xE9})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.encoding->GetBytes(c.text), c.bytes) << c.encoding->CodePage();
}

TEST(Encoding, TextOfBytesPerEncoding) {
    // An odd byte at the end of UTF-16 data is dropped in both byte orders: 00 41 00 gives one
    // character from the first two bytes.
    EXPECT_EQ(Encoding::BigEndianUnicode()->GetWideString(B({0x00, 0x41, 0x00})), u"A");
    EXPECT_EQ(Encoding::Unicode()->GetWideString(B({0x41, 0x00, 0x42})), u"A");
    EXPECT_EQ(Encoding::UTF8()->GetWideString(B({0xC3, 0xA9})), u"\u00E9");
    // A UTF-8 sequence cut short is not dropped like the odd UTF-16 byte but shows up as the
    // replacement character.
    EXPECT_EQ(Encoding::UTF8()->GetWideString(B({0xC3})), u"\uFFFD");
    // GetString returns UTF-8, so the two code page bytes grow to five: E9 becomes C3 A9 and 80,
    // the euro sign, becomes E2 82 AC. GetAnsiString goes the other way and packs the result into
    // single bytes.
    EXPECT_EQ(Encoding::Default()->GetString(B({0xE9, 0x80})), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(Encoding::UTF8()->GetAnsiString(B({0xC3, 0xA9})), "\xE9");
    // The byte index counts from 0 and the count is cut to what is there: five bytes are asked for
    // from index 1, but two remain.
    EXPECT_EQ(Encoding::UTF8()->GetString(B({'a', 'b', 'c'}), 1, 5), "bc");
    // UTF-8 text in, the encoding's bytes out.
    EXPECT_EQ(Encoding::Default()->GetBytes("\xC3\xA9"), B({0xE9}));
    // The input is 8-bit text here, so E9 is first understood as the accented letter and then
    // written as its two UTF-8 bytes.
    EXPECT_EQ(Encoding::UTF8()->GetAnsiBytes("\xE9"), B({0xC3, 0xA9}));
}

TEST(Encoding, RangedGetBytesRefusesAShortArray) {
    TBytes two(2);
    try {
        // The text index counts from 1 and the byte index from 0. One euro sign needs three UTF-8
        // bytes, one more than the array has.
        Encoding::UTF8()->GetBytes(u"\u20AC", 1, 1, two, 0);
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid buffer length");
    }
    // The array still holds its initial zeros, so the refusal comes before any part of the
    // character is written.
    EXPECT_EQ(two, B({0, 0}));
    TBytes room(4);
    // The second character fills indexes 1 to 3 of the four bytes exactly, and index 0 stays
    // untouched. The result counts bytes written, not characters.
    EXPECT_EQ(Encoding::UTF8()->GetBytes(u"x\u20AC", 2, 1, room, 1), 3);
    EXPECT_EQ(room, B({0, 0xE2, 0x82, 0xAC}));
    EXPECT_EQ(Encoding::UTF8()->GetAnsiBytes("abc", 1, 0, room, 0), 0);
    // The other encodings refuse too instead of writing past the array.
    EXPECT_THROW(Encoding::Unicode()->GetBytes(u"ab", 1, 2, two, 1), Exception);
    EXPECT_THROW(Encoding::Default()->GetAnsiBytes("abc", 1, 3, two, 0), Exception);
}

TEST(Encoding, ConvertBetweenEncodings) {
    EXPECT_EQ(Encoding::Convert(Encoding::UTF8(), Encoding::Unicode(), B({0xC3, 0xA9})), B({0xE9, 0x00}));
    // With the same encoding on both sides the range still applies: two bytes from index 1.
    EXPECT_EQ(Encoding::Convert(Encoding::UTF8(), Encoding::UTF8(), B({1, 2, 3}), 1, 2), B({2, 3}));
    EXPECT_EQ(Encoding::Convert(Encoding::Unicode(), Encoding::BigEndianUnicode(), B({0x41, 0, 0x42, 0})),
              B({0, 0x41, 0, 0x42}));
}

TEST(Encoding, MaxCounts) {
    EXPECT_EQ(Encoding::Default()->GetMaxByteCount(10), 10);
    EXPECT_EQ(Encoding::Unicode()->GetMaxByteCount(10), 20);
    // The bound is three bytes for each UTF-16 unit. A surrogate pair needs four bytes for its two
    // units, which stays under the six allowed.
    EXPECT_EQ(Encoding::UTF8()->GetMaxByteCount(10), 30);
    // Eleven bytes hold five whole UTF-16 units, and the odd byte does not count.
    EXPECT_EQ(Encoding::Unicode()->GetMaxCharCount(11), 5);
}

TEST(StringBuilders, GrowFromZeroCapacityAndCutBack) {
    AnsiStringBuilder sb(0);
    sb.Append("abc");
    // Growth from zero has to reach at least the length needed, here three characters.
    EXPECT_EQ(sb.Capacity(), 3);
    sb.Append('d');
    EXPECT_EQ(sb.Capacity(), 5); // used 3 + old capacity div 2 + 1
    sb.SetLength(1);
    EXPECT_EQ(sb.ToString(), "a");
    // Reading outside the buffer gives a zero character instead of an error, both below index 0
    // and at the capacity itself.
    EXPECT_EQ(sb.GetChar(-1), '\0');
    EXPECT_EQ(sb.GetChar(sb.Capacity()), '\0');
    sb.Append('x', 3);
    // The array index counts from 0, so two bytes from index 1 add "23" and leave out the "1".
    sb.Append(TBytes{'1', '2', '3'}, 1, 2);
    EXPECT_EQ(sb.ToString(), "axxx23");
    sb.Insert(1, "--");
    EXPECT_EQ(sb.ToString(), "a--xxx23");
    // The source is the builder itself, so its eight characters must be read correctly even though
    // the append changes its length and may need a larger buffer. The text doubles to sixteen
    // characters.
    sb.Append(&sb);
    EXPECT_EQ(sb.ToString(), "a--xxx23a--xxx23");
    EXPECT_THROW(sb.Insert(100, "z"), EArgumentException);
}

TEST(StringBuilders, ReplaceNeverSearchesTheInsertedText) {
    struct Case {
        std::u16string text, oldValue, newValue, expected;
    } cases[] = {
        {u"aaa", u"a", u"aa", u"aaaaaa"},    {u"abcab", u"ab", u"", u"c"},     {u"xyz", u"", u"q", u"xyz"},
        {u"a.b.c", u".", u"::", u"a::b::c"}, {u"abab", u"ab", u"ba", u"baba"},
    };
    // The search goes on behind each inserted text. Otherwise replacing "a" by "aa" would never
    // end, and "abab" would become "bbaa" if the result were scanned again. An empty search text
    // matches nothing and leaves the text alone.
    for (const auto& c : cases) {
        // A capacity of 1 is below the length of every text in the table, so the initial text
        // itself already needs more room.
        WideStringBuilder sb(c.text, 1);
        sb.Replace(c.oldValue, c.newValue);
        EXPECT_EQ(sb.ToString(), c.expected);
        EXPECT_EQ(sb.Length(), static_cast<int>(c.expected.size()));
    }
}

TEST(MemoryStream, WritesReadsAndCopiesUpToThePosition) {
    MemoryStream ms(0);
    ms.Write(TBytes{1, 2, 3}, 0, 3);
    EXPECT_EQ(ms.ToArray(), B({1, 2, 3}));
    // Moving the position back shortens what ToArray copies, but the bytes behind it stay in the
    // stream: the next reads still find 2 and 3.
    ms.SetPosition(1);
    EXPECT_EQ(ms.ToArray(), B({1}));
    EXPECT_EQ(ms.ReadByte(), 2);
    TBytes out(10);
    EXPECT_EQ(ms.Read(out, 0, 10), 1); // only the written bytes are data
    EXPECT_EQ(out[0], 3);
    // At the end of the data a single-byte read raises, while a block read of zero bytes just
    // returns 0.
    EXPECT_THROW(ms.ReadByte(), EStreamError);
    EXPECT_EQ(ms.Read(out, 0, 0), 0);

    MemoryStream empty;
    // Setting the position past the end lengthens the stream, so the seeks below start from a
    // length of 10.
    empty.SetPosition(10);
    EXPECT_EQ(empty.Length(), 10);
    // The second argument picks the origin: 2 is the end (10 - 4 = 6), 1 the current position and
    // 0 the start. Targets below zero stop at 0, and targets too far ahead stop at the size of the
    // buffer.
    EXPECT_EQ(empty.Seek(-4, 2), 6);
    EXPECT_EQ(empty.Seek(-100, 1), 0);
    EXPECT_EQ(empty.Seek(1000, 0), static_cast<int>(empty.GetBuffer().size()));
}

TEST(BitConverter, LittleEndianBytes) {
    EXPECT_EQ(BitConverter::GetBytes(uint32_t(1)), B({1, 0, 0, 0}));
    EXPECT_EQ(BitConverter::GetBytes(uint16_t(0x0102)), B({2, 1}));
    EXPECT_EQ(BitConverter::GetBytes(int64_t(-2)), B({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    const TBytes d = BitConverter::GetBytes(1.5);
    EXPECT_EQ(BitConverter::ToDouble(d, 0), 1.5);
    EXPECT_EQ(BitConverter::ToSingle(BitConverter::GetBytes(2.5f), 0), 2.5f);
    // Reading starts at index 1, behind the 9, and the lowest byte comes first.
    EXPECT_EQ(BitConverter::ToInt32(B({9, 0x78, 0x56, 0x34, 0x12}), 1), 0x12345678);
    EXPECT_EQ(BitConverter::Int64BitsToDouble(BitConverter::DoubleToInt64Bits(-0.0)), -0.0);
    EXPECT_EQ(BitConverter::DoubleToInt64Bits(1.0), 0x3FF0000000000000LL);
}

TEST(Marshal, PointerSlotsHoldFullAddresses) {
    void* block = Marshal::AllocHGlobal(32);
    int target = 0;
    Marshal::WriteIntPtr(block, 3, &target); // unaligned on purpose
    EXPECT_EQ(Marshal::ReadIntPtr(block, 3), &target);
    Marshal::WriteInt64(block, 16, INT64_C(0x1122334455667788));
    // The low half lies at the lower address, so offset 16 starts with 0x55667788 and the top byte
    // 0x11 sits at 16 + 7 = 23.
    EXPECT_EQ(Marshal::ReadUInt32(block, 16), 0x55667788u);
    EXPECT_EQ(Marshal::ReadByte(block, 23), 0x11);
    Marshal::WriteUInt16(block, 0, 0x00E9);
    // The length is given in characters, so no terminating zero has to follow the one written.
    EXPECT_EQ(Marshal::PtrToStringUni(block, 1), u"\u00E9");
    // Reallocation may move the block, so the old pointer must be replaced by the result. The
    // contents written before are kept.
    block = Marshal::ReallocHGlobal(block, 64);
    EXPECT_EQ(Marshal::ReadInt64(block, 16), INT64_C(0x1122334455667788));
    Marshal::FreeHGlobal(block);

    TBytes bytes{1, 2, 3, 4};
    // Copying upward byte by byte would repeat the first value and give 1, 1, 1, 1, so the source
    // must be read as it was before the copy.
    Buffer::BlockCopy(bytes, 0, bytes, 1, 3); // overlapping
    EXPECT_EQ(bytes, B({1, 1, 2, 3}));
    const std::string text = "abc";
    EXPECT_EQ(Marshal::PtrToStringAnsi(Marshal::StringToHGlobalAnsi(text)), "abc");
}

TEST(Encoding, OtherCodePagesConvertBothWays) {
    struct Case {
        std::uint32_t codePage;
        std::u16string text;
        TBytes bytes;
        bool singleByte;
    } cases[] = {
        {1251, u"\u0416\u0430", B({0xC6, 0xE0}), true}, // Cyrillic
        {1250, u"\u0159\u00E1", B({0xF8, 0xE1}), true}, // Central European
        {1253, u"\u03A9", B({0xD9}), true},             // Greek
        {28592, u"\u0141", B({0xA3}), true},            // ISO 8859-2
        {20866, u"\u0416", B({0xF6}), true},            // KOI8-R
        {866, u"\u0416", B({0x86}), true},              // DOS Cyrillic
        {932, u"\u3042", B({0x82, 0xA0}), false},       // Shift-JIS
        {936, u"\u4E2D", B({0xD6, 0xD0}), false},       // Simplified Chinese
        {1251, u"\u00E9", B({'?'}), true},              // not in the code page
    };
    for (const auto& c : cases) {
        Encoding* e = Encoding::GetEncoding(c.codePage);
        EXPECT_EQ(e->GetBytes(c.text), c.bytes) << c.codePage;
        // The question mark row works in one direction only, since reading that byte back cannot
        // restore the lost character.
        if (c.bytes != B({'?'})) {
            EXPECT_EQ(e->GetWideString(c.bytes), c.text) << c.codePage;
        }
        EXPECT_EQ(e->IsSingleByte(), c.singleByte) << c.codePage;
    }
    // An invalid sequence is replaced, not an error.
    EXPECT_EQ(Encoding::GetEncoding(932)->GetWideString(B({0x82})), u"\uFFFD");
    // A code page this system has no table for is a clear error.
    try {
        Encoding::GetEncoding(4242)->GetBytes(u"x");
        FAIL() << "no error";
    } catch (const EOSError& e) {
        EXPECT_EQ(e.Message(), "Code page 4242 cannot be converted on this system");
    }
}

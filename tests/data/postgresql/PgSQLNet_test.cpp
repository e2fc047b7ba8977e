// The session's byte channel: byte order, length back-patching, batching of
// sends, reads across receive chunks, and transport failures.
#include "data/postgresql/PgSQLNet.h"

#include "data/postgresql/PgError.h"
#include "data/storage/CLRClasses.h"
#include "support/FakeVio.h"
#include "support/LargestAllocation.h"

#include <gtest/gtest.h>

#include <functional>

using testsupport::Bytes;
using testsupport::FakeVio;

namespace {

// Net owns the transport, and Vio is a plain pointer to the same object for feeding bytes and
// looking at the writes. It must not be used once Net has let go of the transport.
struct NetWithFake {
    TPgSQLNet Net;
    FakeVio* Vio;
    NetWithFake() {
        auto vio = std::make_unique<FakeVio>();
        // Taken before the move, which leaves vio empty.
        Vio = vio.get();
        Net.SetVio(std::move(vio));
    }
};

// Gives the bytes queued in the write buffer, which are not flushed yet; after a successful
// FlushSend there are none. The explicit length keeps zero bytes in the string.
std::string Sent(const TPgSQLNet& net) {
    return std::string(reinterpret_cast<const char*>(net.WriteBufferData()),
                       static_cast<size_t>(net.GetWriteBufferSize()));
}

} // namespace

TEST(PgSQLNet, WritesNumbersInNetworkByteOrder) {
    // The most significant byte goes first. For example 80877103 is 0x04D2162F and is sent as 04
    // D2 16 2F, and -2 as a 16-bit number is FF FE. Floating-point values are sent as their IEEE
    // bits in the same order.
    struct Case {
        const char* Name;
        std::function<void(TPgSQLNet&)> Write;
        std::string Expected;
    } cases[] = {
        {"Int64 -2", [](TPgSQLNet& n) { n.WriteInt64(-2); },
         Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE})},
        {"Int64 high half first", [](TPgSQLNet& n) { n.WriteInt64(0x0102030405060708LL); },
         Bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        {"Double 1.0", [](TPgSQLNet& n) { n.WriteDouble(1.0); }, Bytes({0x3F, 0xF0, 0, 0, 0, 0, 0, 0})},
        {"Single 1.0", [](TPgSQLNet& n) { n.WriteSingle(1.0f); }, Bytes({0x3F, 0x80, 0, 0})},
        {"Int16 -2", [](TPgSQLNet& n) { n.WriteInt16(-2); }, Bytes({0xFF, 0xFE})},
        {"Word", [](TPgSQLNet& n) { n.WriteWord(0x1234); }, Bytes({0x12, 0x34})},
        {"Int32", [](TPgSQLNet& n) { n.WriteInt32(80877103); }, Bytes({0x04, 0xD2, 0x16, 0x2F})},
        {"String is zero-terminated", [](TPgSQLNet& n) { n.WriteString("ab"); }, Bytes({'a', 'b', 0})},
        {"Empty string is one zero byte", [](TPgSQLNet& n) { n.WriteString(""); }, Bytes({0})},
        {"String keeps 8-bit bytes", [](TPgSQLNet& n) { n.WriteString("V\xE1\xFF"); },
         Bytes({'V', 0xE1, 0xFF, 0})},
        {"Ansi string keeps 8-bit bytes and is zero-terminated",
         [](TPgSQLNet& n) { n.WriteAnsiString("\x80x"); }, Bytes({0x80, 'x', 0})},
        {"Empty ansi string is one zero byte", [](TPgSQLNet& n) { n.WriteAnsiString(""); }, Bytes({0})},
    };
    for (const auto& c : cases) {
        // A new channel for each case keeps earlier bytes out of the comparison. Writing needs no
        // transport, since the bytes just collect in the buffer.
        TPgSQLNet net;
        c.Write(net);
        EXPECT_EQ(Sent(net), c.Expected) << c.Name;
    }
}

TEST(PgSQLNet, NestedSizeBlocksCountMessageButNotValueLengthPlaceholders) {
    // A Bind-like message: the message length includes its own four bytes,
    // a value length inside it does not.
    TPgSQLNet net;
    // The type byte is written before the block opens, so no length counts it.
    net.WriteByte('B');
    // Reserves four bytes that are filled in when the block is left, because the length is not
    // known yet.
    net.EnterSizeBlock();
    net.WriteString("");
    net.EnterSizeBlock();
    net.WriteBytes(TBytes{1, 2, 3});
    // Closes the inner block, the last one opened. Its own four bytes are left out, so the length
    // is 3.
    net.LeaveSizeBlock(false);
    // Here the four bytes count too: 4 for this length, 1 for the empty string, 4 for the inner
    // length and 3 for the value make 12.
    net.LeaveSizeBlock(true);
    EXPECT_EQ(Sent(net), Bytes({'B', 0, 0, 0, 12, 0, 0, 0, 0, 3, 1, 2, 3}));
}

TEST(PgSQLNet, FlushSendsEverythingInOneWriteAndNothingWhenEmpty) {
    NetWithFake f;
    // With nothing queued the result is false and the transport is not called, as the count below
    // confirms.
    EXPECT_FALSE(f.Net.FlushSend());
    EXPECT_EQ(f.Vio->WriteCalls(), 0);
    f.Net.WriteInt32(1);
    f.Net.WriteString("select 1");
    EXPECT_TRUE(f.Net.FlushSend());
    EXPECT_EQ(f.Vio->WriteCalls(), 1);
    // Four bytes for the number, eight for the text and one for its zero byte.
    EXPECT_EQ(f.Vio->Written().size(), 13u);
    EXPECT_EQ(f.Net.GetWriteBufferSize(), 0);
}

TEST(PgSQLNet, ShortWriteRaisesFatalErrorWithTransportText) {
    NetWithFake f;
    // The transport takes two of the eight bytes, and such a partial write must count as a
    // failure.
    f.Vio->SetWriteLimit(2);
    f.Net.WriteInt64(7);
    try {
        f.Net.FlushSend();
        FAIL() << "no error";
    } catch (const EPgError& e) {
        EXPECT_EQ(e.Severity(), sFatal);
        EXPECT_EQ(e.Message(), "broken pipe");
        // This ErrorCode gives the transport's number as text; the numeric one belongs to the base
        // class EDAError.
        EXPECT_EQ(e.ErrorCode(), "32");
    }
}

TEST(PgSQLNet, NumbersReadAcrossOneByteChunks) {
    NetWithFake f;
    const std::string data =
        Bytes({0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
               0xFE, 0x3F, 0xF0, 0,    0,    0,    0,    0,    0,    0x3F, 0x80, 0,    0});
    for (char c : data)
        f.Vio->Feed(std::string(1, c));
    // The reads must follow the layout of the data: 2, 4, 8, 8 and 4 bytes. A read that took too
    // many or too few would shift each number after it.
    EXPECT_EQ(f.Net.ReadInt16(), -2);
    EXPECT_EQ(f.Net.ReadInt32(), 0x12345678);
    EXPECT_EQ(f.Net.ReadInt64(), -2);
    EXPECT_EQ(f.Net.ReadDouble(), 1.0);
    EXPECT_EQ(f.Net.ReadSingle(), 1.0f);
}

TEST(PgSQLNet, ValueLargerThanReceiveBufferIsAssembledAcrossRefills) {
    NetWithFake f;
    // Multiplying by 7 runs through all 256 byte values, zero included, so the read cannot rely on
    // a terminator.
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    // Chunks that do not line up with the 64 KiB buffer.
    for (size_t pos = 0; pos < big.size(); pos += 50000)
        f.Vio->Feed(big.substr(pos, 50000));
    // A byte after the value shows that the read stopped exactly at its end.
    f.Vio->Feed("Z");
    // Passed by reference: it goes in as the length wanted and comes back as the length delivered.
    int count = static_cast<int>(big.size());
    const std::uint8_t* bytes = f.Net.ReadStringAsBytes(count);
    ASSERT_EQ(count, 200000);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), big.size()), big);
    EXPECT_EQ(f.Net.ReadAnsiChar(), 'Z');
}

TEST(PgSQLNet, ClaimedLengthIsNotSetAsideBeforeItsBytesArrive) {
    // A server that announces 1 GiB and sends ten bytes: the read fails when
    // the stream ends, and the memory taken follows the bytes, not the claim.
    const int claim = 0x40000000;
    struct Case {
        const char* Name;
        std::function<void(TPgSQLNet&)> Read;
    } cases[] = {
        {"bytes",
         [&](TPgSQLNet& n) {
             // The count is an in and out argument, so it needs a variable of its own and the
             // constant cannot be passed.
             int count = claim;
             n.ReadStringAsBytes(count);
         }},
        {"text", [&](TPgSQLNet& n) { n.ReadString(claim); }},
        {"appended",
         [&](TPgSQLNet& n) {
             std::string row;
             n.AppendBytes(row, claim);
         }},
    };
    for (const auto& c : cases) {
        NetWithFake f;
        f.Vio->Feed(std::string(10, 'x'));
        // Created after the ten bytes are fed, so that it covers the read.
        testsupport::LargestAllocation largest;
        EXPECT_THROW(c.Read(f.Net), EPgError) << c.Name;
        // The limit is 1 MiB, and a buffer sized by the claim would be 1024 times that.
        EXPECT_LT(largest.Bytes(), 1u << 20) << c.Name;
    }
    // Bytes that do arrive are all delivered, also past the first refill.
    NetWithFake f;
    const std::string big(300000, 'y');
    f.Vio->Feed(big);
    // Text already in the string must stay, since AppendBytes adds to its end.
    std::string row = "head";
    f.Net.AppendBytes(row, static_cast<int>(big.size()));
    EXPECT_EQ(row, "head" + big);
}

TEST(PgSQLNet, TerminatedReadsConsumeTheirZeroByte) {
    NetWithFake f;
    f.Vio->Feed(Bytes({0, 'a', 'b', 'c', 0, 'X'}));
    // A count of -1 reads up to the next zero byte. The first byte is already zero, which gives an
    // empty text and not an error.
    EXPECT_EQ(f.Net.ReadString(-1), "");
    EXPECT_EQ(f.Net.ReadString(-1), "abc");
    EXPECT_EQ(f.Net.ReadAnsiChar(), 'X');
}

TEST(PgSQLNet, TerminatedTextLongerThanScratchAreaIsReadWhole) {
    NetWithFake f;
    const std::string text(70000, 'q');
    // The first chunk is 65536 letters without a terminator, so the search for the zero byte has
    // to go on into the second one, which holds the other 4464.
    f.Vio->Feed(text.substr(0, 65536));
    f.Vio->Feed(text.substr(65536) + std::string(1, '\0') + "!");
    EXPECT_EQ(f.Net.ReadString(-1), text);
    EXPECT_EQ(f.Net.ReadAnsiChar(), '!');
}

TEST(PgSQLNet, CountedReadsTakeExactlyTheirCountEvenWithZeroBytes) {
    // Binary values hold zero bytes: a counted read must not stop at one,
    // or the next value would be read from the middle of this one.
    NetWithFake f;
    f.Vio->Feed(Bytes({'a', 'b', 0, 'c', 'd', 'X', 'y', 0, 'z', 'W'}));
    int count = 5;
    const std::uint8_t* b = f.Net.ReadStringAsBytes(count);
    EXPECT_EQ(count, 5);
    // Built with an explicit length, as a plain C string would end at the third byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 5), Bytes({'a', 'b', 0, 'c', 'd'}));
    EXPECT_EQ(f.Net.ReadAnsiChar(), 'X');
    // The text forms end the text at the zero byte but still consume it all.
    EXPECT_EQ(f.Net.ReadString(3), "y");
    // The 'z' behind the zero byte was consumed as well, otherwise it would turn up here.
    EXPECT_EQ(f.Net.ReadAnsiChar(), 'W');
}

TEST(PgSQLNet, TextIsConvertedFromTheClientEncoding) {
    NetWithFake f;
    // "ação" in UTF-8, then in code page 1252.
    f.Vio->Feed(Bytes({'a', 0xC3, 0xA7, 0xC3, 0xA3, 'o', 'a', 0xE7, 0xE3, 'o'}));
    EXPECT_EQ(f.Net.ReadString(6), "a\xC3\xA7\xC3\xA3o");
    // Applies to the bytes still unread. The counts are bytes on the wire, not characters: four
    // bytes in code page 1252 become the same six bytes of UTF-8 as above.
    f.Net.SetClientEncoding(Encoding::GetEncoding(1252));
    EXPECT_EQ(f.Net.ReadString(4), "a\xC3\xA7\xC3\xA3o");
    // Writing converts the other way, so the two UTF-8 bytes leave as the single byte E7.
    f.Net.WriteString("\xC3\xA7");
    EXPECT_EQ(Sent(f.Net), Bytes({0xE7, 0}));
}

TEST(PgSQLNet, ClosedTransportRaisesFatalErrorWithItsText) {
    NetWithFake f;
    // Two of the four bytes an Int32 needs, so the stream ends in the middle of the number.
    f.Vio->Feed(Bytes({0, 0}));
    try {
        f.Net.ReadInt32();
        FAIL() << "no error";
    } catch (const EPgError& e) {
        EXPECT_EQ(e.Severity(), sFatal);
        EXPECT_TRUE(e.IsFatalError());
        EXPECT_EQ(e.Message(), "connection closed by the peer");
        // The base class is named because the ErrorCode of EPgError gives text and hides this
        // numeric one.
        EXPECT_EQ(e.EDAError::ErrorCode(), 104);
    }
}

TEST(PgSQLNet, ReadingWithoutTransportIsAnErrorNotACrash) {
    TPgSQLNet net;
    EXPECT_THROW(net.ReadByte(), EPgError);
    // Nothing is queued, so the flush reports false as it does with a transport and does not
    // throw.
    EXPECT_FALSE(net.FlushSend());
}

TEST(PgSQLNet, FastSwapReversesByteOrder) {
    EXPECT_EQ(FastSwap(std::uint16_t(0x1234)), 0x3412);
    // The bits are swapped without regard to the sign: -2 is FFFE, which becomes FEFF, or -257.
    EXPECT_EQ(FastSwap(std::int16_t(-2)), std::int16_t(0xFEFF));
    EXPECT_EQ(FastSwap(std::uint32_t(0x12345678u)), 0x78563412u);
    EXPECT_EQ(FastSwap(std::int32_t(1)), 0x01000000);
}

// The string table, its loading, the script messages it sets, image lists
// by density and the unpacking of the engine's own gzip resources.
#include <gtest/gtest.h>

#include <zlib.h>

#include "framework/Streams.h"
#include "gui/ImageList.h"
#include "report/dudRes.h"
#include "script/sx_iconst.h"

// Checks the string table, its loaders, image lists by density, help topics and the two unpacking
// routines. The table maps a name to a text without regard to case and hands back the name itself
// when it has no entry, so a failed lookup shows as the key. One shared table, reached through
// dudResources, holds the built-in texts, while most tests fill a TdudResources of their own and
// leave the shared one alone. The script messages lie outside any table: loading XML into a local
// table writes them too. The unpacking tests build their packed input in memory.
TEST(dudResources, LooksUpKeysIgnoringCaseAndFallsBackToTheKey) {
    TdudResources& r = dudResources();
    EXPECT_EQ(r.Get("CLERRORS"), "The following error(s) have occured:");
    EXPECT_EQ(r.Get("clDSNotExist"), "Dataset \"%s\" does not exist");
    EXPECT_EQ(r.Get("prDupl"), "prDupl");
    EXPECT_EQ(dudGet(207), "Other");
    EXPECT_EQ(r.Get("poReverse"), "Reverse (9-1)");
    EXPECT_EQ(dudGet(1), "OK");
    EXPECT_EQ(r.Get("MasterData"), "MasterData");
    EXPECT_EQ(r.Get("Code39 Extended"), "Code39 Extended");
    EXPECT_EQ(r.CodePage(), 1252);
}

TEST(dudResources, TheBuiltInTableHas244EntriesAndSetsTheScriptMessages) {
    TdudResources fresh;
    // A table made by hand starts empty; the built-in texts are in the shared one.
    EXPECT_EQ(fresh.Count(), 0);
    EXPECT_EQ(dudResources().Count(), 244);
    EXPECT_EQ(SIdUndeclared, "Undeclared identifier: ");
    EXPECT_EQ(SLangNotFound, "Language '%s' not found");
}

TEST(dudResources, AddReplacesAndAddStringsSkipsIncompleteLines) {
    TdudResources r;
    r.Add("Key", "one");
    r.Add("KEY", "two");
    EXPECT_EQ(r.Count(), 1);
    EXPECT_EQ(r.Get("key"), "two");
    // Only two of the five lines are stored: "=2" has no name, "b=" no value and "noequals" no
    // sign. The split is at the first equals sign, so c gets "x=y". With the earlier Key the count
    // is 3, and Get("b") merely returns its key.
    r.AddStrings("a=1\r\n=2\r\nb=\r\nnoequals\r\nc=x=y");
    EXPECT_EQ(r.Get("a"), "1");
    EXPECT_EQ(r.Get("b"), "b");
    EXPECT_EQ(r.Get("c"), "x=y");
    EXPECT_EQ(r.Count(), 3);
}

TEST(dudResources, LoadsLanguageTablesAndRejectsOnesWithoutCodePage) {
    TdudResources r;
    // The quote is escaped twice: the first decoding turns &#38;#34; into &#34; and the second
    // turns that into a quotation mark. Elements other than StrRes are skipped, so x is not
    // stored.
    r.AddXML("<?xml version=\"1.1\" encoding=\"utf-8\"?><Resources CodePage=\"1252\">"
             "<StrRes Name=\"mbError\" Text=\"Erro &#38;#34;grave&#38;#34;\"/><Other Name=\"x\" "
             "Text=\"y\"/></Resources>");
    EXPECT_EQ(r.Get("mbError"), "Erro \"grave\"");
    EXPECT_EQ(r.Get("x"), "x");
    EXPECT_THROW(r.AddXML("<?xml version=\"1.1\" encoding=\"utf-8\"?><Resources><StrRes Name=\"a\" "
                          "Text=\"b\"/></Resources>"),
                 EConvertError);
    // A table of another root name is ignored, but still refreshes the
    // script messages from the table.
    r.AddXML("<?xml version=\"1.1\" encoding=\"utf-8\"?><Strings/>");
    // A language file that does not exist is passed over without an exception.
    r.LoadFromFile("/no/such/file.frc");
    // The local table has just overwritten the script messages, so they are set again from the
    // shared table for the tests that follow.
    dudResources().UpdateFSResources();
}

TEST(dudResources, ImageListsAreKeptPerDensity) {
    TdudResources r;
    // Densities are brought to a supported step: 100 becomes 96 and 150 becomes 144. Image widths
    // scale with it, 16 * 144 / 96 = 24.
    r.SetImagesPPI(100);
    EXPECT_EQ(r.ImagesPPI(), 96);
    TImageList& at96 = r.PreviewButtonImages();
    EXPECT_EQ(at96.Count(), 56);
    EXPECT_EQ(at96.Width(), 16);
    r.SetImagesPPI(150);
    EXPECT_EQ(r.ImagesPPI(), 144);
    EXPECT_EQ(r.PreviewButtonImages().Width(), 24);
    r.SetImagesPPI(96);
    // Going back to 96 must give the same object, because callers may still hold a reference to
    // the list of an earlier density.
    EXPECT_EQ(&r.PreviewButtonImages(), &at96);
    EXPECT_EQ(r.ImageListCount(), 2);
    EXPECT_EQ(r.WizardImages().Width(), 32);
    EXPECT_EQ(r.WizardImages().Count(), 0);
}

TEST(dudResources, HelpTopicFollowsTheWindowClass) {
    TdudResources r;
    r.HelpFile = "help.chm";
    // A class without a topic of its own gets the bare help file. Only the end of the text is
    // compared, since what precedes the file name is not fixed here.
    std::string topic = r.HelpTopic("tdudprintdialogunknown");
    EXPECT_EQ(topic.substr(topic.size() - 8), "help.chm");
    topic = r.HelpTopic("TDUDMEMOEDITORFORM");
    EXPECT_EQ(topic.substr(topic.size() - 26), "help.chm::/Text_object.htm");
}

namespace {

// Packs data the way the engine's resources are packed: a gzip stream with
// the Adler-32 of the data in the modification-time field.
std::string PackLikeTheEngine(const std::string& data, const std::string& name, bool realTimeStamp = false) {
    // Negative window bits make zlib write raw deflate data without header or trailer; both are
    // added by hand below.
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The buffer has to take the whole result, as deflate is called just once with Z_FINISH.
    std::string raw(compressBound(static_cast<uLong>(data.size())) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(raw.data());
    zs.avail_out = static_cast<uInt>(raw.size());
    deflate(&zs, Z_FINISH);
    raw.resize(zs.total_out);
    deflateEnd(&zs);
    uint32_t adler = adler32(1L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    // Any value other than the checksum stands for a gzip file with an ordinary time in this
    // field.
    if (realTimeStamp) adler = 0x5F5E1000;
    // Gzip signature, method 8 (deflate) and flag 8, which announces a file name after the header.
    std::string out("\x1F\x8B\x08\x08", 4);
    // The checksum goes in high byte first, unlike the CRC and size at the end, which are low byte
    // first.
    out += static_cast<char>(adler >> 24);
    out += static_cast<char>(adler >> 16);
    out += static_cast<char>(adler >> 8);
    out += static_cast<char>(adler);
    // The explicit length is needed because the first byte is zero and would end a plain C string.
    out += std::string("\x00\x0B", 2);
    out += name + std::string(1, '\0');
    out += raw;
    uint32_t crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(crc >> (8 * i));
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>(data.size() >> (8 * i));
    return out;
}

} // namespace

TEST(dudDecompress, UnpacksTheEnginesOwnGzipAndChecksItsAdler) {
    std::string data;
    for (int i = 0; i < 43062; ++i)
        data += static_cast<char>((i * 7) % 251);
    TStringStream packed(PackLikeTheEngine(data, "1"));
    TMemoryStream out;
    EXPECT_EQ(dudDecompressStream(packed, out), "1");
    out.SetPosition(0);
    EXPECT_EQ(out.Size(), 43062);
    EXPECT_EQ(out.ReadRemaining(), data);

    // Data and CRC are intact here, so the Adler-32 mismatch alone must cause the exception.
    TStringStream stamped(PackLikeTheEngine(data, "1", true));
    TMemoryStream ignored;
    EXPECT_THROW(dudDecompressStream(stamped, ignored), EZDecompressionError);
}

TEST(dudDecompress, ZDecompressGrowsItsBufferAndReportsBadData) {
    // A run of one letter packs to a tiny fraction of its size, so a buffer guessed from the
    // packed length is too small and has to grow.
    std::string data(100000, 'a');
    std::vector<uint8_t> packed(compressBound(static_cast<uLong>(data.size())));
    // Goes in as the room available and comes back as the packed length, which is what must be
    // passed on, not the size of the vector.
    uLongf len = static_cast<uLongf>(packed.size());
    compress(packed.data(), &len, reinterpret_cast<const Bytef*>(data.data()),
             static_cast<uLong>(data.size()));
    std::vector<uint8_t> out = ZDecompress(packed.data(), len);
    EXPECT_EQ(out.size(), data.size());
    // The first two bytes, 0x74 and 0x68, already fail zlib's header check.
    std::string junk = "this is not zlib data";
    EXPECT_THROW(ZDecompress(junk.data(), junk.size()), EZDecompressionError);
}

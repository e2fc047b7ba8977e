// INI files: defaults for missing files and keys, case-insensitive names,
// writes that keep the rest of the file, and malformed lines reported.
#include "framework/IniFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "framework/Streams.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "support/TestSupport.h"

namespace {

// Binary mode keeps "\r\n" and bytes that are not UTF-8 as they are, so tests can compare files
// byte for byte. A file that cannot be opened reads as empty text.
std::string Slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// caller opens the file. Old content is replaced, which lets one test call this twice on the same
// name.
void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

// A vector lets one EXPECT_EQ check count, order and text together.
std::vector<std::string> Lines(const TStrings& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list[i]);
    return out;
}

} // namespace

TEST(IniFile, MissingFileGivesDefaults) {
    testsupport::TempDir dir;
    TIniFile ini(dir.File("MicroTerminal.ini"));
    EXPECT_EQ(ini.ReadString("Terminal", "Modelo", "mtrPMTG"), "mtrPMTG");
    EXPECT_EQ(ini.ReadInteger("Terminal", "TimeOut", 5000), 5000);
    EXPECT_TRUE(ini.ReadBool("Terminal", "x", true));
    EXPECT_FALSE(ini.SectionExists("Terminal"));
    // A file that does not exist is no problem to report, unlike one that exists but cannot be
    // read (see UnreadableFileIsReportedAndNeverOverwritten).
    EXPECT_TRUE(ini.Problems().empty());
    TStringList l;
    // The stale entry proves that ReadSections empties the list even when it has nothing to add.
    l.Add("stale");
    ini.ReadSections(l);
    EXPECT_EQ(l.Count(), 0);
}

TEST(IniFile, SectionsAndKeysIgnoreCase) {
    testsupport::TempDir dir;
    // An unquoted value loses the blanks at its edges; single or double quotes keep them and are
    // themselves removed on reading.
    Put(dir.File("a.ini"), "[bd]\r\nhost = 10.0.0.5 \r\nNome=\"  padded  \"\r\n[Dados]\r\nsenha='x'\r\n");
    TIniFile ini(dir.File("a.ini"));
    EXPECT_EQ(ini.ReadString("BD", "HOST", ""), "10.0.0.5");
    EXPECT_EQ(ini.ReadString("bd", "nome", ""), "  padded  ");
    EXPECT_EQ(ini.ReadString("dados", "SENHA", ""), "x");
    EXPECT_TRUE(ini.ValueExists("Bd", "Host"));
    // "senha" does exist, but under [Dados]: a key is looked up in the named section only.
    EXPECT_FALSE(ini.ValueExists("bd", "senha"));
    TStringList l;
    // The same list serves all three calls without being cleared, since each one replaces its
    // contents. Names come back in the file's spelling, not the caller's.
    ini.ReadSection("BD", l);
    EXPECT_EQ(Lines(l), (std::vector<std::string>{"host", "Nome"}));
    ini.ReadSectionValues("bd", l);
    EXPECT_EQ(Lines(l), (std::vector<std::string>{"host=10.0.0.5", "Nome=  padded  "}));
    ini.ReadSections(l);
    EXPECT_EQ(Lines(l), (std::vector<std::string>{"bd", "Dados"}));
}

// Names are stored trimmed (blanks and control characters), so every
// lookup trims them too: what was written under a name reads back under it.
TEST(IniFile, NamesWithBlanksAtTheEdgesFindWhatWasWrittenUnderThem) {
    testsupport::TempDir dir;
    const std::string file = dir.File("a.ini");
    const struct {
        const char* section;
        const char* key;
    } cases[] = {{" Geral ", "Porta"}, {"Geral", " Porta\t"}, {"b\x08", "n"}};
    // All cases share one file, so each must end with its section erased; otherwise the second
    // case would find the first one's "Geral".
    for (const auto& c : cases) {
        {
            // The writer is destroyed before the next object opens the file, so the value read
            // below comes from disk and not from the writer's memory.
            TIniFile ini(file);
            ini.WriteString(c.section, c.key, "6550");
        }
        TIniFile ini(file);
        EXPECT_EQ(ini.ReadString(c.section, c.key, "missing"), "6550") << c.section << "/" << c.key;
        EXPECT_TRUE(ini.SectionExists(c.section)) << c.section;
        EXPECT_TRUE(ini.ValueExists(c.section, c.key)) << c.key;
        ini.DeleteKey(c.section, c.key);
        // Deleting the only key leaves its section in place, which is why the section is erased
        // separately.
        EXPECT_FALSE(ini.ValueExists(c.section, c.key)) << c.key;
        ini.EraseSection(c.section);
        EXPECT_FALSE(ini.SectionExists(c.section)) << c.section;
    }
}

// A file that starts with the UTF-8 mark but holds other bytes is read as
// code page 1252, and a write keeps its names and values as they read.
TEST(IniFile, FileMarkedUtf8WithOtherBytesSurvivesAWrite) {
    testsupport::TempDir dir;
    const std::string file = dir.File("a.ini");
    // "\xE9" starts a longer UTF-8 sequence, but "]" cannot continue it, so the text is not UTF-8
    // despite the mark.
    Put(file, "\xEF\xBB\xBF[Caf\xE9]\r\nNome=Jo\xE3o\r\n");
    {
        TIniFile ini(file);
        // Callers pass and receive UTF-8 whatever the file's encoding: byte E9 on disk is C3 A9
        // here.
        EXPECT_EQ(ini.ReadString("Caf\xC3\xA9", "Nome", ""), "Jo\xC3\xA3o");
        ini.WriteString("Geral", "Porta", "6550");
    }
    TIniFile again(file);
    EXPECT_EQ(again.ReadString("Caf\xC3\xA9", "Nome", ""), "Jo\xC3\xA3o");
    EXPECT_EQ(again.ReadString("Geral", "Porta", ""), "6550");
}

// Code page 1252 text whose bytes happen to form UTF-8 ("\xC8\xBD") once
// the one byte that was not UTF-8 is gone is written as UTF-8 instead, so
// that it does not read back as other characters.
TEST(IniFile, Cp1252TextThatWouldReadAsUtf8IsWrittenAsUtf8) {
    testsupport::TempDir dir;
    const std::string file = dir.File("a.ini");
    // "\xFF" never occurs in UTF-8, so it alone makes the file read as code page 1252. Overwriting
    // X removes it, leaving C8 BD, which is a valid two-byte UTF-8 sequence.
    Put(file, "[Geral]\r\nNome=\xC8\xBD\r\nX=\xFF\r\n");
    {
        TIniFile ini(file);
        ini.WriteString("Geral", "X", "1");
    }
    TIniFile again(file);
    // C8 and BD were two characters in code page 1252, so in UTF-8 they become C3 88 and C2 BD.
    EXPECT_EQ(again.ReadString("Geral", "Nome", ""), "\xC3\x88\xC2\xBD");
    EXPECT_EQ(again.ReadString("Geral", "X", ""), "1");

    // Nor as bytes that start like a UTF-16 byte-order mark ("\xFE\xFF"
    // after the UTF-8 mark is not UTF-8, so it reads as code page 1252).
    Put(file, "\xEF\xBB\xBF\xFE\xFF\r\n[Geral]\r\nX=1\r\n");
    {
        TIniFile ini(file);
        ini.WriteString("Geral", "X", "2");
    }
    TIniFile third(file);
    EXPECT_EQ(third.ReadString("Geral", "X", ""), "2");
}

TEST(IniFile, TypedReadsFallBackToTheDefault) {
    testsupport::TempDir dir;
    Put(dir.File("t.ini"),
        "[n]\nint=42\nneg=-7\nhex=$1F\nhex2=0x10\nword=abc\nmixed=12abc\nempty=\nbig=99999999999\n"
        "t=True\nf=false\none=1\nzero=0\nyes=yes\nfl=2.5\nflc=3,25\nflbad=1.2.3\n");
    TIniFile ini(dir.File("t.ini"));
    struct IntCase {
        const char* key;
        int want;
    };
    // No good value here is -1, so a result of -1 means the default was used. "mixed" does not
    // yield its leading 12, and "big" does not fit in 32 bits.
    const IntCase ints[] = {{"int", 42},   {"neg", -7},   {"hex", 31}, {"hex2", 16},   {"word", -1},
                            {"mixed", -1}, {"empty", -1}, {"big", -1}, {"missing", -1}};
    for (const auto& c : ints)
        EXPECT_EQ(ini.ReadInteger("n", c.key, -1), c.want) << c.key;
    struct BoolCase {
        const char* key;
        bool def;
        bool want;
    };
    // The first four defaults are the opposite of the stored value, so a pass shows the value was
    // read. "yes" is tried with both defaults to show that it is not understood as a boolean.
    const BoolCase bools[] = {{"t", false, true},    {"f", true, false},  {"one", false, true},
                              {"zero", true, false}, {"yes", true, true}, {"yes", false, false}};
    for (const auto& c : bools)
        EXPECT_EQ(ini.ReadBool("n", c.key, c.def), c.want) << c.key;
    EXPECT_DOUBLE_EQ(ini.ReadFloat("n", "fl", 0), 2.5);
    // Both the point and the comma are taken as decimal separator.
    EXPECT_DOUBLE_EQ(ini.ReadFloat("n", "flc", 0), 3.25);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("n", "flbad", 9), 9);
}

TEST(IniFile, WritingKeepsOtherLinesCommentsAndOrder) {
    testsupport::TempDir dir;
    const std::string name = dir.File("MicroTerminal.ini");
    Put(name, "; driver settings\r\n[Terminal]\r\nModelo=mtrPMTG\r\n# port "
              "below\r\nPorta=6550\r\n\r\n[Outro]\r\nx=1\r\n");
    TIniFile ini(name);
    ini.WriteString("terminal", "porta", "7000");  // in place, key keeps its spelling
    ini.WriteInteger("Terminal", "TimeOut", 3000); // after the section's last key
    ini.WriteBool("Novo", "Ativo", true);          // new section at the end
    // The value is written in quotes, because its edge blanks would be trimmed on the next read.
    ini.WriteString("Outro", "pad", " a ");
    // TIniFile writes through on each call, so the file is current while the object is still open.
    // TimeOut goes before the blank line that closes the section, and a blank line is put ahead of
    // the new section.
    EXPECT_EQ(
        Slurp(name),
        "; driver settings\r\n[Terminal]\r\nModelo=mtrPMTG\r\n# port below\r\nPorta=7000\r\nTimeOut=3000\r\n"
        "\r\n[Outro]\r\nx=1\r\npad=\" a \"\r\n\r\n[Novo]\r\nAtivo=1\r\n");
    EXPECT_EQ(ini.ReadString("Outro", "pad", ""), " a ");

    ini.DeleteKey("TERMINAL", "modelo");
    ini.EraseSection("outro");
    // Deleting a key leaves the comments around it. Erasing [Outro] takes one of the two blank
    // lines next to it, so [Novo] stays one line apart.
    EXPECT_EQ(Slurp(name), "; driver settings\r\n[Terminal]\r\n# port below\r\nPorta=7000\r\nTimeOut=3000\r\n"
                           "\r\n[Novo]\r\nAtivo=1\r\n");
}

TEST(IniFile, RejectsNamesAndValuesThatWouldBreakTheFile) {
    testsupport::TempDir dir;
    TIniFile ini(dir.File("x.ini"));
    // Each name or value would read back differently: "]" ends the header early, "k=1" with "v"
    // becomes key "k" with value "1=v", and a line break starts a second line.
    EXPECT_THROW(ini.WriteString("a]b", "k", "v"), EArgumentException);
    EXPECT_THROW(ini.WriteString("s", "k=1", "v"), EArgumentException);
    EXPECT_THROW(ini.WriteString("s", "", "v"), EArgumentException);
    EXPECT_THROW(ini.WriteString("s", "k", "two\nlines"), EArgumentException);
    // The checks come before any write, so a refused call does not even create the file.
    EXPECT_FALSE(FileExists(dir.File("x.ini")));
}

TEST(IniFile, MalformedLinesAreReportedNotFatal) {
    testsupport::TempDir dir;
    const std::string name = dir.File("bad.ini");
    Put(name, "orphan=1\n[ok]\ngood=yes\njust some words\n=nokey\n[open\nk=v\n");
    TIniFile ini(name);
    EXPECT_EQ(ini.ReadString("ok", "good", ""), "yes");
    // A header without "]" still opens its section, so the keys below it are not credited to [ok].
    EXPECT_EQ(ini.ReadString("open", "k", ""), "v");
    // A key above the first header cannot be reached through an empty section name either.
    EXPECT_EQ(ini.ReadString("", "orphan", "none"), "none");
    EXPECT_EQ(ini.Problems(), (std::vector<std::string>{
                                  "line 1: key outside any section: orphan=1",
                                  "line 4: not a section, key or comment: just some words",
                                  "line 5: key without a name: =nokey",
                                  "line 6: section header without ']': [open",
                              }));
    ini.WriteString("ok", "new", "1"); // bad lines survive a write
    // The new key follows the last good key of [ok], ahead of the malformed lines, and ends in
    // "\n" like the rest of the file.
    EXPECT_EQ(Slurp(name), "orphan=1\n[ok]\ngood=yes\nnew=1\njust some words\n=nokey\n[open\nk=v\n");
}

TEST(IniFile, Cp1252FilesStayCp1252) {
    testsupport::TempDir dir;
    const std::string name = dir.File("c.ini");
    Put(name, "[s]\r\nnome=Jo\xE3o\r\n");
    TIniFile ini(name);
    EXPECT_EQ(ini.ReadString("s", "nome", ""), "João");
    ini.WriteString("s", "cidade", "São Paulo");
    // The added value is converted to the file's code page, so its UTF-8 "ã" is stored as the
    // single byte E3. Mixing both encodings would spoil the older line.
    EXPECT_EQ(Slurp(name), "[s]\r\nnome=Jo\xE3o\r\ncidade=S\xE3o Paulo\r\n");
}

TEST(IniFile, UnreadableFileIsReportedAndNeverOverwritten) {
    // Root ignores permission bits, so the chmod below would not make the file unreadable.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    testsupport::TempDir dir;
    const std::string name = dir.File("locked.ini");
    Put(name, "[s]\nk=v\n");
    ::chmod(name.c_str(), 0200);
    TIniFile ini(name);
    EXPECT_EQ(ini.ReadString("s", "k", "d"), "d");
    EXPECT_EQ(ini.Problems().size(), 1u);
    // Mode 0200 still permits writing, so the refusal comes from the failed read: saving now would
    // replace content that was never loaded.
    EXPECT_THROW(ini.WriteString("s", "k", "x"), EFOpenError);
}

TEST(MemIniFile, ChangesStayInMemoryUntilUpdateFile) {
    testsupport::TempDir dir;
    const std::string name = dir.File("m.ini");
    Put(name, "[a]\nk=1\n");
    TMemIniFile ini(name);
    ini.WriteString("a", "k", "2");
    EXPECT_EQ(ini.ReadString("A", "K", ""), "2");
    // Unlike TIniFile, a write changes only the copy in memory; the file keeps k=1 until
    // UpdateFile.
    EXPECT_EQ(Slurp(name), "[a]\nk=1\n");
    ini.UpdateFile();
    EXPECT_EQ(Slurp(name), "[a]\nk=2\n");

    TStringList lines;
    ini.GetStrings(lines);
    EXPECT_EQ(Lines(lines), (std::vector<std::string>{"[a]", "k=2"}));
    lines.SetText("[b]\nx=9\n");
    // SetStrings replaces the whole content instead of merging, so [a] is gone afterwards.
    ini.SetStrings(lines);
    EXPECT_EQ(ini.ReadInteger("b", "x", 0), 9);
    EXPECT_FALSE(ini.SectionExists("a"));
    ini.Clear();
    EXPECT_FALSE(ini.SectionExists("b"));
}

TEST(IniFile, WriteFailureRaisesAndLeavesNoFile) {
    testsupport::TempDir dir;
    // Opening a path in a missing folder is accepted like any missing file; the error comes only
    // when a write has to create it.
    TIniFile ini(dir.File("no/such/folder/x.ini"));
    EXPECT_THROW(ini.WriteString("s", "k", "v"), EFCreateError);
}

// INI files from scripts: values of every kind written by one script and
// read back by another, the string-list convention, section listings, the
// whole-file stream transfers and the defaults for missing or bad keys.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "script/sx_iinterpreter.h"
#include "support/TestSupport.h"

namespace {

// Runs PascalScript programs against an INI file and compares what they leave in Out, or the
// message they raise, with the expected text. Every program gets a new interpreter, so two
// programs in one test share only the file on disk; that is how a value written through one INI
// class is shown to reach another. Run() supplies the variable declarations and the outer begin
// and end, so a body consists of statements using those fixed names. FileText() shows the file
// itself, without the script classes in between.
class IniScripts : public ::testing::Test {
protected:
    // Runs a PascalScript program with the file name in the constant IniName;
    // the value of the variable Out, or the raised message.
    std::string Run(const std::string& body) {
        TsxScript s;
        s.AddRTTI();
        s.AddConst("IniName", "String", Variant(path));
        s.SetText("var Out: String; ini: TMemIniFile; f: TIniFile; sl: TStringList; ms: TMemoryStream;\n"
                  "begin\n" +
                  body + "\nend.");
        // A program that does not compile also comes back as text, so the message and its position
        // appear in the failed comparison.
        if (!s.Compile()) return "compile: " + s.ErrorMsg() + " @ " + s.ErrorPos();
        try {
            s.Execute();
        } catch (const Exception& e) {
            return "raised: " + e.Message();
        }
        return s.GetVariables("Out").AsString();
    }
    std::string FileText() {
        // Binary mode keeps the line ends as they were written. A file that cannot be opened
        // yields an empty string, so the result does not tell a missing file from an empty one.
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Must stay declared before path, whose initial value calls it: members are initialised in
    // order of declaration. GoogleTest builds a new fixture for each test, so no test sees
    // another's file.
    testsupport::TempDir dir;
    std::string path = dir.File("app.ini");
};

TEST_F(IniScripts, ValuesRoundTripThroughTheFile) {
    EXPECT_EQ(Run("f := TIniFile.Create(IniName);\n"
                  "f.WriteString('main', 'name', 'Café');\n"
                  "f.WriteInteger('main', 'port', 6550);\n"
                  "f.WriteBool('main', 'on', True);\n"
                  "f.WriteFloat('main', 'rate', 2.5);\n"
                  "f.WriteDate('main', 'day', EncodeDate(2024, 2, 29));\n"
                  "f.Free;"),
              "");
    EXPECT_NE(FileText().find("on=1"), std::string::npos); // Booleans as 1 and 0
    // Reading 'MAIN' and 'Name' finds what was stored under 'main' and 'name', so lookups ignore
    // case. The stored 1 reads back as True, which BoolToStr prints as -1. The date is checked as
    // a difference, 29 minus 28 February = 1, which keeps date formatting out of the result.
    EXPECT_EQ(
        Run("ini := TMemIniFile.Create(IniName);\n"
            "Out := ini.ReadString('MAIN', 'Name', '?') + ' ' + IntToStr(ini.ReadInteger('main', 'port', 0)) "
            "+\n"
            "  ' ' + BoolToStr(ini.ReadBool('main', 'on', False)) + ' ' + FloatToStr(ini.ReadFloat('main', "
            "'rate', 0)) +\n"
            "  ' ' + IntToStr(Trunc(ini.ReadDate('main', 'day', 0) - EncodeDate(2024, 2, 28))) + ' ' + "
            "ini.FileName;\n"
            "ini.Free;"),
        "Café 6550 -1 2.5 1 " + path);
}

TEST_F(IniScripts, MissingAndBadKeysGiveTheDefaults) {
    // A value that cannot be converted gives the default just as a missing key does: 'abc' read as
    // an integer gives 7, and the absent key gives 8. The final -100 is three results run
    // together: -1 for the section that exists, then 0 for the missing key and 0 for the missing
    // section.
    EXPECT_EQ(Run("f := TIniFile.Create(IniName);\n"
                  "f.WriteString('s', 'word', 'abc');\n"
                  "Out := IntToStr(f.ReadInteger('s', 'word', 7)) + ' ' + IntToStr(f.ReadInteger('s', "
                  "'none', 8)) +\n"
                  "  ' ' + FloatToStr(f.ReadFloat('s', 'word', 1.5)) + ' ' + FloatToStr(f.ReadDate('s', "
                  "'word', 3)) +\n"
                  "  ' ' + f.ReadString('other', 'x', 'def') + ' ' + BoolToStr(f.SectionExists('s')) +\n"
                  "  BoolToStr(f.ValueExists('s', 'none')) + BoolToStr(f.SectionExists('other'));\n"
                  "f.Free;"),
              "7 8 1.5 3 def -100");
}

TEST_F(IniScripts, StringListsUseItemKeysAndACount) {
    // The True passed to WriteTStrings clears the section first, so 'stale' is gone from the key
    // list. ReadTStrings with False appends, giving kept,a,b,c, while without the argument it
    // replaces, giving a,b,c. Reading a section that has no Count with False leaves the three
    // strings in place.
    EXPECT_EQ(
        Run("f := TIniFile.Create(IniName); sl := TStringList.Create;\n"
            "f.WriteString('S', 'stale', 'x');\n"
            "sl.Text := 'a'#13#10'b'#13#10'c';\n"
            "f.WriteTStrings('S', sl, True);\n"
            "sl.Clear; f.ReadSection('S', sl); Out := sl.CommaText;\n"
            "sl.Clear; sl.Add('kept'); f.ReadTStrings('S', sl, False); Out := Out + ' ' + sl.CommaText;\n"
            "f.ReadTStrings('S', sl); Out := Out + ' ' + sl.CommaText;\n"
            "f.ReadTStrings('NoCount', sl, False); Out := Out + ' ' + IntToStr(sl.Count);\n"
            "sl.Free; f.Free;"),
        "Items0,Items1,Items2,Count kept,a,b,c a,b,c 3");
}

TEST_F(IniScripts, SectionListings) {
    // sl is not cleared between the calls, so each listing replaces the previous content.
    // ReadSectionValues gives key=value pairs, the Ex form only the values. The last comma comes
    // from an empty line that GetStrings puts after the section.
    EXPECT_EQ(Run("ini := TMemIniFile.Create(IniName); sl := TStringList.Create;\n"
                  "ini.WriteString('one', 'a', '1'); ini.WriteString('one', 'b', '2');\n"
                  "ini.WriteString('two', 'c', '3');\n"
                  "ini.ReadSections(sl); Out := sl.CommaText;\n"
                  "ini.ReadSectionValues('one', sl); Out := Out + ' ' + sl.CommaText;\n"
                  "ini.ReadSectionValuesEx('one', sl); Out := Out + ' ' + sl.CommaText;\n"
                  "ini.DeleteKey('one', 'a'); ini.EraseSection('two');\n"
                  "ini.GetStrings(sl); Out := Out + ' ' + sl.CommaText;\n"
                  "sl.Free; ini.Free;"),
              "one,two a=1,b=2 1,2 [one],b=2,");
    EXPECT_EQ(FileText(), ""); // a memory file keeps its changes in memory
}

TEST_F(IniScripts, WholeFilesTravelThroughStreams) {
    // The first memory file never writes to disk, so the stream alone carries the key to f.
    // Position is set back to 0 before each load because saving leaves it at the end. Saving to
    // nil is accepted without an exception. The two v's come from f after its load and from the
    // second memory file.
    EXPECT_EQ(Run("ms := TMemoryStream.Create;\n"
                  "ini := TMemIniFile.Create(IniName); ini.WriteString('x', 'k', 'v');\n"
                  "ini.SaveIniFileToStream(ms); ini.Free;\n"
                  "ms.Position := 0;\n"
                  "f := TIniFile.Create(IniName); f.LoadIniFileFromStream(ms);\n"
                  "Out := f.ReadString('x', 'k', '?');\n"
                  "ms.Clear; f.SaveIniFileToStream(nil); f.SaveIniFileToStream(ms); f.Free;\n"
                  "ms.Position := 0; ini := TMemIniFile.Create(''); ini.LoadIniFileFromStream(ms);\n"
                  "Out := Out + ini.ReadString('x', 'k', '?');\n"
                  "ini.Free; ms.Free;"),
              "vv");
    // Only f can have put this on disk, so loading a stream into a TIniFile changes its file too.
    EXPECT_NE(FileText().find("k=v"), std::string::npos);
}

TEST_F(IniScripts, BinaryStreamsAreStoredAsHex) {
    // 'A' is 41 and 'Z' is 5A in hexadecimal, hence 415A. Reading it back returns the number of
    // bytes, 2, which is also the stream's size. In '4G' the G is no hexadecimal digit; this
    // raises an exception naming the key instead of falling back to a default, and the script
    // catches it itself.
    EXPECT_EQ(Run("ms := TMemoryStream.Create; f := TIniFile.Create(IniName);\n"
                  "ms.Write('AZ', 2); ms.Position := 0;\n"
                  "f.WriteBinaryStream('b', 'data', ms);\n"
                  "Out := f.ReadString('b', 'data', '');\n"
                  "ms.Clear; Out := Out + ' ' + IntToStr(f.ReadBinaryStream('b', 'data', ms)) + ' ' + "
                  "IntToStr(ms.Size);\n"
                  "f.WriteString('b', 'bad', '4G');\n"
                  "try f.ReadBinaryStream('b', 'bad', ms) except Out := Out + ' ' + ExceptionMessage end;\n"
                  "f.Free; ms.Free;"),
              "415A 2 2 Invalid hexadecimal data in key 'bad'");
}

TEST_F(IniScripts, TheAbstractBaseCannotBeCreated) {
    // The prefix is "raised:" and not "compile:", so the program compiles and the class is refused
    // only when the constructor runs.
    EXPECT_EQ(
        Run("TCustomIniFile.Create(IniName)"),
        "raised: Cannot create an object of the abstract class TCustomIniFile; use TIniFile or TMemIniFile");
}

} // namespace

// The objects a script holds, in each of the four languages: a handle
// retired once never answers again however often its slot is used after,
// a script that makes up numbers reaches no object of another script, and
// one script may fill only its own share of the handle table.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/Classes.h"
#include "framework/Reflection.h"
#include "framework/Strings.h"
#include "script/sx_iclassesrtti.h"
#include "script/sx_iinterpreter.h"

namespace {

namespace handles = framework::handles;

// One program in the four languages. In the sources "{C}" stands for a
// class, "{M}" for a member read from an object of it; the program leaves
// what it saw in the string variable Out.
struct Program {
    const char* Pascal;
    const char* Cpp;
    const char* Basic;
    const char* JScript;
};

const char* const kLanguages[] = {"PascalScript", "C++Script", "BasicScript", "JScript"};

std::string SourceIn(const Program& p, const std::string& language) {
    if (language == "PascalScript") return p.Pascal;
    if (language == "C++Script") return p.Cpp;
    if (language == "BasicScript") return p.Basic;
    return p.JScript;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Compiles and runs the source in the script: Out, or the compile error,
// or "raised: " and the message the run stopped with.
std::string RunIn(TsxScript& s, const std::string& language, const std::string& source) {
    if (!s.Find("Out")) s.AddVariable("Out", "String", Variant(std::string()));
    s.SetSyntaxType(language);
    s.SetText(source);
    if (!s.Compile()) return "compile: " + s.ErrorMsg() + " @ " + s.ErrorPos();
    try {
        s.Execute();
    } catch (const Exception& e) {
        return "raised: " + e.Message();
    }
    return VarToStr(s.GetVariables("Out"));
}

// ---- A retired handle never answers again ----------------------------------------------

// The script keeps K, frees the object, then makes and frees an object of
// the same class 3000 times (the table hands the freed slot straight back
// each time) and reads K.{M} while each one lives: every read must be
// refused. Out: the reads that answered, then those refused.
const Program kReuse = {
    "var A, K, B: {C}; i, Hits, Missed: Integer; V: Variant;\n"
    "begin\n"
    "  A := {C}.Create; K := A; A.Free;\n"
    "  Hits := 0; Missed := 0;\n"
    "  for i := 1 to 3000 do begin\n"
    "    B := {C}.Create;\n"
    "    try V := K.{M}; Hits := Hits + 1 except Missed := Missed + 1 end;\n"
    "    B.Free;\n"
    "  end;\n"
    "  Out := IntToStr(Hits) + ' ' + IntToStr(Missed);\n"
    "end.",
    "{C} A, K, B; int i, Hits, Missed; Variant V;\n"
    "{\n"
    "  A = new {C}; K = A; delete A;\n"
    "  Hits = 0; Missed = 0;\n"
    "  for (i = 1; i <= 3000; i++) {\n"
    "    B = new {C};\n"
    "    try { V = K.{M}; Hits = Hits + 1; } except { Missed = Missed + 1; }\n"
    "    delete B;\n"
    "  }\n"
    "  Out = IntToStr(Hits) + \" \" + IntToStr(Missed);\n"
    "}",
    "Dim A As {C}\nDim K As {C}\nDim B As {C}\nDim i, Hits, Missed, V\n"
    "Set A = New {C}\nK = A\nDelete A\n"
    "Hits = 0 : Missed = 0\n"
    "For i = 1 To 3000\n"
    "  Set B = New {C}\n"
    "  Try\n"
    "    V = K.{M}\n"
    "    Hits = Hits + 1\n"
    "  Catch\n"
    "    Missed = Missed + 1\n"
    "  End Try\n"
    "  Delete B\n"
    "Next\n"
    "Out = Hits & \" \" & Missed\n",
    "var A = new {C}; var K = A; delete A;\n"
    "var Hits = 0; var Missed = 0; var V;\n"
    "for (var i = 1; i <= 3000; i++) {\n"
    "  var B = new {C};\n"
    "  try { V = K.{M}; Hits = Hits + 1; } except { Missed = Missed + 1; }\n"
    "  delete B;\n"
    "}\n"
    "Out = IntToStr(Hits) + \" \" + IntToStr(Missed);\n",
};

struct Kept {
    const char* Class;
    const char* Member;
};

const Kept kKept[] = {
    {"TStringList", "Text"}, {"TList", "Count"},         {"TMemoryStream", "Size"},
    {"TsxXMLItem", "Name"},  {"TsxXMLDocument", "Root"},
};

TEST(ScriptObjects, ARetiredHandleNeverAnswersAgain) {
    for (const Kept& k : kKept)
        for (const char* language : kLanguages) {
            SCOPED_TRACE(std::string(k.Class) + " in " + language);
            TsxScript s;
            s.AddRTTI();
            const std::string source =
                Replaced(Replaced(SourceIn(kReuse, language), "{C}", k.Class), "{M}", k.Member);
            EXPECT_EQ(RunIn(s, language, source), "0 3000");
        }
}

// ---- A list's entry of a freed object -------------------------------------------------------

// The script stores S in a list of class {L} ({Store}), frees S, makes T
// (which the allocator may well place where S was) and stores it too
// ({Store2}), then reads S's entry ({Get}) as a list and writes through it.
// Out: what the read gave, then T's text read through its own entry
// ({Get2}).
const Program kListed = {
    "var L: {L}; S, T: TStringList;\n"
    "begin\n"
    "  L := {L}.Create; S := TStringList.Create; S.Text := 'S';\n"
    "  {Store};\n"
    "  S.Free;\n"
    "  T := TStringList.Create; T.Text := 'text of T';\n"
    "  {Store2};\n"
    "  try Out := Trim(TStringList({Get}).Text) except Out := 'refused' end;\n"
    "  try TStringList({Get}).Text := 'written' except end;\n"
    "  Out := Out + ' ' + Trim(TStringList({Get2}).Text);\n"
    "end.",
    "{L} L; TStringList S, T;\n"
    "{\n"
    "  L = new {L}; S = new TStringList; S.Text = \"S\";\n"
    "  {Store};\n"
    "  delete S;\n"
    "  T = new TStringList; T.Text = \"text of T\";\n"
    "  {Store2};\n"
    "  try { Out = Trim(TStringList({Get}).Text); } except { Out = \"refused\"; }\n"
    "  try { TStringList({Get}).Text = \"written\"; } except { }\n"
    "  Out = Out + \" \" + Trim(TStringList({Get2}).Text);\n"
    "}",
    "Dim L As {L}\nDim S As TStringList\nDim T As TStringList\n"
    "Set L = New {L}\nSet S = New TStringList\nS.Text = \"S\"\n"
    "{Store}\n"
    "Delete S\n"
    "Set T = New TStringList\nT.Text = \"text of T\"\n"
    "{Store2}\n"
    "Try\n  Out = Trim(TStringList({Get}).Text)\nCatch\n  Out = \"refused\"\nEnd Try\n"
    "Try\n  TStringList({Get}).Text = \"written\"\nCatch\nEnd Try\n"
    "Out = Out & \" \" & Trim(TStringList({Get2}).Text)\n",
    "var L = new {L}; var S = new TStringList; S.Text = \"S\";\n"
    "{Store};\n"
    "delete S;\n"
    "var T = new TStringList; T.Text = \"text of T\";\n"
    "{Store2};\n"
    "try { Out = Trim(TStringList({Get}).Text); } except { Out = \"refused\"; }\n"
    "try { TStringList({Get}).Text = \"written\"; } except { }\n"
    "Out = Out + \" \" + Trim(TStringList({Get2}).Text);\n",
};

struct Listed {
    const char* List;
    const char* Store;
    const char* Get;
    const char* Store2;
    const char* Get2;
};

const Listed kListedCases[] = {
    {"TStringList", "L.AddObject(IntToStr(1), S)", "L.Objects[0]", "L.AddObject(IntToStr(2), T)",
     "L.Objects[1]"},
    {"TStringList", "L.InsertObject(0, IntToStr(1), S)", "L.Objects[1]", "L.InsertObject(0, IntToStr(2), T)",
     "L.Objects[0]"},
    {"TList", "L.Add(S)", "L.Items[0]", "L.Add(T)", "L.Items[1]"},
};

TEST(ScriptObjects, AListsEntryOfAFreedObjectNeverAnswersAnotherObject) {
    for (const Listed& c : kListedCases)
        for (const char* language : kLanguages) {
            SCOPED_TRACE(std::string(c.Store) + " in " + language);
            TsxScript s;
            s.AddRTTI();
            std::string source = SourceIn(kListed, language);
            for (const auto& [from, to] : {std::pair{"{L}", c.List},
                                           {"{Store2}", c.Store2},
                                           {"{Get2}", c.Get2},
                                           {"{Store}", c.Store},
                                           {"{Get}", c.Get}})
                source = Replaced(source, from, to);
            EXPECT_EQ(RunIn(s, language, source), "refused text of T");
        }
}

// What a script noted of its lists' entries stays while another script
// stores objects by the hundred (the notes are cleared out now and then):
// an entry of an object freed since is still told from the object that
// took its address.
TEST(ScriptObjects, AnotherScriptsStoresLeaveAListsNotesAsTheyWere) {
    handles::Domain mine, other;
    TStringList list;
    auto* entry = new TStringList;
    Variant listValue;
    {
        handles::DomainScope in(mine);
        listValue = handles::ToVariant(handles::Add(static_cast<TObject*>(&list), sxTStringListClass()));
        const Variant stored =
            handles::ToVariant(handles::Add(static_cast<TObject*>(entry), sxTStringListClass()));
        EXPECT_FALSE(sxNoteStoredObject(listValue, stored));
    }
    {
        handles::DomainScope in(other);
        std::vector<std::unique_ptr<TStringList>> lists;
        for (int i = 0; i < 1000; ++i) {
            lists.push_back(std::make_unique<TStringList>());
            const Variant v = handles::ToVariant(
                handles::Add(static_cast<TObject*>(lists.back().get()), sxTStringListClass()));
            sxNoteStoredObject(v, v);
        }
    }
    // The entry's object goes, and another comes to live at its address.
    handles::Forget(entry);
    {
        handles::DomainScope in(mine);
        (void)handles::Add(static_cast<TObject*>(entry), sxTStringListClass());
        EXPECT_THROW(sxStoredObjectHandle(listValue, entry), framework::EInvalidHandle);
    }
    delete entry;
}

// ---- Numbers are no objects ----------------------------------------------------------------

// The script tries each number of Numbers as a list and notes the text of
// each that answers ("text;"), then reads the list it made itself the same
// way.
const Program kCounting = {
    "var Own: TStringList; N: Variant; i: Integer;\n"
    "begin\n"
    "  Own := TStringList.Create; Own.Text := 'own list';\n"
    "  for i := 0 to Length(Numbers) - 1 do begin\n"
    "    N := Numbers[i];\n"
    "    try Out := Out + Trim(TStringList(N).Text) + ';' except end;\n"
    "  end;\n"
    "  N := Own;\n"
    "  Out := Out + Trim(TStringList(N).Text);\n"
    "end.",
    "TStringList Own; Variant N; int i;\n"
    "{\n"
    "  Own = new TStringList; Own.Text = \"own list\";\n"
    "  for (i = 0; i < Length(Numbers); i++) {\n"
    "    N = Numbers[i];\n"
    "    try { Out = Out + Trim(TStringList(N).Text) + \";\"; } except { }\n"
    "  }\n"
    "  N = Own;\n"
    "  Out = Out + Trim(TStringList(N).Text);\n"
    "}",
    "Dim Own As TStringList\nDim N, i\n"
    "Set Own = New TStringList : Own.Text = \"own list\"\n"
    "For i = 0 To Length(Numbers) - 1\n"
    "  N = Numbers[i]\n"
    "  Try\n"
    "    Out = Out & Trim(TStringList(N).Text) & \";\"\n"
    "  Catch\n"
    "  End Try\n"
    "Next\n"
    "N = Own\n"
    "Out = Out & Trim(TStringList(N).Text)\n",
    "var Own = new TStringList; Own.Text = \"own list\";\n"
    "var N;\n"
    "for (var i = 0; i < Length(Numbers); i++) {\n"
    "  N = Numbers[i];\n"
    "  try { Out = Out + Trim(TStringList(N).Text) + \";\"; } except { }\n"
    "}\n"
    "N = Own;\n"
    "Out = Out + Trim(TStringList(N).Text);\n",
};

// The other script holds a list its host gave it and one it made itself,
// and lives on; the counting script tries the numbers around both handles.
TEST(ScriptObjects, AScriptThatCountsReachesNoOtherScriptsObjects) {
    TStringList given;
    given.SetText("given to the other");
    TsxScript other;
    other.AddRTTI();
    other.AddObject("Given", &given, sxTStringsClass());
    ASSERT_EQ(RunIn(other, "PascalScript",
                    "var Made: TStringList;\n"
                    "begin Made := TStringList.Create; Made.Text := 'made by the other' end."),
              "");
    std::vector<Variant> numbers;
    for (const char* name : {"Given", "Made"}) {
        const int64_t h = sxHandleOf(other.GetVariables(name));
        for (int64_t n = h - 32; n <= h + 32; ++n)
            numbers.push_back(Variant(static_cast<long long>(n)));
    }
    for (const char* language : kLanguages) {
        SCOPED_TRACE(language);
        TsxScript s;
        s.AddRTTI();
        s.AddVariable("Numbers", "Variant", VarArrayOf(numbers));
        // Its own list may be among the numbers too.
        EXPECT_EQ(Replaced(RunIn(s, language, SourceIn(kCounting, language)), "own list;", ""), "own list");
    }
    EXPECT_EQ(RunIn(other, "PascalScript", "begin Out := Trim(Given.Text) + ' ' + Trim(Made.Text) end."),
              "given to the other made by the other");
}

// ---- One script's share of the table -------------------------------------------------------

// Makes 300 lists and frees none; Out: how many it made.
const Program kHoarder = {
    "var L: TStringList; i: Integer;\n"
    "begin\n"
    "  for i := 1 to 300 do begin L := TStringList.Create; Out := IntToStr(i) end;\n"
    "end.",
    "TStringList L; int i;\n"
    "{\n"
    "  for (i = 1; i <= 300; i++) { L = new TStringList; Out = IntToStr(i); }\n"
    "}",
    "Dim L As TStringList\nDim i\n"
    "For i = 1 To 300\n"
    "  Set L = New TStringList\n"
    "  Out = i\n"
    "Next\n",
    "var L;\n"
    "for (var i = 1; i <= 300; i++) { L = new TStringList; Out = IntToStr(i); }\n",
};

// A script bound to 200 handles stops with the table's error at the list
// that would go beyond; a script beside it, and one after it, make their
// 300; once the bounded script is gone, the table holds what it held before.
TEST(ScriptObjects, AScriptThatFillsItsShareFailsAlone) {
    for (const char* language : kLanguages) {
        SCOPED_TRACE(language);
        const size_t before = handles::LiveCount();
        {
            auto bounded = std::make_unique<TsxScript>();
            bounded->AddRTTI();
            const size_t held = bounded->HandleDomain().Count();
            bounded->HandleDomain().SetLimit(held + 200);
            TsxScript beside;
            beside.AddRTTI();
            const std::string failed = RunIn(*bounded, language, SourceIn(kHoarder, language));
            EXPECT_EQ(failed, "raised: Too many script objects");
            EXPECT_EQ(VarToStr(bounded->GetVariables("Out")), "200");
            EXPECT_EQ(RunIn(beside, language, SourceIn(kHoarder, language)), "300");
            bounded.reset();
            TsxScript after;
            after.AddRTTI();
            EXPECT_EQ(RunIn(after, language, SourceIn(kHoarder, language)), "300");
        }
        EXPECT_EQ(handles::LiveCount(), before);
    }
}

} // namespace

// A query's form data: its settings, parameters with values of every kind,
// macros and conditions written and read back into a fresh query, what is
// left out when there is nothing to keep, and damaged form data that leaves
// the query as it was.
#include "data/access/DAConditions.h"
#include "data/access/DADataTypeMap.h"
#include "data/access/DAFormData.h"
#include "data/access/DAUpdateSQL.h"
#include "data/access/Uni.h"

#include "framework/Filer.h"
#include "framework/FormatSettings.h"
#include "framework/Streams.h"
#include "support/FormData.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ErrorOf;
using testsupport::FormOf;
using testsupport::LoadForm;

// One query is filled with each sort of thing the form keeps and loaded into a second, fresh one.
// Where a setter may reshape what it is given, as with the SQL text, the comparison is with what q
// holds and not with a literal.
TEST(DAFormData, AQueryComesBackWithItsSettingsParametersMacrosAndConditions) {
    TUniQuery q(nullptr);
    q.SetSQLText("select * from &tab\nwhere codigo = :cod and nome <> :nome");
    // The macro and the two parameters exist because the text above names them, so SetSQLText has
    // to come first.
    q.MacroByName("tab")->SetValue("produto");
    q.ParamByName("cod")->SetAsInteger(42);
    // Both kinds of quote and a letter outside ASCII, which the stored string has to carry
    // unchanged.
    q.ParamByName("nome")->SetAsString("Pão 'de' \"queijo\"");
    q.ParamByName("nome")->SetParamType(ptInput);
    q.Conditions().Add("ativo", "ativo = 'S'");
    // The third argument switches this condition off, so that the form has to tell it apart from
    // "ativo", which is on.
    q.Conditions().Add("caro", "preco > 10", false);
    q.SetKeyFields("codigo");
    q.SetFetchRows(100);
    q.SetReadOnly(true);
    q.SQLUpdate().Add("update produto set nome = :nome where codigo = :old_codigo");

    TUniQuery back(nullptr);
    LoadForm(FormOf(q), back);

    EXPECT_EQ(back.SQL().Text(), q.SQL().Text());
    EXPECT_EQ(back.SQLUpdate().Text(), q.SQLUpdate().Text());
    EXPECT_EQ(back.KeyFields(), "codigo");
    EXPECT_EQ(back.FetchRows(), 100);
    EXPECT_TRUE(back.ReadOnly());
    ASSERT_EQ(back.MacroCount(), 1);
    EXPECT_EQ(back.MacroByName("tab")->Value(), "produto");
    EXPECT_TRUE(back.MacroByName("tab")->Active());
    ASSERT_EQ(back.ParamCount(), 2);
    EXPECT_EQ(back.Params()[0]->Name(), "cod");
    EXPECT_EQ(back.ParamByName("cod")->DataType(), ftInteger);
    EXPECT_EQ(back.ParamByName("cod")->GetAsInteger(), 42);
    EXPECT_EQ(back.ParamByName("nome")->GetAsString(), "Pão 'de' \"queijo\"");
    EXPECT_EQ(back.ParamByName("nome")->ParamType(), ptInput);
    ASSERT_EQ(back.Conditions().Count(), 2);
    EXPECT_EQ(back.Conditions().Text(), q.Conditions().Text());
    EXPECT_TRUE(back.Conditions().Get("ativo")->Enabled());
    EXPECT_FALSE(back.Conditions().Get("caro")->Enabled());
    // The condition list has a switch of its own, apart from the one on each condition: "ativo" is
    // enabled while the list as a whole is not.
    EXPECT_FALSE(back.Conditions().Enabled());
    EXPECT_EQ(back.FinalSQL(), q.FinalSQL());
}

// Each case sets the one parameter :p in its own way and sends the query through the form. Data
// type, null state and empty state are compared for every case, the value itself by its kind.
TEST(DAFormData, ParameterValuesOfEveryKindComeBackWithTheirTypes) {
    // Eighteen significant digits are more than a double holds exactly, so a detour through
    // floating point would show. The invariant settings keep the point as decimal separator on any
    // machine.
    TBcd bcd = StrToBcd("12345678901234.5678", TFormatSettings::Invariant());
    struct Case {
        const char* What;
        std::function<void(TDAParam&)> Set;
    };
    // The values sit where a narrow or careless encoding would fail: 300 does not fit one byte,
    // -(1 << 50) does not fit 32 bits, 0.1 has no exact binary form, 45000.5 + 1/86400 is one
    // second past noon, and 1000 letters are more than a one-byte length can count.
    const Case cases[] = {
        {"null integer",
         [](TDAParam& p) {
             // A null that has a type: the type is given first and the value cleared after, and
             // both are compared below.
             p.SetDataType(ftInteger);
             p.Clear();
         }},
        {"never set", [](TDAParam&) {}},
        {"integer", [](TDAParam& p) { p.SetAsInteger(-7); }},
        {"smallint", [](TDAParam& p) { p.SetAsSmallInt(300); }},
        {"largeint", [](TDAParam& p) { p.SetAsLargeInt(-(1LL << 50)); }},
        {"boolean", [](TDAParam& p) { p.SetAsBoolean(true); }},
        {"float", [](TDAParam& p) { p.SetAsFloat(0.1); }},
        {"currency", [](TDAParam& p) { p.SetAsCurrency(Currency::FromRaw(123456789)); }},
        {"bcd", [](TDAParam& p) { p.SetAsBCD(Currency::FromRaw(-5)); }},
        {"fmtbcd", [&](TDAParam& p) { p.SetAsFMTBCD(bcd); }},
        {"date", [](TDAParam& p) { p.SetAsDate(45000); }},
        {"datetime", [](TDAParam& p) { p.SetAsDateTime(45000.5 + 1.0 / 86400); }},
        {"timestamp",
         [](TDAParam& p) {
             // A leap day two seconds before midnight, with milliseconds, so that a slip in any
             // field changes the value.
             p.SetAsSQLTimeStamp(TSQLTimeStamp{2024, 2, 29, 23, 59, 58, 123});
         }},
        {"quotes and accents", [](TDAParam& p) { p.SetAsString("O'Brien \"Zé\" ação ✓"); }},
        {"ansi string", [](TDAParam& p) { p.SetAsAnsiString("plain"); }},
        {"long text", [](TDAParam& p) { p.SetAsString(std::string(1000, 'z')); }},
        {"empty text", [](TDAParam& p) { p.SetAsString(""); }},
        {"memo", [](TDAParam& p) { p.SetAsMemo("line 1\r\nline 2"); }},
        {"bytes",
         [](TDAParam& p) {
             // Zero bytes at both ends would be lost if the value were handled as zero-terminated
             // text, and 0xfe cannot occur in UTF-8.
             p.SetAsBytes({0, 1, 0xfe, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        // Both queries are made anew for each case, so no type or value lingers from the case
        // before.
        TUniQuery q(nullptr);
        q.SetSQLText("select :p");
        TDAParam& p = *q.ParamByName("p");
        c.Set(p);
        TUniQuery back(nullptr);
        LoadForm(FormOf(q), back);
        TDAParam& b = *back.ParamByName("p");
        EXPECT_EQ(b.DataType(), p.DataType());
        EXPECT_EQ(b.IsNull(), p.IsNull());
        Variant v = p.Value(), w = b.Value();
        EXPECT_EQ(w.IsEmpty(), v.IsEmpty());
        // Text and arrays are compared byte by byte, other values by variant type and then by
        // their text. An empty or null value enters neither branch, since IsNull and IsEmpty have
        // already settled it.
        if (VarIsStr(v) || VarIsArray(v)) {
            EXPECT_EQ(w.AsBytes(), v.AsBytes());
        } else if (!v.IsEmpty() && !v.IsNull()) {
            EXPECT_EQ(VarType(w), VarType(v));
            EXPECT_EQ(VarToStr(w), VarToStr(v));
        }
    }
}

TEST(DAFormData, MappingRulesComeBackAndAnInvalidOneLeavesTheRulesAlone) {
    TUniQuery q(nullptr);
    // This rule gives a name and a type and nothing more, so its limits must come back as -1, the
    // mark for one not given.
    q.DataTypeMap().AddFieldNameRule("price", ftCurrency);
    q.DataTypeMap().AddFieldNameRule("name", ftString, 30, -1, true, "fmt");
    TUniQuery back(nullptr);
    LoadForm(FormOf(q), back);
    ASSERT_EQ(back.DataTypeMap().Count(), 2);
    const TDAMapRule& first = back.DataTypeMap().Items(0);
    EXPECT_EQ(first.FieldName(), "price");
    EXPECT_EQ(first.FieldType(), ftCurrency);
    EXPECT_EQ(first.FieldLength(), -1);
    EXPECT_EQ(first.DBLengthMin(), -1);
    const TDAMapRule& second = back.DataTypeMap().Items(1);
    EXPECT_EQ(second.FieldType(), ftString);
    EXPECT_EQ(second.FieldLength(), 30);
    EXPECT_TRUE(second.IgnoreErrors());
    EXPECT_EQ(second.Format(), "fmt");

    // An Integer rule with a length is invalid: the stored form is refused
    // and the rules already there stay.
    std::string bytes = FormOf(q);
    // Data types are stored by name, and the first rule is an ftCurrency one, so this finds the
    // type of the second rule, which has a length of 30.
    const auto at = bytes.find("ftString");
    ASSERT_NE(at, std::string::npos);
    // The new name has ten letters instead of eight, so the length byte in front of it must change
    // too. Left at 8, it would make the reader take "ftLargei" as the name and the last two
    // letters as further form data.
    bytes.replace(at, 8, "ftLargeint");
    bytes[at - 1] = static_cast<char>(10); // the identifier's length
    TUniQuery target(nullptr);
    target.DataTypeMap().AddFieldNameRule("keep", ftInteger);
    EXPECT_THROW(LoadForm(bytes, target), Exception);
    // The count also shows that the rules are taken over together or not at all: "price" is valid
    // and stands before the bad rule, yet it must not have been added.
    ASSERT_EQ(target.DataTypeMap().Count(), 1);
    EXPECT_EQ(target.DataTypeMap().Items(0).FieldName(), "keep");
}

// Older forms kept macro values as raw bytes under "Macros.Data", read
// into the macros the SQL text names.
TEST(DAFormData, TheOldBinaryMacroEntryIsRead) {
    // The form is put together by hand with a TWriter, because a query no longer writes this entry
    // itself.
    TStringStream s;
    {
        // The writer lives in a block of its own, so it is gone, and whatever it still held is in
        // the stream, before DataString is read.
        TWriter w(s);
        // The signature that opens a binary form goes straight to the stream, before the writer
        // has put out anything. After it come the class name and an empty component name.
        s.WriteString("TPF0");
        w.WriteStr("TUniQuery");
        w.WriteStr("");
        // The text comes before the macro entry because its scan makes the macros "tab" and "cond"
        // that the values are then read into.
        w.WriteStr("SQL.Strings");
        w.WriteListBegin();
        w.WriteString("select * from &tab where &cond");
        w.WriteListEnd();
        w.WriteStr("Macros.Data");
        // "d" form: marker, a skipped byte, then name, value and active flag
        // per macro; the value in code page 1252.
        static const char data[] = "d\x00"
                                   "\x03tab\x07\x00produto\x01"
                                   "\x04"
                                   "cond\x05\x00n\xe3o=1\x00";
        // The size is passed because the data contains zero bytes; sizeof less one drops just the
        // zero that ends the literal. A name has a one-byte length and a value a two-byte one, low
        // byte first: 07 00 for "produto". "\x04" stands apart from "cond" because the c would
        // otherwise be read as a further hex digit.
        w.WriteBinary(std::string(data, sizeof data - 1));
        // The first end closes the properties, the second the empty list of child components.
        w.WriteListEnd();
        w.WriteListEnd();
    }
    TUniQuery q(nullptr);
    LoadForm(s.DataString(), q);
    EXPECT_EQ(q.MacroByName("tab")->Value(), "produto");
    EXPECT_TRUE(q.MacroByName("tab")->Active());
    // The stored value is five bytes, with E3 for the accented letter in code page 1252. It has to
    // come back as UTF-8, where that letter takes two bytes.
    EXPECT_EQ(q.MacroByName("cond")->Value(), "não=1");
    EXPECT_FALSE(q.MacroByName("cond")->Active());
    // Nothing is written under that name.
    EXPECT_EQ(FormOf(q).find("Macros.Data"), std::string::npos);
}

TEST(DAFormData, OnlyListsThatHoldSomethingAreWritten) {
    TUniQuery q(nullptr);
    q.SetSQLText("select 1");
    // This text names no parameter and no macro, so a reader gets the same empty lists from the
    // text alone.
    std::string bytes = FormOf(q);
    for (const char* name :
         {"ParamData", "MacroData", "Conditions", "CommandStoredProcName", "StoredProcIsQuery"})
        EXPECT_EQ(bytes.find(name), std::string::npos) << name;

    // A parameter is enough to have the list written, even though no value was set.
    q.SetSQLText("select :a");
    EXPECT_NE(FormOf(q).find("ParamData"), std::string::npos);
}

// The same round trip for the component that runs a command and is not a dataset, with its stored
// procedure settings as well.
TEST(DAFormData, AnSQLComponentKeepsItsTextParametersAndMacros) {
    TUniSQL s(nullptr);
    s.SetSQLText("update &t set n = :n");
    s.MacroByName("t")->SetValue("mesa");
    s.ParamByName("n")->SetAsInteger(3);
    s.SetStoredProcName("soma");
    s.SetStoredProcIsQuery(true);
    TUniSQL back(nullptr);
    LoadForm(FormOf(s), back);
    // Compared with the text s holds now, after the stored procedure settings were made, and not
    // with the literal given at the start.
    EXPECT_EQ(back.SQL().Text(), s.SQL().Text());
    EXPECT_EQ(back.MacroByName("t")->Value(), "mesa");
    EXPECT_EQ(back.ParamByName("n")->GetAsInteger(), 3);
    EXPECT_EQ(back.StoredProcName(), "soma");
    EXPECT_TRUE(back.StoredProcIsQuery());
}

TEST(DAFormData, StoredParametersComeBackWhateverFollowsThemInTheForm) {
    // Parameters kept in the form that do not match the SQL (edited by
    // hand, or an older text): the macros stored after them change the SQL
    // while the form loads, and must not make the list again from the text,
    // or the form read back would give another query.
    TUniQuery q(nullptr);
    q.SetSQLText("select * from &tab where a = :a");
    q.MacroByName("tab")->SetValue("mesa");
    q.Params().Clear();
    // The text asks for :a while the list holds "b", so a list made again from the text would be
    // noticed at once by its name.
    q.Params().CreateParam(ftInteger, "b", ptInput)->SetAsInteger(7);
    const std::string form = FormOf(q);
    // The test depends on this order: the macros have to be read after the parameters, so that the
    // SQL changes when the stored list is already in place.
    ASSERT_LT(form.find("ParamData"), form.find("MacroData"));

    TUniQuery back(nullptr);
    // The first pass loads into a fresh query, the second into one that already holds the same
    // text, macro and parameter. Both must end in the same state and write the same bytes.
    for (int read = 1; read <= 2; ++read) {
        LoadForm(form, back);
        ASSERT_EQ(back.ParamCount(), 1) << read;
        EXPECT_EQ(back.Params()[0]->Name(), "b") << read;
        EXPECT_EQ(back.ParamByName("b")->GetAsInteger(), 7) << read;
        EXPECT_EQ(FormOf(back), form) << read;
    }
    // A list emptied by hand stays empty, though the text has parameters.
    q.Params().Clear();
    const std::string empty = FormOf(q);
    // On the first pass back still holds "b" from the loop above, so the stored empty list has to
    // remove it and not merely add nothing.
    for (int read = 1; read <= 2; ++read) {
        LoadForm(empty, back);
        EXPECT_EQ(back.ParamCount(), 0) << read;
        EXPECT_EQ(FormOf(back), empty) << read;
    }
    // Once loaded, a change of the text makes the list from the text again.
    back.SetSQLText("select * from t where c = :c");
    ASSERT_EQ(back.ParamCount(), 1);
    EXPECT_EQ(back.Params()[0]->Name(), "c");
}

// A macro list emptied by hand beside a text that names macros: left out
// of the form, the reader's scan of the text made the macros again.
TEST(DAFormData, AnEmptiedMacroListStaysEmptyBesideATextThatNamesMacros) {
    // A query and an SQL component go through the same steps. The table holds references to the
    // components and to their own macro lists, so clearing Emptied changes what From writes, even
    // through a const Case.
    TUniQuery query(nullptr), queryBack(nullptr);
    query.SetSQLText("select * from &tab");
    TUniSQL sql(nullptr), sqlBack(nullptr);
    sql.SetSQLText("update &tab set n = 1");
    struct Case {
        const char* Name;
        TComponent& From;
        TMacros& Emptied;
        TComponent& Back;
        TMacros& Read;
    } cases[] = {{"a query", query, query.Macros(), queryBack, queryBack.Macros()},
                 {"an SQL component", sql, sql.Macros(), sqlBack, sqlBack.Macros()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The scan must have made the macro first; otherwise the count of zero after loading would
        // prove nothing.
        ASSERT_EQ(c.Emptied.Count(), 1);
        c.Emptied.Clear();
        const std::string form = FormOf(c.From);
        // The second read starts from a component that already has the text, and must not bring
        // the macro back either.
        for (int read = 1; read <= 2; ++read) {
            LoadForm(form, c.Back);
            EXPECT_EQ(c.Read.Count(), 0) << read;
            EXPECT_EQ(FormOf(c.Back), form) << read;
        }
    }
}

// Many damaged copies of one good form are each loaded into a query with contents of its own, and
// every part of those contents is checked after the failure.
TEST(DAFormData, DamagedFormDataLeavesTheQueryAsItWas) {
    TUniQuery q(nullptr);
    q.SetSQLText("select * from &t where a = :a");
    q.MacroByName("t")->SetValue("x");
    q.ParamByName("a")->SetAsString("new");
    q.Conditions().Add("c", "b = 1");
    const std::string good = FormOf(q);

    std::vector<std::string> damaged;
    // Cuts the form after 4, 7, 10 and so on bytes, beginning with the bare signature. The whole
    // form is not among the copies, as n stays below its size.
    for (size_t n = 4; n < good.size(); n += 3)
        damaged.push_back(good.substr(0, n));
    // An unknown data type name inside ParamData.
    std::string badType = good;
    // SetAsString gave the parameter this type, so its name is in the form. What replaces it,
    // "ftNoSuchType", also has 12 letters: the length byte stays right and the name alone is at
    // fault.
    auto at = badType.find("ftWideString");
    ASSERT_NE(at, std::string::npos);
    badType.replace(at, 12, "ftWideStrinG");
    badType.replace(at + 2, 10, "NoSuchType");
    damaged.push_back(badType);

    for (const std::string& bytes : damaged) {
        TUniQuery target(nullptr);
        // The target differs from the form in text, parameter and condition and has no macro, so
        // anything taken over from the form can be seen.
        target.SetSQLText("select :old");
        target.ParamByName("old")->SetAsInteger(1);
        target.Conditions().Add("keep", "k = 2");
        // A late cut fails when the SQL text and other entries have already been read whole, and
        // even those must not reach the target.
        EXPECT_THROW(LoadForm(bytes, target), EReadError) << bytes.size();
        EXPECT_EQ(target.SQL().Text(), "select :old\r\n");
        ASSERT_EQ(target.ParamCount(), 1);
        EXPECT_EQ(target.ParamByName("old")->GetAsInteger(), 1);
        EXPECT_EQ(target.MacroCount(), 0);
        EXPECT_EQ(target.Conditions().Text(), "keep=k = 2\r\n");
    }
    TUniQuery target(nullptr);
    // The message gives the name as it stands in the form, so the bad entry can be found.
    EXPECT_EQ(ErrorOf([&] { LoadForm(badType, target); }), "Invalid property value: ftNoSuchType");
}

// ---------------------------------------------------------------------------
// A data module: components made by class name, references and events
// ---------------------------------------------------------------------------

// A data module whose methods note who called them.
struct LoggingModule : TDataModule {
    // Each module has a log of its own, in the order of the calls, which shows both that a handler
    // ran and on which module.
    std::vector<std::string> Calls;
    explicit LoggingModule() : TDataModule(nullptr) {
        // Methods are registered under a name because the form stores an event as that name; on
        // loading, it is looked up in the module being read. The handlers capture this, so each
        // module's methods write to its own log.
        AddMethod<void(TObject*)>(
            "Note", [this](TObject* s) { Calls.push_back("Note " + dynamic_cast<TComponent*>(s)->Name()); });
        AddMethod<void(TObject*, bool)>("Executed", [this](TObject* s, bool) {
            Calls.push_back("Executed " + dynamic_cast<TComponent*>(s)->Name());
        });
        AddMethod<void(TDataSet*)>("Opened", [this](TDataSet* d) { Calls.push_back("Opened " + d->Name()); });
        AddMethod<void(TDataSet*, bool&)>("Filter", [this](TDataSet* d, bool& accept) {
            // The result is changed so that the caller can see the reference being passed through
            // the event.
            accept = false;
            Calls.push_back("Filter " + d->Name());
        });
        AddMethod<void(TCustomDADataSet*)>(
            "Fetched", [this](TCustomDADataSet* d) { Calls.push_back("Fetched " + d->Name()); });
    }
    // Gives null when the component of that name is not a T, so a test can check name and class at
    // once.
    template <class T> T* Find(const char* Name) { return dynamic_cast<T*>(FindComponent(Name)); }
};

template <class T> T* Make(TComponent& Owner, const char* Name) {
    // The component belongs to Owner, which frees it, so the tests do not delete what they make.
    // The name matters as well: references between components are stored by it.
    auto* c = new T(&Owner);
    c->SetName(Name);
    return c;
}

// Builds a small master and detail setup in one module, loads its form into an empty one, and
// checks settings, references and events there. The events are called directly, so no database is
// needed.
TEST(DAFormData, ADataModuleComesBackWithItsComponentsReferencesAndEvents) {
    LoggingModule dm;
    dm.SetName("DM");
    auto* conn = Make<TUniConnection>(dm, "Conn");
    conn->SetServer("db.example");
    conn->SetPort(5433);
    conn->SetDatabase("vorlane");
    conn->SetUsername("garcom");
    conn->SetPassword("s3gr3do ç");
    conn->SetLoginPrompt(false);
    conn->SetPooling(true);
    auto* trans = Make<TUniTransaction>(dm, "Trans");
    trans->SetDefaultConnection(conn);
    auto* master = Make<TUniQuery>(dm, "Master");
    master->SetConnection(conn);
    master->SetTransaction(trans);
    master->SetSQLText("select * from mesa");
    auto* source = Make<TUniDataSource>(dm, "MasterSource");
    source->SetDataSet(master);
    auto* command = Make<TUniSQL>(dm, "Cmd");
    command->SetConnection(conn);
    command->SetTransaction(trans);
    auto* upd = Make<TUniUpdateSQL>(dm, "Upd");
    upd->SetModifyObject(command);
    auto* detail = Make<TUniQuery>(dm, "Detail");
    detail->SetConnection(conn);
    detail->SetUpdateTransaction(trans);
    detail->SetMasterSource(source);
    detail->SetMasterFields("codigo");
    detail->SetDetailFields("mesa");
    detail->SetUpdateObject(upd);
    auto* meta = Make<TUniMetaData>(dm, "Meta");
    meta->SetConnection(conn);
    meta->SetTransaction(trans);
    meta->SetMetaDataKind("Columns");
    meta->Restrictions().Add("TABLE_NAME=produto");
    // Handlers are fetched by name from the module, so that the writer has a method name to store
    // for each event.
    meta->AfterOpen = dm.MethodByName<void(TDataSet*)>("Opened");
    master->BeforeExecute = dm.MethodByName<void(TObject*)>("Note");
    master->AfterOpen = dm.MethodByName<void(TDataSet*)>("Opened");
    detail->AfterFetch = dm.MethodByName<void(TCustomDADataSet*)>("Fetched");
    detail->SetOnFilterRecord(dm.MethodByName<void(TDataSet*, bool&)>("Filter"));
    command->AfterExecute = dm.MethodByName<void(TObject*, bool)>("Executed");
    conn->AfterConnect = dm.MethodByName<void(TObject*)>("Note");
    trans->OnCommit = dm.MethodByName<void(TObject*)>("Note");
    source->OnStateChange = dm.MethodByName<void(TObject*)>("Note");
    const std::string form = FormOf(dm);

    LoggingModule back;
    LoadForm(form, back);
    // Conn, Trans, Master, MasterSource, Cmd, Upd, Detail and Meta, each made by the reader from
    // its class name.
    EXPECT_EQ(back.ComponentCount(), 8);
    auto* conn2 = back.Find<TUniConnection>("Conn");
    auto* trans2 = back.Find<TUniTransaction>("Trans");
    auto* master2 = back.Find<TUniQuery>("Master");
    auto* source2 = back.Find<TUniDataSource>("MasterSource");
    auto* command2 = back.Find<TUniSQL>("Cmd");
    auto* upd2 = back.Find<TUniUpdateSQL>("Upd");
    auto* detail2 = back.Find<TUniQuery>("Detail");
    ASSERT_TRUE(conn2 && trans2 && master2 && source2 && command2 && upd2 && detail2);
    EXPECT_EQ(conn2->Server(), "db.example");
    EXPECT_EQ(conn2->Port(), 5433);
    EXPECT_EQ(conn2->Database(), "vorlane");
    EXPECT_EQ(conn2->Username(), "garcom");
    EXPECT_EQ(conn2->Password(), "s3gr3do ç");
    EXPECT_FALSE(conn2->LoginPrompt());
    EXPECT_TRUE(conn2->Pooling());
    // From here on references are compared with the components found in back, so a pointer left to
    // one of dm's components would fail.
    EXPECT_EQ(trans2->DefaultConnection(), conn2);
    EXPECT_EQ(master2->Connection(), conn2);
    EXPECT_EQ(master2->Transaction(), trans2);
    EXPECT_EQ(source2->DataSet(), master2);
    EXPECT_EQ(command2->Connection(), conn2);
    EXPECT_EQ(command2->Transaction(), trans2);
    EXPECT_EQ(upd2->ModifyObject(), command2);
    // A reference that was not set has to stay null beside one that was.
    EXPECT_EQ(upd2->InsertObject(), nullptr);
    EXPECT_EQ(detail2->UpdateTransaction(), trans2);
    EXPECT_EQ(detail2->MasterSource(), source2);
    EXPECT_EQ(detail2->UpdateObject(), upd2);
    // The update object was not given a dataset directly; this link follows from the detail
    // query's UpdateObject and has to be made again on loading.
    EXPECT_EQ(upd2->DataSet(), detail2);
    auto* meta2 = back.Find<TUniMetaData>("Meta");
    ASSERT_TRUE(meta2);
    EXPECT_EQ(meta2->Connection(), conn2);
    EXPECT_EQ(meta2->Transaction(), trans2);
    EXPECT_EQ(meta2->MetaDataKind(), "Columns");
    EXPECT_EQ(meta2->Restrictions().Text(), meta->Restrictions().Text());
    EXPECT_EQ(MethodNameOf(meta2->AfterOpen), "Opened");

    master2->BeforeExecute(master2);
    master2->AfterOpen(master2);
    detail2->AfterFetch(detail2);
    // Starts as true, so that false afterwards proves the loaded handler ran.
    bool accept = true;
    detail2->OnFilterRecord()(detail2, accept);
    EXPECT_FALSE(accept);
    command2->AfterExecute(command2, true);
    conn2->AfterConnect(conn2);
    trans2->OnCommit(trans2);
    source2->OnStateChange(source2);
    EXPECT_EQ(back.Calls,
              (std::vector<std::string>{"Note Master", "Opened Master", "Fetched Detail", "Filter Detail",
                                        "Executed Cmd", "Note Conn", "Note Trans", "Note MasterSource"}));
    // An event without a handler comes back without one.
    EXPECT_FALSE(detail2->BeforeExecute);
    // The loaded events are bound to the methods of back, although both modules register the same
    // names.
    EXPECT_TRUE(dm.Calls.empty());
    // Read again, the form writes the same bytes.
    EXPECT_EQ(FormOf(back), form);
}

TEST(DAFormData, AnUpdateObjectTakesOnlyDatasetsAndSQLComponents) {
    LoggingModule dm;
    Make<TUniConnection>(dm, "Conn");
    auto* upd = Make<TUniUpdateSQL>(dm, "Upd");
    // Cmdx is made after Upd and so comes after it in the form, which puts the reference in Upd
    // ahead of the component's own name.
    upd->SetModifyObject(Make<TUniSQL>(dm, "Cmdx"));
    std::string form = FormOf(dm);
    // The first match is therefore the reference. Both names have four letters, so the length byte
    // still fits, and Upd now points to the connection, which exists but is of the wrong class.
    form.replace(form.find("\x04"
                           "Cmdx"),
                 5,
                 "\x04"
                 "Conn");

    LoggingModule target;
    // The target has an Upd before loading, which the failed load must leave in place and
    // unchanged.
    auto* kept = Make<TUniUpdateSQL>(target, "Upd");
    EXPECT_EQ(ErrorOf([&] { LoadForm(form, target); }),
              "Error reading Upd.ModifyObject: Invalid property value: Conn is a TUniConnection");
    // The count of one shows that nothing the form would have added, such as Conn or Cmdx, is left
    // behind.
    EXPECT_EQ(target.ComponentCount(), 1);
    EXPECT_EQ(kept->ModifyObject(), nullptr);
}

} // namespace

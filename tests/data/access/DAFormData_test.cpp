// A query's form data: its settings, parameters with values of every kind,
// macros and conditions written and read back into a fresh query, what is
// left out when there is nothing to keep, and damaged form data that leaves
// the query as it was.
#include "data/access/DAConditions.h"
#include "data/access/DADataTypeMap.h"
#include "data/access/DAFormData.h"
#include "data/access/Uni.h"

#include "framework/Filer.h"
#include "framework/FormatSettings.h"
#include "framework/Streams.h"

#include <gtest/gtest.h>

namespace {

std::string FormOf(TComponent& c) {
    TStringStream s;
    TWriter(s).WriteRootComponent(c);
    return s.DataString();
}

void Load(const std::string& bytes, TComponent& c) {
    TStringStream s(bytes);
    TReader(s).ReadRootComponent(c);
}

std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "no exception";
}

TEST(DAFormData, AQueryComesBackWithItsSettingsParametersMacrosAndConditions) {
    TUniQuery q(nullptr);
    q.SetSQLText("select * from &tab\nwhere codigo = :cod and nome <> :nome");
    q.MacroByName("tab")->SetValue("produto");
    q.ParamByName("cod")->SetAsInteger(42);
    q.ParamByName("nome")->SetAsString("Pão 'de' \"queijo\"");
    q.ParamByName("nome")->SetParamType(ptInput);
    q.Conditions().Add("ativo", "ativo = 'S'");
    q.Conditions().Add("caro", "preco > 10", false);
    q.SetKeyFields("codigo");
    q.SetFetchRows(100);
    q.SetReadOnly(true);
    q.SQLUpdate().Add("update produto set nome = :nome where codigo = :old_codigo");

    TUniQuery back(nullptr);
    Load(FormOf(q), back);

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
    EXPECT_FALSE(back.Conditions().Enabled());
    EXPECT_EQ(back.FinalSQL(), q.FinalSQL());
}

TEST(DAFormData, ParameterValuesOfEveryKindComeBackWithTheirTypes) {
    TBcd bcd = StrToBcd("12345678901234.5678", TFormatSettings::Invariant());
    struct Case {
        const char* What;
        std::function<void(TDAParam&)> Set;
    };
    const Case cases[] = {
        {"null integer",
         [](TDAParam& p) {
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
             p.SetAsSQLTimeStamp(TSQLTimeStamp{2024, 2, 29, 23, 59, 58, 123});
         }},
        {"quotes and accents", [](TDAParam& p) { p.SetAsString("O'Brien \"Zé\" ação ✓"); }},
        {"ansi string", [](TDAParam& p) { p.SetAsAnsiString("plain"); }},
        {"long text", [](TDAParam& p) { p.SetAsString(std::string(1000, 'z')); }},
        {"empty text", [](TDAParam& p) { p.SetAsString(""); }},
        {"memo", [](TDAParam& p) { p.SetAsMemo("line 1\r\nline 2"); }},
        {"bytes",
         [](TDAParam& p) {
             p.SetAsBytes({0, 1, 0xfe, 0});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        TUniQuery q(nullptr);
        q.SetSQLText("select :p");
        TDAParam& p = *q.ParamByName("p");
        c.Set(p);
        TUniQuery back(nullptr);
        Load(FormOf(q), back);
        TDAParam& b = *back.ParamByName("p");
        EXPECT_EQ(b.DataType(), p.DataType());
        EXPECT_EQ(b.IsNull(), p.IsNull());
        Variant v = p.Value(), w = b.Value();
        EXPECT_EQ(w.IsEmpty(), v.IsEmpty());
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
    q.DataTypeMap().AddFieldNameRule("price", ftCurrency);
    q.DataTypeMap().AddFieldNameRule("name", ftString, 30, -1, true, "fmt");
    TUniQuery back(nullptr);
    Load(FormOf(q), back);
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
    const auto at = bytes.find("ftString");
    ASSERT_NE(at, std::string::npos);
    bytes.replace(at, 8, "ftLargeint");
    bytes[at - 1] = static_cast<char>(10); // the identifier's length
    TUniQuery target(nullptr);
    target.DataTypeMap().AddFieldNameRule("keep", ftInteger);
    EXPECT_THROW(Load(bytes, target), Exception);
    ASSERT_EQ(target.DataTypeMap().Count(), 1);
    EXPECT_EQ(target.DataTypeMap().Items(0).FieldName(), "keep");
}

// Older forms kept macro values as raw bytes under "Macros.Data", read
// into the macros the SQL text names.
TEST(DAFormData, TheOldBinaryMacroEntryIsRead) {
    TStringStream s;
    {
        TWriter w(s);
        s.WriteString("TPF0");
        w.WriteStr("TUniQuery");
        w.WriteStr("");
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
        w.WriteBinary(std::string(data, sizeof data - 1));
        w.WriteListEnd();
        w.WriteListEnd();
    }
    TUniQuery q(nullptr);
    Load(s.DataString(), q);
    EXPECT_EQ(q.MacroByName("tab")->Value(), "produto");
    EXPECT_TRUE(q.MacroByName("tab")->Active());
    EXPECT_EQ(q.MacroByName("cond")->Value(), "não=1");
    EXPECT_FALSE(q.MacroByName("cond")->Active());
    // Nothing is written under that name.
    EXPECT_EQ(FormOf(q).find("Macros.Data"), std::string::npos);
}

TEST(DAFormData, OnlyListsThatHoldSomethingAreWritten) {
    TUniQuery q(nullptr);
    q.SetSQLText("select 1");
    std::string bytes = FormOf(q);
    for (const char* name :
         {"ParamData", "MacroData", "Conditions", "CommandStoredProcName", "StoredProcIsQuery"})
        EXPECT_EQ(bytes.find(name), std::string::npos) << name;

    q.SetSQLText("select :a");
    EXPECT_NE(FormOf(q).find("ParamData"), std::string::npos);
}

TEST(DAFormData, AnSQLComponentKeepsItsTextParametersAndMacros) {
    TUniSQL s(nullptr);
    s.SetSQLText("update &t set n = :n");
    s.MacroByName("t")->SetValue("mesa");
    s.ParamByName("n")->SetAsInteger(3);
    s.SetStoredProcName("soma");
    s.SetStoredProcIsQuery(true);
    TUniSQL back(nullptr);
    Load(FormOf(s), back);
    EXPECT_EQ(back.SQL().Text(), s.SQL().Text());
    EXPECT_EQ(back.MacroByName("t")->Value(), "mesa");
    EXPECT_EQ(back.ParamByName("n")->GetAsInteger(), 3);
    EXPECT_EQ(back.StoredProcName(), "soma");
    EXPECT_TRUE(back.StoredProcIsQuery());
}

TEST(DAFormData, DamagedFormDataLeavesTheQueryAsItWas) {
    TUniQuery q(nullptr);
    q.SetSQLText("select * from &t where a = :a");
    q.MacroByName("t")->SetValue("x");
    q.ParamByName("a")->SetAsString("new");
    q.Conditions().Add("c", "b = 1");
    const std::string good = FormOf(q);

    std::vector<std::string> damaged;
    for (size_t n = 4; n < good.size(); n += 3)
        damaged.push_back(good.substr(0, n));
    // An unknown data type name inside ParamData.
    std::string badType = good;
    auto at = badType.find("ftWideString");
    ASSERT_NE(at, std::string::npos);
    badType.replace(at, 12, "ftWideStrinG");
    badType.replace(at + 2, 10, "NoSuchType");
    damaged.push_back(badType);

    for (const std::string& bytes : damaged) {
        TUniQuery target(nullptr);
        target.SetSQLText("select :old");
        target.ParamByName("old")->SetAsInteger(1);
        target.Conditions().Add("keep", "k = 2");
        EXPECT_THROW(Load(bytes, target), EReadError) << bytes.size();
        EXPECT_EQ(target.SQL().Text(), "select :old\r\n");
        ASSERT_EQ(target.ParamCount(), 1);
        EXPECT_EQ(target.ParamByName("old")->GetAsInteger(), 1);
        EXPECT_EQ(target.MacroCount(), 0);
        EXPECT_EQ(target.Conditions().Text(), "keep=k = 2\r\n");
    }
    TUniQuery target(nullptr);
    EXPECT_EQ(MessageOf([&] { Load(badType, target); }), "Invalid property value: ftNoSuchType");
}

} // namespace

// A query read back from its form data against the throwaway cluster: its
// macros, typed parameter values and conditions give the same rows as the
// query that was written.
#include "data/access/DAConditions.h"
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"

#include "framework/Filer.h"
#include "framework/FormatSettings.h"
#include "framework/Streams.h"
#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

namespace {

std::string Rows(TUniQuery& q) {
    std::string rows;
    for (q.First(); !q.Eof(); q.Next())
        rows += (rows.empty() ? "" : ",") + q.Fields()[0]->AsString();
    return rows;
}

TEST(PgFormData, AQueryReadBackGivesTheSameRows) {
    auto conn = pgtest::TestDbConnection();
    conn->Connect();
    conn->ExecSQL("create temp table fd (id int, name text, day date, price numeric(12,4))");
    conn->ExecSQL(
        "insert into fd values (1, 'Pão ''doce''', '2024-02-29', 10.5), (2, 'x', '2024-03-01', 99.9999), "
        "(3, 'Pão ''doce''', '2024-02-29', 12345678.1234), (4, null, null, null)");

    TUniQuery q(nullptr);
    q.SetConnection(conn.get());
    q.SetSQLText("select id from &tab where (name = :name or day = :day or price = :price) and id > :lo "
                 "order by id");
    q.MacroByName("tab")->SetValue("fd");
    q.ParamByName("name")->SetAsString("Pão 'doce'");
    q.ParamByName("day")->SetAsDate(EncodeDate(2024, 3, 1));
    q.ParamByName("price")->SetAsFMTBCD(StrToBcd("12345678.1234", TFormatSettings::Invariant()));
    q.ParamByName("lo")->SetAsInteger(0);
    q.Conditions().Add("notlast", "id < 3");
    q.Conditions().Add("never", "id < 0", false);
    q.Conditions().Enable();
    q.Open();
    const std::string expected = Rows(q);
    ASSERT_EQ(expected, "1,2");
    q.Close();

    TStringStream form;
    TWriter(form).WriteRootComponent(q);
    form.SetPosition(0);
    TUniQuery back(nullptr);
    TReader(form).ReadRootComponent(back);
    back.SetConnection(conn.get());
    back.Conditions().Enable();
    back.Open();
    EXPECT_EQ(Rows(back), expected);
    back.Conditions().Disable();
    EXPECT_EQ(Rows(back), "1,2,3");
}

} // namespace

// A data module read back from its form data against the throwaway
// cluster: the connection's and the query's specific options reach the
// server, and a query saved open opens at load only when its connection
// keeps design-time links.
#include "data/access/Uni.h"

#include "framework/Filer.h"
#include "framework/Streams.h"
#include "support/FormData.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

namespace {

using testsupport::FormOf;
using testsupport::LoadForm;

// The test cluster's connection and a query on it, owned by one root.
struct Module {
    TComponent Root{nullptr};
    TUniConnection* Conn;
    TUniQuery* Query = new TUniQuery(&Root);
    Module() {
        auto conn = pgtest::TestDbConnection();
        Conn = conn.get();
        Root.InsertComponent(conn.release());
        Root.SetName("Module");
        Conn->SetName("Conn");
        Query->SetName("Classes");
        Query->SetConnection(Conn);
    }
};

TEST(PgFormDataSettings, SpecificOptionsReadBackReachTheServer) {
    Module saved;
    saved.Conn->SpecificOptions().Add("ApplicationName=form data test");
    saved.Query->SpecificOptions().Add("OIDAsInt=True");
    saved.Query->SetSQLText("select oid from pg_class where relname = 'pg_class'");
    saved.Query->Open();
    const std::string oid = saved.Query->Fields()[0]->AsString();
    saved.Query->Close();

    Module loaded;
    LoadForm(FormOf(saved.Root), loaded.Root);
    EXPECT_EQ(loaded.Conn->SpecificOptions().GetValue("ApplicationName"), "form data test");
    TUniQuery name(nullptr);
    name.SetConnection(loaded.Conn);
    name.SetSQLText("select current_setting('application_name')");
    name.Open();
    EXPECT_EQ(name.Fields()[0]->AsString(), "form data test");
    loaded.Query->Open();
    // An oid column is a large-object field unless OIDAsInt says otherwise.
    EXPECT_NE(loaded.Query->Fields()[0]->DataType(), ftOraBlob);
    EXPECT_EQ(loaded.Query->Fields()[0]->AsString(), oid);
}

TEST(PgFormDataSettings, AnSQLComponentsSpecificOptionsComeBack) {
    // A form names only its own components: the connection is bound in
    // code after loading.
    auto conn = pgtest::TestDbConnection();
    TUniSQL saved(nullptr);
    saved.SpecificOptions().Add("PostgreSQL.CommandTimeout=5");
    saved.SetSQLText("select pg_sleep(0)");
    TUniSQL loaded(nullptr);
    loaded.SetConnection(conn.get());
    LoadForm(FormOf(saved), loaded);
    EXPECT_EQ(loaded.SpecificOptions().Text(), "PostgreSQL.CommandTimeout=5\r\n");
    loaded.Execute();
}

TEST(PgFormDataSettings, AQuerySavedOpenOpensAtLoadOnlyWithKeepDesignConnected) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        Module saved;
        saved.Conn->Options().SetKeepDesignConnected(keep);
        saved.Query->SetSQLText("select g from generate_series(1, 3) g");
        saved.Query->Open();
        const std::string form = FormOf(saved.Root);
        saved.Query->Close();
        saved.Conn->Disconnect();

        Module loaded;
        LoadForm(form, loaded.Root);
        EXPECT_EQ(loaded.Query->Active(), keep);
        EXPECT_EQ(loaded.Conn->GetConnected(), keep);
        if (keep) {
            std::string rows;
            for (loaded.Query->First(); !loaded.Query->Eof(); loaded.Query->Next())
                rows += loaded.Query->Fields()[0]->AsString();
            EXPECT_EQ(rows, "123");
        }
    }
}

} // namespace

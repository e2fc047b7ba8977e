// Calling server functions through the connection's ExecProc: the function's
// result and every output parameter come back, in the returned value and in
// the connection's parameters.
#include "data/access/Uni.h"

#include "support/TestDb.h"
#include "support/UniTestConnection.h"

#include <gtest/gtest.h>

namespace {

struct PgExecProc : ::testing::Test {
    // The schema is built once for the suite and shared by its tests. Dropping it first clears
    // what an interrupted run left behind, which would make the create fail. The grant on the
    // schema lets a role that does not own it reach the functions.
    static void SetUpTestSuite() {
        testsupport::RunSuperuserSql(
            "drop schema if exists mt_execproc cascade; create schema mt_execproc; "
            "grant usage on schema mt_execproc to public; "
            "create function mt_execproc.f(a integer, b text) returns text language sql "
            "  as $$ select b || ':' || (a * 2)::text $$; "
            "create function mt_execproc.g() returns text language sql as $$ select 'hello'::text $$; "
            "create function mt_execproc.h(x integer, out y integer, out z text) language sql "
            "  as $$ select x * 2, 'z' || x $$; "
            "create function mt_execproc.k(x integer, inout y integer, out z integer) language sql "
            "  as $$ select x + y, x * y $$;");
    }
    static void TearDownTestSuite() {
        testsupport::RunSuperuserSql("drop schema if exists mt_execproc cascade");
    }

    std::unique_ptr<TUniConnection> Conn;
    void SetUp() override {
        Conn = pgtest::TestDbConnection();
        Conn->Connect();
    }
    // Null and empty variants both become "(none)", so an absent value can be compared as text and
    // cannot pass for an empty string.
    std::string Param(const char* Name) {
        const Variant v = Conn->ParamByName(Name)->Value();
        return v.IsNull() || v.IsEmpty() ? std::string("(none)") : v.AsString();
    }
};

} // namespace

TEST_F(PgExecProc, ResultAndEveryOutputParameterTakeTheirColumn) {
    struct Case {
        const char* Name;
        std::vector<Variant> Args;
        const char* Returned; // the value ExecProc returns
        std::vector<std::pair<const char*, const char*>> Params;
    };
    // For f, 21 * 2 joined to "x" gives "x:42", and a plain result is also found under the name
    // "result". For h and k the returned value is "(none)" and the values are in the parameters:
    // k(3, 5) puts 3 + 5 = 8 in y and 3 * 5 = 15 in z. Its y is inout, so the 5 passed in is
    // replaced by 8.
    const Case cases[] = {
        {"mt_execproc.f", {Variant(21), Variant("x")}, "x:42", {{"result", "x:42"}}},
        {"mt_execproc.g", {}, "hello", {{"result", "hello"}}},
        {"mt_execproc.h", {Variant(4)}, "(none)", {{"y", "8"}, {"z", "z4"}}},
        {"mt_execproc.k", {Variant(3), Variant(5)}, "(none)", {{"y", "8"}, {"z", "15"}}},
    };
    for (const Case& c : cases) {
        // One connection serves all the cases, so the parameters have to be read before the next
        // ExecProc call.
        const Variant returned = Conn->ExecProc(c.Name, c.Args);
        EXPECT_EQ(returned.IsNull() || returned.IsEmpty() ? std::string("(none)") : returned.AsString(),
                  c.Returned)
            << c.Name;
        for (const auto& [name, value] : c.Params)
            EXPECT_EQ(Param(name), value) << c.Name << " " << name;
    }
}

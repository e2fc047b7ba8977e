// The door to the components' members: operations on "any component" take
// SQL commands and datasets only, and the text setter holds off the
// parameter scan for one assignment.
#include "data/access/DAParams.h"
#include "data/access/DBAccessUtils.h"
#include "data/access/Uni.h"
#include "data/access/detail/AccessAssert.h"

#include <gtest/gtest.h>

TEST(DBAccessUtils, AnyComponentOperationsTakeCommandsAndDatasetsOnly) {
    TUniConnection conn(nullptr);
    TUniSQL sql(nullptr);
    TUniQuery query(nullptr);
    sql.SetConnection(&conn);
    query.SetConnection(&conn);
    for (TComponent* obj : std::initializer_list<TComponent*>{&sql, &query}) {
        SCOPED_TRACE(obj->ClassName());
        EXPECT_EQ(TDBAccessUtils::UsedConnection(obj), &conn);
        TDBAccessUtils::SetLockDebug(obj, true);
        EXPECT_TRUE(TDBAccessUtils::GetLockDebug(obj));
        TDBAccessUtils::SetLockDebug(obj, false);
        EXPECT_FALSE(TDBAccessUtils::GetLockDebug(obj));
        // The scan held off: the text names :a but no parameter is made.
        TDBAccessUtils::SetSQLText(obj, "select :a", false, true);
        EXPECT_EQ(TDBAccessUtils::GetParams(obj).Count(), 0);
        TDBAccessUtils::SetSQLText(obj, "select :a, :b", false, false);
        EXPECT_EQ(TDBAccessUtils::GetParams(obj).Count(), 2);
        EXPECT_EQ(TDBAccessUtils::GetSQL(obj).Strings(0), "select :a, :b");
    }
    struct Case {
        TComponent* obj;
        std::string message;
    };
    for (const Case& c : {Case{&conn, "Obj is TUniConnection"}, Case{nullptr, "Obj is nil"}}) {
        try {
            TDBAccessUtils::SetLockDebug(c.obj, true);
            ADD_FAILURE() << c.message;
        } catch (const access_detail::EAccessAssertion& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.Unit(), "DBAccess");
        }
    }
    TUniTransaction t(nullptr);
    t.SetDefaultConnection(&conn);
    EXPECT_EQ(TDBAccessUtils::GetConnection(t, 0), &conn);
    EXPECT_EQ(TDBAccessUtils::GetConnection(t, 1), nullptr);
    EXPECT_EQ(TDBAccessUtils::GetMultiTransactionID(t), 0);
}

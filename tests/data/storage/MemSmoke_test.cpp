// First light: a table with a few rows appended, read back and sorted.
#include "MemTestTable.h"

#include <gtest/gtest.h>

using memtest::Table;

TEST(MemSmoke, AppendsReadsAndSortsRows) {
    Table t({{"ID", dtInt32}, {"NAME", dtString, 20}});
    for (int i : {3, 1, 2})
        t.Int("ID", i).Str("NAME", "n" + std::to_string(i)).Append();
    EXPECT_EQ(t.data.GetRecordCount(), 3);
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{3, 1, 2}));
    t.data.SetIndexFieldNames("ID");
    EXPECT_EQ(t.Ints("ID"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(t.Strs("NAME"), (std::vector<std::string>{"n1", "n2", "n3"}));
}

// Aggregates without a dataset: expressions, folding values in, lookup.
#include "data/access/DAAggregates.h"

#include <gtest/gtest.h>

TEST(Aggregates, ExpressionsParseToAnOperatorAndReadBackInFullForm) {
    TAggregates list(nullptr);
    TAggregate* a = list.Add("a");
    struct Case {
        const char* Text;
        TAggOperator Op;
        const char* Full;
    };
    // The function name is read in any case and with blanks around the parentheses. It is written
    // back in capitals, while the argument keeps its spelling and loses only its outer blanks.
    const Case cases[] = {
        {"Sum ( Price )", aoSum, "SUM(Price)"}, {"count(*)", aoCount, "COUNT(*)"},
        {"avg(n*2)", aoAvg, "AVG(n*2)"},        {"MIN(x)", aoMin, "MIN(x)"},
        {"max( y )", aoMax, "MAX(y)"},
    };
    for (const Case& c : cases) {
        // One aggregate takes all the expressions in turn, so each call has to replace the
        // operator and text of the one before.
        a->SetExpression(c.Text);
        EXPECT_EQ(a->Operator(), c.Op) << c.Text;
        EXPECT_EQ(a->Expression(), c.Full) << c.Text;
    }
    try {
        a->SetExpression("TOTAL(x)");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Illegal aggregate expression");
    }
}

TEST(Aggregates, FoldingValuesAndFindingThemByLevel) {
    TAggregates list(nullptr);
    // The first value makes each aggregate and the later ones are folded in: lo goes 5, 3, 3, hi
    // goes 5, 5, 7 and sum goes 5, 8, 15.
    for (int v : {5, 3, 7}) {
        list.AddAgg("lo", Variant(v), 0, aoMin);
        list.AddAgg("hi", Variant(v), 0, aoMax);
        list.AddAgg("sum", Variant(v), 0, aoSum);
    }
    list.AddAgg("sum", Null(), 0, aoSum);
    list.AddAgg("never", Null(), 0, aoSum);
    EXPECT_EQ(list.GetValue("LO").AsInteger(), 3);
    EXPECT_EQ(list.GetValue("hi").AsInteger(), 7);
    EXPECT_EQ(list.GetValue("sum").AsInteger(), 15) << "a Null changes nothing";
    EXPECT_EQ(list.IndexOf("never"), -1) << "a Null makes no aggregate";
    // Asking for a name that does not exist gives Null and does not raise.
    EXPECT_TRUE(list.GetValue("never").IsNull());

    list.Add("grouped", 2);
    // Level 0 finds the aggregate whatever its own level is; any other level has to be exactly the
    // one it was added with.
    EXPECT_GE(list.IndexOf("grouped", 0), 0);
    EXPECT_GE(list.IndexOf("grouped", 2), 0);
    EXPECT_EQ(list.IndexOf("grouped", 1), -1);
    try {
        // Names are compared without regard to case, so GROUPED clashes with grouped.
        list.Add("GROUPED", 2);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "The Aggregate with the name \"GROUPED\" already exists");
    }
}

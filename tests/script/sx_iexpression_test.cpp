// Expression trees built piece by piece, their typing, compound-assignment
// detection, sets, and the conversions of run-time items.
#include <gtest/gtest.h>

#include "framework/DateTime.h"
#include "script/sx_iexpression.h"
#include "script/sx_itools.h"

namespace {

// One token of an expression. IsOp decides which of the other two members counts: Op for an
// operator, Value for an integer constant.
struct Piece {
    bool IsOp;
    const char* Op;
    int Value;
};

// Feeds the pieces in source order, as a parser would, and returns the computed value. With
// hasBracket it also reports whether a bracket node is still in the finished tree.
Variant Build(TsxScript& s, std::initializer_list<Piece> pieces, bool* hasBracket = nullptr) {
    TsxExpression e(&s);
    for (const auto& p : pieces) {
        if (p.IsOp)
            e.AddOperator(p.Op);
        else
            e.AddConst(Variant(p.Value));
    }
    // Finalize returns an empty string on success, and otherwise the position of the error.
    EXPECT_EQ(e.Finalize(), "");
    if (hasBracket) {
        // A std::function, because the lambda has to call itself by name to walk both subtrees.
        std::function<bool(TsxExpressionNode*)> any = [&](TsxExpressionNode* n) -> bool {
            if (!n) return false;
            auto* op = dynamic_cast<TsxOperatorNode*>(n);
            if (op && (op->Op == opLeftBracket || op->Op == opRightBracket)) return true;
            return any(n->Left.get()) || any(n->Right.get());
        };
        *hasBracket = any(e.Node());
    }
    return e.GetValue();
}

// N and O only shorten the lists below, so that an expression reads almost like its source text.
Piece N(int v) {
    return {false, "", v};
}
Piece O(const char* op) {
    return {true, op, 0};
}

TEST(SxExpression, OperatorsArePlacedByPriority) {
    TsxScript s;
    s.AddRTTI();
    // Starts as true, so the checks below hold only if Build has really written false.
    bool bracket = true;
    // 2 + 3 * 4 gives 14; taken strictly from left to right it would be 20.
    EXPECT_EQ(Build(s, {N(2), O("+"), N(3), O("*"), N(4)}).AsInteger(), 14);
    // Equal priorities group to the left: (10 - 4) - 3 is 3, whereas 10 - (4 - 3) would be 9.
    EXPECT_EQ(Build(s, {N(10), O("-"), N(4), O("-"), N(3)}).AsInteger(), 3);
    // The brackets steer the placing of nodes and are gone afterwards: (1 + 2) * 3 is 9 with no
    // bracket node left.
    EXPECT_EQ(Build(s, {O("("), N(1), O("+"), N(2), O(")"), O("*"), N(3)}, &bracket).AsInteger(), 9);
    EXPECT_FALSE(bracket);
    EXPECT_EQ(Build(s, {N(2), O("*"), O("("), N(3), O("+"), N(4), O(")")}, &bracket).AsInteger(), 14);
    EXPECT_FALSE(bracket);
    // Nested brackets: 4 + 5 is 9, times 3 is 27, times 2 is 54.
    EXPECT_EQ(Build(s, {N(2), O("*"), O("("), N(3), O("*"), O("("), N(4), O("+"), N(5), O(")"), O(")")})
                  .AsInteger(),
              54);
    EXPECT_EQ(Build(s, {O("unminus"), N(2), O("*"), N(3)}).AsInteger(), -6);
    EXPECT_EQ(Build(s, {N(7), O("div"), N(2)}).AsInteger(), 3);
}

TEST(SxExpression, TypesFollowTheOperands) {
    TsxScript s;
    s.AddRTTI();
    // Dividing two integers with / gives a float, unlike div above, which drops the remainder.
    TsxExpression div(&s);
    div.AddConst(Variant(1));
    div.AddOperator("/");
    div.AddConst(Variant(2));
    EXPECT_EQ(div.Finalize(), "");
    EXPECT_EQ(div.Typ, fvtFloat);
    EXPECT_DOUBLE_EQ(div.GetValue().AsDouble(), 0.5);

    TsxExpression bad(&s);
    // Finalize hands this text back when the operand types do not fit the operator, as with two
    // Booleans under +.
    bad.SourcePos = "3:7";
    bad.AddConst(Variant(true));
    bad.AddOperator("+");
    bad.AddConst(Variant(true));
    EXPECT_EQ(bad.Finalize(), "3:7");

    TsxExpression cmp(&s);
    cmp.AddConst(Variant("a"));
    cmp.AddOperator("<");
    cmp.AddConst(Variant("b"));
    EXPECT_EQ(cmp.Finalize(), "");
    EXPECT_EQ(cmp.Typ, fvtBool);
}

TEST(SxExpression, CompoundAssignmentIsFoundForTheSameVariable) {
    TsxScript s;
    s.AddRTTI();
    // The script owns the item. The raw pointer stays usable because s outlives every use of it
    // here.
    auto* x =
        static_cast<TsxVariable*>(s.AddItem("x", std::make_unique<TsxVariable>("x", fvtInt, "Integer")));
    auto* str = static_cast<TsxVariable*>(
        s.AddItem("t", std::make_unique<TsxStringVariable>("t", fvtString, "String")));
    // Makes a new designator on each call, because AddDesignator takes ownership of the one it is
    // given and the assignment target needs another.
    auto designatorFor = [&](TsxVariable* v) {
        auto d = std::make_unique<TsxVariableDesignator>(&s);
        d->AddPart()->Ref = v;
        d->Finalize();
        return d;
    };
    // Result is the operator that may be folded into the assignment, or a blank if there is none.
    // x := 1 + x can become x += 1 because the order does not matter for numbers. 1 - x cannot,
    // and neither can 1 + t for a string, where + joins texts in order.
    const struct {
        TsxVariable* Var;
        bool VarFirst;
        const char* Op;
        const char* Result;
    } cases[] = {{x, true, "+", "+"}, {x, false, "+", "+"},   {x, false, "-", " "},
                 {x, true, "*", "*"}, {str, false, "+", " "}, {str, true, "+", "+"}};
    for (const auto& c : cases) {
        TsxExpression e(&s);
        if (c.VarFirst)
            e.AddDesignator(designatorFor(c.Var));
        else
            e.AddConst(Variant(1));
        e.AddOperator(c.Op);
        if (c.VarFirst)
            e.AddConst(Variant(1));
        else
            e.AddDesignator(designatorFor(c.Var));
        e.Finalize();
        auto target = designatorFor(c.Var);
        // The target is a different designator object from the one in the expression, so the match
        // has to rest on the variable both refer to.
        EXPECT_EQ(e.Optimize(target.get()), c.Result) << c.Var->Name << c.VarFirst << c.Op;
    }
}

TEST(SxExpression, SetMembershipWithRanges) {
    TsxScript s;
    auto set = std::make_unique<TsxSetExpression>();
    // The entries build the set [1, 3..5].
    for (int v : {1, 3}) {
        auto e = std::make_unique<TsxExpression>(&s);
        e->AddConst(Variant(v));
        e->Finalize();
        set->AddEntry(std::move(e));
    }
    // Joins the entry before it to the one after it, so it has to come between 3 and 5.
    set->AddRange();
    auto hi = std::make_unique<TsxExpression>(&s);
    hi->AddConst(Variant(5));
    hi->Finalize();
    set->AddEntry(std::move(hi));
    for (int v : {1, 3, 4, 5})
        EXPECT_TRUE(set->Check(Variant(v))) << v;
    // 2 lies between two entries but outside the range, so it tells a range from a plain span over
    // the whole set.
    for (int v : {0, 2, 6})
        EXPECT_FALSE(set->Check(Variant(v))) << v;
    // The array form holds 1, 3, Null, 5: four elements with a high bound of 3, where the Null at
    // index 2 marks the range.
    Variant arr = set->GetValue();
    EXPECT_EQ(VarArrayHighBound(arr, 1), 3);
    EXPECT_TRUE(VarArrayGet(arr, {2}).IsNull());
    // An empty set contains nothing and raises no error.
    EXPECT_FALSE(TsxSetExpression().Check(Variant(1)));
}

TEST(SxItems, VariablesConvertOnAssignment) {
    TsxVariable i("i", fvtInt, "Integer");
    i.SetValue(Variant("12"));
    EXPECT_EQ(VarType(i.GetValue()), varInteger);
    EXPECT_EQ(i.GetValue().AsInteger(), 12);
    // Conversion comes before storing, so a text that is no number leaves the variable untouched.
    EXPECT_ANY_THROW(i.SetValue(Variant("abc")));
    EXPECT_EQ(i.GetValue().AsInteger(), 12); // the old value stays

    // A float variable keeps a date as a date, but turns an integer into a double.
    TsxVariable f("f", fvtFloat, "Extended");
    f.SetValue(Variant::FromDate(EncodeDate(2024, 1, 2)));
    EXPECT_EQ(VarType(f.GetValue()), varDate);
    f.SetValue(Variant(1));
    EXPECT_EQ(VarType(f.GetValue()), varDouble);

    TsxVariable b("b", fvtBool, "Boolean");
    // A nonzero number becomes True.
    b.SetValue(Variant(5));
    EXPECT_EQ(b.GetValue().AsBoolean(), true);

    TsxVariable c("c", fvtInt, "Integer");
    c.IsReadOnly = true;
    c.SetValue(Variant(3)); // ignored, no error
    // Still Null: the variable was never given a value before it became read-only.
    EXPECT_TRUE(c.GetValue().IsNull());
}

TEST(SxTools, TypeCompatibility) {
    TsxScript s;
    s.AddRTTI();
    // Each row asks whether a Target can take a Source. The direction counts, as the two class
    // checks at the end of the test show.
    const struct {
        TsxVarType Target;
        TsxVarType Source;
        bool Ok;
    } cases[] = {{fvtInt, fvtVariant, true},   {fvtInt, fvtEnum, true},
                 {fvtFloat, fvtInt, true},     {fvtBool, fvtInt, false},
                 {fvtString, fvtChar, true},   {fvtArray, fvtInt, false},
                 {fvtVariant, fvtClass, true}, {fvtConstructor, fvtVariant, false}};
    for (const auto& c : cases)
        EXPECT_EQ(TypesCompatible({c.Target, ""}, {c.Source, ""}, &s), c.Ok) << c.Target << "<-" << c.Source;
    TsxVariable intVar("i", fvtInt, "Integer"), realVar("r", fvtFloat, "Extended"),
        i64("q", fvtInt64, "Int64");
    // A real does not go into an Integer, yet it does go into an Int64; only the opposite
    // direction holds for both examples with realVar here.
    EXPECT_FALSE(AssignCompatible(&intVar, &realVar, &s));
    EXPECT_TRUE(AssignCompatible(&realVar, &intVar, &s));
    EXPECT_TRUE(AssignCompatible(&i64, &realVar, &s));
    // A variable of the base class takes an object of a derived class, but not the other way
    // round.
    EXPECT_TRUE(TypesCompatible({fvtClass, "TStrings"}, {fvtClass, "TStringList"}, &s));
    EXPECT_FALSE(TypesCompatible({fvtClass, "TStringList"}, {fvtClass, "TStrings"}, &s));
}

TEST(SxTools, TokenTextsBecomeValues) {
    EXPECT_EQ(VarType(ParserStringToVariant("$FF")), varInteger);
    EXPECT_EQ(ParserStringToVariant("$FF").AsInteger(), 255);
    // 3000000000 is above 2147483647, the largest 32-bit signed value, so the result is widened.
    EXPECT_EQ(VarType(ParserStringToVariant("3000000000")), varInt64);
    // Hexadecimal literals above 2^31 keep their value.
    EXPECT_EQ(VarType(ParserStringToVariant("$FFFFFFFF")), varInt64);
    // Squeezed into 32 signed bits, this literal would read as -1.
    EXPECT_EQ(ParserStringToVariant("$FFFFFFFF").AsInt64(), 4294967295LL);
    EXPECT_EQ(ParserStringToVariant("$80000000").AsInt64(), 2147483648LL);
    EXPECT_DOUBLE_EQ(ParserStringToVariant("1.25").AsDouble(), 1.25);
    EXPECT_EQ(ParserStringToVariant("'it'").AsString(), "it");
    EXPECT_TRUE(ParserStringToVariant("").IsNull());
    // Text that starts like a number but does not end as one is an error, not a 1.
    EXPECT_THROW(ParserStringToVariant("1x"), EConvertError);
}

TEST(SxTools, MethodHeadingsDescribeParameters) {
    TsxScript s;
    s.AddRTTI();
    // A default belongs only to the name right before it: in "A, B: Integer = 5", B is optional
    // and A is not, while var applies to both.
    auto m = ParseMethodSyntax(
        "macrofunction SUM(Expr: Variant; var A, B: Integer = 5; const C: String = 'x'): Variant", &s);
    EXPECT_EQ(m->Name, "SUM");
    EXPECT_TRUE(m->IsMacro);
    EXPECT_EQ(m->Typ, fvtVariant);
    ASSERT_EQ(m->ParamCount(), 4);
    EXPECT_FALSE(m->Params(1)->IsOptional);
    EXPECT_TRUE(m->Params(1)->IsVarParam);
    EXPECT_TRUE(m->Params(2)->IsOptional);
    EXPECT_EQ(m->Params(2)->DefValue.AsInteger(), 5);
    EXPECT_FALSE(m->Params(3)->IsVarParam);
    EXPECT_EQ(m->Params(3)->DefValue.AsString(), "x");
    // Expr and A have no default, which leaves two required parameters out of four.
    EXPECT_EQ(m->GetNumberOfRequiredParams(), 2);
    auto p = ParseMethodSyntax("procedure Free", &s);
    EXPECT_EQ(p->ParamCount(), 0);
    // The sign is part of the default value.
    auto neg = ParseMethodSyntax("function F(a: Integer = -3): Integer", &s);
    EXPECT_EQ(neg->Params(0)->DefValue.AsInteger(), -3);
}

TEST(SxTools, LanguageRegistryIgnoresCase) {
    EXPECT_EQ(sxGetLanguage("pascalscript"), sxGetLanguage("PascalScript"));
    sxRegisterLanguage("Tiny", "<?xml version=\"1.0\"?><language/>");
    // Registering a name again in other letter case replaces the earlier text and adds no second
    // entry.
    sxRegisterLanguage("TINY", "<?xml version=\"1.0\"?><language text=\"2\"/>");
    EXPECT_EQ(sxGetLanguage("tiny"), "<?xml version=\"1.0\"?><language text=\"2\"/>");
}

TEST(SxTools, BrokenGrammarRaisesInvalidLanguageDefinition) {
    // The program rule refers to a rule that the grammar does not define. Registering accepts
    // this, and the error appears when a script using the language is compiled.
    sxRegisterLanguage("Broken",
                       "<?xml version=\"1.0\"?><language><program><missingrule/></program></language>");
    TsxScript s;
    s.SetSyntaxType("Broken");
    s.SetText("x");
    try {
        s.Compile();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Invalid language definition");
    }
}

} // namespace

namespace {

TEST(SxTools, FormatArgumentsFromVariants) {
    std::vector<TVarRec> args;
    std::vector<std::string> texts;
    VariantToVarRec(VarArrayOf({Variant(7), Variant("txt"), Variant(1.5), Variant(true), Null()}), args,
                    texts);
    ASSERT_EQ(args.size(), 5u);
    EXPECT_EQ(args[0].VType(), TVarRec::vtInteger);
    EXPECT_EQ(args[1].AsText(), "txt");
    EXPECT_EQ(args[4].AsInt(), 0); // Null formats as the integer 0
    EXPECT_EQ(VarRecToVariant(args[1]).AsString(), "txt");
    EXPECT_DOUBLE_EQ(VarRecToVariant(args[2]).AsDouble(), 1.5);
    // A raw pointer has no Variant counterpart and comes back as Null.
    EXPECT_TRUE(VarRecToVariant(TVarRec(static_cast<const void*>(&args))).IsNull());
    ClearVarRec(args, texts);
    EXPECT_TRUE(args.empty());
}

} // namespace

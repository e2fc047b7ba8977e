// Automation on this platform: creating an automation object and running a
// late-bound member both raise an error that says automation is not
// available here; nothing is silently skipped.
#include <gtest/gtest.h>

#include "script/sx_idisp.h"
#include "script/sx_iinterpreter.h"

namespace {

// The first creation fails inside try..except and only sets ok. The second is outside, so its
// error ends the run and reaches the host with the name of the second object.
TEST(Automation, CreatingAnObjectSaysItIsNotAvailable) {
    TsxScript s;
    s.AddRTTI();
    s.SetText("var x: Variant; ok: Boolean;\n"
              "begin\n"
              "  try x := CreateOleObject('Excel.Application'); x.Visible := True except ok := True end;\n"
              "  x := CreateOleObject('Word.Application');\n"
              "end.");
    ASSERT_TRUE(s.Compile()) << s.ErrorMsg();
    try {
        s.Execute();
        FAIL() << "created";
    } catch (const Exception& e) {
        EXPECT_EQ(
            e.Message(),
            "OLE automation is not available on this platform: cannot create the object 'Word.Application'");
    }
    EXPECT_TRUE(s.GetVariables("ok").AsBoolean());
}

TEST(Automation, AMemberCallSaysItIsNotAvailableAndCountsItsArguments) {
    TsxOLEHelper cells("Cells");
    // The two arguments play no part in the message expected below, which names only the member.
    for (int i = 0; i < 2; ++i)
        cells.Add(std::make_unique<TsxParamItem>("", fvtVariant, "", false, false));
    // Reading and assigning the member both raise the error.
    EXPECT_THROW(cells.GetValue(), EOleError);
    try {
        cells.SetValue(Variant(5));
        FAIL() << "assigned";
    } catch (const EOleError& e) {
        EXPECT_EQ(e.Message(), "OLE automation is not available on this platform: cannot call Cells");
    }
    TsxOLEHelper many("Many");
    // One argument more than the limit of 64. The message about the count replaces the one about
    // the platform, so the count is checked first.
    for (int i = 0; i < sxMaxDispatchArgs + 1; ++i)
        many.Add(std::make_unique<TsxParamItem>("", fvtVariant, "", false, false));
    try {
        many.GetValue();
        FAIL() << "called";
    } catch (const EOleError& e) {
        EXPECT_EQ(e.Message(), "Too many arguments for the automation member Many: 65, at most 64");
    }
}

} // namespace

// A dot-matrix ticket from template to the printer's bytes.
#include "report/support/DotMatrixTicket.h"

#include "framework/Streams.h"

using namespace enginetest;

TEST_F(DotMatrixTicket, ThePreparedTicketIsTheCharacterGridWithItsCommands) {
    ASSERT_TRUE(Prepare());
    ASSERT_EQ(Store().Count(), 1);
    EXPECT_EQ(Store().DotMatrixText(), Expected());

    // The same bytes from the saved prepared report in a fresh report.
    TMemoryStream saved;
    Store().SaveToStream(saved);
    saved.SetPosition(0);
    TComponent module(nullptr);
    auto* fresh = new TdudReport(&module);
    auto& loaded = *dynamic_cast<TdudPreviewPages*>(fresh->PreviewPages());
    loaded.LoadFromStream(saved);
    EXPECT_TRUE(fresh->DotMatrixReport);
    EXPECT_EQ(loaded.DotMatrixText(), Expected());
}

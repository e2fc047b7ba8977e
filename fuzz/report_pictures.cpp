// Pictures as a report's picture view reads them from a blob field or a
// file (bitmap, JPEG or PNG by their first bytes, after an optional legacy
// blob header), then stored in the prepared pages' picture cache, read
// back from it and drawn at the view's size. A picture no reader takes
// leaves the view empty with the failure code; nothing else happens.
//
// Input: one byte of view settings, then the picture's bytes.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "framework/Streams.h"
#include "gui/GuiApplication.h"
#include "gui/Images.h"
#include "platform/Exception.h"
#include "report/dudBands.h"
#include "report/dudReport.h"
#include "report/dudViews.h"
#include "report/preview/dudPictureCache.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t settings = in.Byte();
    try {
        platform::EnsureGuiApplication();
        TdudReportPage page(nullptr);
        auto* band = new TdudMasterData(&page); // owned by the page
        band->SetBounds(0, 0, 500, 300);
        auto* picture = new TdudPictureView(band);
        TdudPictureView& view = *picture;
        view.SetBounds(0, 0, 64, 48);
        view.Stretched = settings & 1;
        view.KeepAspectRatio = settings & 2;
        view.Center = settings & 4;
        view.Transparent = settings & 8;
        TStringStream bytes(in.Rest());
        const std::uint32_t result = view.LoadPictureFromStream(bytes, true);
        TGraphic* graphic = view.Picture().Graphic();
        fuzz::Check(result == 0 || !graphic || graphic->Empty(), "a refused picture leaves the view empty");
        if (result != 0 || !graphic || graphic->Empty()) return 0;
        // Pictures of sizes no report page holds are not worth drawing.
        if (graphic->Width() > 4096 || graphic->Height() > 4096) return 0;

        TdudPictureCache cache;
        cache.AddPicture(&view);
        TdudPictureView back(nullptr);
        back.ImageIndex = view.ImageIndex;
        cache.GetPicture(&back);

        TBitmap target;
        target.SetSize(64, 48);
        view.Draw(target.Canvas(), 1, 1, 0, 0);
    } catch (const Exception&) {
    }
    return 0;
}

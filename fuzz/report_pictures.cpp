// Pictures as a report's picture view reads them from a blob field or a
// file (bitmap, JPEG, PNG or icon by their first bytes, after an optional
// legacy blob header) or from the template it is stored in (any picture
// class, the vector picture too), then stored in the prepared pages' picture
// cache, read back from it and drawn at the view's size, at the scales of
// a page, a zoomed preview and a far larger one. A picture no reader takes
// leaves the view empty with the failure code, or raises from the
// template; nothing else happens.
//
// Input: one byte of view settings (bit 4: read as stored in the template),
// then the picture's bytes.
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
#include <span>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t settings = in.Byte();
    try {
        gui::EnsureGuiApplication();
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
        const std::string picture_bytes = in.Rest();
        std::uint32_t result = 0;
        if (settings & 16) {
            const auto* first = reinterpret_cast<const std::uint8_t*>(picture_bytes.data());
            view.ReadExtraProperty(
                "Picture", Variant::FromBytes(std::span<const std::uint8_t>(first, picture_bytes.size())));
        } else {
            TStringStream bytes(picture_bytes);
            result = view.LoadPictureFromStream(bytes, true);
        }
        TGraphic* graphic = view.Picture().Graphic();
        fuzz::Check(result == 0 || !graphic || graphic->Empty(), "a refused picture leaves the view empty");
        if (result != 0 || !graphic || graphic->Empty()) return 0;
        // Raster pictures of sizes no report page holds are not worth
        // copying and drawing; a vector picture is drawn whatever its size.
        if (!dynamic_cast<TMetafile*>(graphic) && (graphic->Width() > 4096 || graphic->Height() > 4096))
            return 0;

        TdudPictureCache cache;
        cache.AddPicture(&view);
        TdudPictureView back(nullptr);
        back.ImageIndex = view.ImageIndex;
        cache.GetPicture(&back);

        TBitmap target;
        target.SetSize(64, 48);
        for (const double scale : {1.0, 1.5, 100000.0})
            view.Draw(target.Canvas(), scale, scale, 0, 0);
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    return 0;
}

// The windowing application object, made once per process on first need.
#include "gui/GuiApplication.h"
#include "gui/Application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QImageReader>

#include <cstdlib>
#include <mutex>
#include <string>

namespace {
// The most a picture read from a file or a field may take in memory, its
// pixels counted at 32 bits each (8192 x 4096): the readers refuse a larger
// one from its header alone, before setting anything aside, as a few
// hundred bytes can claim billions of pixels. Set here so that it does not
// change with the toolkit's version; QT_IMAGEIO_MAXALLOC (megabytes) still
// overrides it for a site that needs larger pictures.
constexpr int kPictureMemoryLimitMiB = 128;

const bool OffscreenAtStart = [] {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    return qpa && std::string(qpa).rfind("offscreen", 0) == 0;
}();
} // namespace

namespace gui {

bool OffscreenChosenAtStart() {
    return OffscreenAtStart;
}

void EnsureGuiApplication() {
    static std::once_flag once;
    std::call_once(once, [] {
        QImageReader::setAllocationLimit(kPictureMemoryLimitMiB);
        if (QCoreApplication::instance()) return;
        // A server has no display; without one Qt would abort at start, so
        // fall back to drawing off screen unless the caller chose a platform.
        // A display named but not answering counts as none.
        if (!std::getenv("QT_QPA_PLATFORM") && !DisplayAvailable()) setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "microterminal";
        static char* argv[] = {name, nullptr};
        // Never destroyed: fonts and images may be used by static objects
        // up to the very end of the process.
        // The widgets' application object serves fonts and images as well.
        new QApplication(argc, argv);
        // The forms are laid out for Tahoma, which Linux does not have; the
        // fallback would be the wider DejaVu Sans, clipping captions sized
        // for it. Liberation Sans comes closest to its widths.
        QFont::insertSubstitutions("Tahoma", {"Liberation Sans", "DejaVu Sans"});
        QFont::insertSubstitutions("MS Sans Serif", {"Liberation Sans", "DejaVu Sans"});
    });
}

} // namespace gui

// The standard dialogs on a server without a display: the platform layer
// turns on off-screen drawing there for fonts and printers, and a dialog must
// then refuse at once instead of waiting for an answer nobody can give.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "gui/Dialogs.h"
#include "gui/GuiApplication.h"

// Runs in a child process started without any display settings, so that
// off-screen drawing is the platform's own choice, not the caller's.
TEST(Dialogs, AServerWithoutADisplayRefusesADialogInsteadOfWaiting) {
    if (std::getenv("MT_HEADLESS_CHILD")) {
        ASSERT_EQ(std::getenv("QT_QPA_PLATFORM"), nullptr);
        gui::EnsureGuiApplication();
        EXPECT_FALSE(gui::OffscreenChosenAtStart());
        std::string value = "1";
        EXPECT_THROW(gui::InputQuery("Mesa", "Número", value), EDialogUnavailable);
        EXPECT_EQ(value, "1");
        return;
    }
    EXPECT_TRUE(gui::OffscreenChosenAtStart()) << "the tests draw off screen on purpose";
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = 0;
    const std::string command =
        std::string("env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY MT_HEADLESS_CHILD=1 timeout 60 '") +
        self +
        "' --gtest_filter=Dialogs.AServerWithoutADisplayRefusesADialogInsteadOfWaiting >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << "the child failed or waited for the dialog";
}

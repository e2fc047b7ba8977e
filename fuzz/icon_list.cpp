// The stored form of an icon list (the tray icon's animation frames): a
// count, then per entry a length and that many bytes of an icon file. Any
// stream is read into the list or refused with a read or graphic error;
// what was read is stored again and reads back to as many entries.
//
// Input: the stream.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "app/IconList.h"
#include "framework/Streams.h"
#include "gui/GuiApplication.h"
#include "platform/Exception.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    gui::EnsureGuiApplication();
    TIconList list;
    int changes = 0;
    list.OnChange = [&](TObject*) { ++changes; };
    try {
        TStringStream stream(in.Rest());
        list.LoadFromStream(stream);
    } catch (const Exception&) {
        return 0;
    }
    fuzz::Check(changes <= 1, "a list read whole changes once");
    TStringStream saved;
    list.SaveToStream(saved);
    saved.SetPosition(0);
    TIconList back;
    try {
        back.LoadFromStream(saved);
    } catch (const Exception&) {
        fuzz::Check(false, "a stored list reads back");
    }
    fuzz::Check(back.Count() == list.Count(), "a stored list reads back whole");
    return 0;
}

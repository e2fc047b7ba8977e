// Weight replies of every scale model as its driver reads them from the
// terminal's serial port, with the model's own reply positions or ones set
// by the input: interpreted as the terminal connection hands them over, and
// read through the model's own read (its read loop, its agreeing readings)
// from a device that answers every read with the reply. A reply gives a
// weight or one of the failure codes, never an exception (the connection
// would lose the terminal's link over it), an infinite weight or one no
// scale can give (a million kilograms and more). (Which negative readings
// become the negative-weight code is the drivers' own rule and not checked
// here.) Whether the model reads a reply as a frame of its own never
// raises, and a key's few characters never are one.
//
// Input: the model, two position bytes (0: the model's own), then the reply.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "terminals/devices/RUDuBAL.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

namespace {

constexpr unsigned ModelCount = balSiciliano + 1; // balNenhum and the 36 models

void CheckWeight(double weight) {
    fuzz::Check(std::isfinite(weight), "a weight is finite");
    fuzz::Check(std::fabs(weight) < 1e6, "a weight is one a scale can give");
}

// Any exception out of a reading is a finding: every reply has an answer.
template <typename Fn> void NeverRaises(const char* what, Fn&& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s raised: %s\n", what, e.what());
        fuzz::Check(false, "a reading never raises");
    } catch (...) {
        std::fprintf(stderr, "%s raised\n", what);
        fuzz::Check(false, "a reading never raises");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const auto model = static_cast<TRUDuBALModelo>(in.Pick(ModelCount));
    const int from = in.Byte() % 32, to = in.Byte() % 32;
    const std::string reply = in.Rest();
    TRUDuBAL scale;
    scale.SetModelo(model);
    if (from || to) {
        scale.SetPosIni(from);
        scale.SetPosFim(to);
    }
    NeverRaises("InterpretarRepostaPeso", [&] { CheckWeight(scale.InterpretarRepostaPeso(reply)); });
    NeverRaises("QuadroProprio", [&] {
        const bool proprio = scale.QuadroProprio(reply);
        // A key (one or two characters of a keypad, framed by STX and ETX
        // or not) is no model's frame with the model's own reply positions:
        // it would be read as the weight a terminal awaits. Keypads send
        // 7-bit characters; a byte with its high bit set comes from a scale
        // (Saturno sends its digits so).
        std::string teclas = reply;
        if (!teclas.empty() && teclas.front() == '\x02') teclas.erase(0, 1);
        if (!teclas.empty() && teclas.back() == '\x03') teclas.pop_back();
        const bool teclado = std::none_of(teclas.begin(), teclas.end(),
                                          [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
        if (!from && !to && teclas.size() <= 2 && teclado) fuzz::Check(!proprio, "a key is no scale's frame");
    });

    // An empty reply would only make a read wait for its time-out.
    if (reply.empty()) return 0;
    scale.SetPorta("DLL");
    scale.Device().SetHookLeString([&](int, int, std::string& r) { r = reply; });
    NeverRaises("LeSerial", [&] {
        scale.BAL().LeSerial(1);
        CheckWeight(scale.UltimoPesoLido());
    });
    return 0;
}

// Weight replies of every scale model as its driver reads them from the
// terminal's serial port, with the model's own reply positions or ones set
// by the input. A reply gives a weight or one of the failure codes, or its
// driver refuses it with an error; never an infinite weight or one no
// scale can give (a million kilograms and more). (Which negative readings
// become the negative-weight code is the drivers' own rule and not
// checked here.)
//
// Input: the model, two position bytes (0: the model's own), then the reply.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "platform/Exception.h"
#include "terminals/devices/RUDuBAL.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

constexpr unsigned ModelCount = balSiciliano + 1; // balNenhum and the 36 models

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const auto model = static_cast<TRUDuBALModelo>(in.Pick(ModelCount));
    const int from = in.Byte() % 32, to = in.Byte() % 32;
    const std::string reply = in.Rest();
    TRUDuBAL scale;
    double weight;
    try {
        scale.SetModelo(model);
        if (from || to) {
            scale.SetPosIni(from);
            scale.SetPosFim(to);
        }
        weight = scale.InterpretarRepostaPeso(reply);
    } catch (const Exception&) {
        return 0;
    }
    fuzz::Check(std::isfinite(weight), "a weight is finite");
    fuzz::Check(std::fabs(weight) < 1e6, "a weight is one a scale can give");
    return 0;
}

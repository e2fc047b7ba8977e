// Reply frames of simulated scales.
#include "simulator/ScaleFrames.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace termsim {

namespace {

// Turns a model name, a state and a weight into the bytes a scale sends back. ScaleReplyFrame
// picks the frame layout by model, and within it either a marker for the state or the weight
// through Digits. Names are lowered before they are compared, so "Toledo" and "toledo" are the
// same model.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Rounds to a whole number and pads with zeros; a negative value becomes 0. The width is a
// minimum, not a limit: 1500 at width 6 gives "001500", while 100000 at width 5 keeps its six
// digits.
std::string Digits(double value, int width) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*lld", width,
                  static_cast<long long>(std::llround(std::max(value, 0.0))));
    return buf;
}

const std::string STX = "\x02", ETX = "\x03";

} // namespace

bool ParseScaleState(const std::string& name, ScaleState& out) {
    const std::string n = Lower(name);
    if (n == "weight")
        out = ScaleState::Weight;
    else if (n == "unstable")
        out = ScaleState::Unstable;
    else if (n == "overload")
        out = ScaleState::Overload;
    else if (n == "silent")
        out = ScaleState::Silent;
    else
        return false;
    return true;
}

const std::vector<std::string>& ScaleModels() {
    static const std::vector<std::string> models = {"toledo", "filizola", "generica", "digitron", "magellan"};
    return models;
}

bool IsScaleModel(const std::string& name) {
    const auto& m = ScaleModels();
    return std::find(m.begin(), m.end(), Lower(name)) != m.end();
}

std::string ScaleReplyFrame(const std::string& model, ScaleState state, double kg) {
    if (state == ScaleState::Silent) return {};
    const std::string m = Lower(model);
    const double grams = kg * 1000;
    if (m == "toledo" || m == "magellan") {
        const std::string body = state == ScaleState::Unstable   ? "IIIII"
                                 : state == ScaleState::Overload ? "SSSSS"
                                                                 : Digits(grams, 6);
        return STX + body + ETX;
    }
    if (m == "filizola" || m == "digitron") {
        // The same 1.5 kg gives "00150" for digitron, in hundredths, and "01500" for filizola, in
        // grams.
        const std::string body = state == ScaleState::Unstable   ? "IIIII"
                                 : state == ScaleState::Overload ? "SSSSS"
                                 : m == "digitron"               ? Digits(kg * 100, 5)
                                                                 : Digits(grams, 5);
        return STX + body + ETX;
    }
    if (m == "generica") {
        const std::string body = state == ScaleState::Unstable   ? "IIIII"
                                 : state == ScaleState::Overload ? "SSSSS"
                                                                 : Digits(grams, 5);
        return body + ETX;
    }
    // To a caller an unknown model looks like a silent scale: both give an empty string.
    return {};
}

} // namespace termsim

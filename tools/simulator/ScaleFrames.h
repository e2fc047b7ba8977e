// Reply frames of simulated scales: what a scale of a given model sends
// for a weight, an unstable reading or an overload.
#pragma once

#include <string>
#include <vector>

namespace termsim {

enum class ScaleState { Weight, Unstable, Overload, Silent };

// "weight", "unstable", "overload", "silent" (any case); false when unknown.
bool ParseScaleState(const std::string& name, ScaleState& out);

// The models the simulators know: "toledo" (STX, six digits of grams,
// ETX; "IIIII"/"SSSSS" markers), "filizola" (STX, five digits, ETX),
// "generica" (five digits, ETX), "digitron" (STX, five digits of
// hundredths, ETX), "magellan" (STX, six digits, ETX).
const std::vector<std::string>& ScaleModels();
bool IsScaleModel(const std::string& name);

// The frame; empty for Silent (and for an unknown model).
std::string ScaleReplyFrame(const std::string& model, ScaleState state, double kg);

} // namespace termsim

// Command-line scale simulator: a scale on a pty that a serial port (or the
// program, with the pty's path as its port) can weigh with.
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "simulator/PtyScale.h"

namespace {

// Runs one simulated scale until standard input ends or says quit. The options give the starting
// model, state and weight, and the port path is printed once the pty is open. From then on
// PtyScale answers requests on its own thread, while main reads lines and passes each new state to
// Set.
void Usage() {
    std::cerr << "usage: scale-sim [--model toledo|filizola|generica|digitron|magellan]\n"
                 "                 [--state weight|unstable|overload|silent] [--weight KG]\n"
                 "Prints the serial port to open, then answers every request with the\n"
                 "model's frame. Lines on standard input change the answer:\n"
                 "  weight KG | unstable | overload | silent | quit\n";
}

} // namespace

int main(int argc, char** argv) {
    std::string model = "toledo";
    termsim::ScaleState state = termsim::ScaleState::Weight;
    double kg = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool hasNext = i + 1 < argc;
        if (a == "--model" && hasNext && termsim::IsScaleModel(argv[i + 1]))
            model = argv[++i];
        else if (a == "--state" && hasNext && termsim::ParseScaleState(argv[i + 1], state))
            ++i;
        else if (a == "--weight" && hasNext)
            kg = std::atof(argv[++i]);
        else {
            Usage();
            // Only --help ends with 0; an unknown option, a missing value or a bad model or state
            // ends with 2.
            return a == "--help" ? 0 : 2;
        }
    }
    termsim::PtyScale scale(model, state, kg);
    if (!scale.Ok()) {
        std::cerr << "cannot open a pty\n";
        return 1;
    }
    // endl flushes, so a program reading this through a pipe gets the path at once.
    std::cout << scale.Port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string verb;
        // Stays 0 when the line has no number, so "unstable" passes a weight of 0 that its frame
        // does not use.
        double value = 0;
        in >> verb >> value;
        if (verb == "quit") break;
        termsim::ScaleState s{};
        if (!termsim::ParseScaleState(verb, s)) {
            std::cerr << "unknown command \"" << verb << "\"\n";
            continue;
        }
        scale.Set(s, value);
        std::cout << "requests so far: " << scale.Requests() << std::endl;
    }
    return 0;
}

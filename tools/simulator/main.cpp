// Command-line micro-terminal simulator: interactive at a shell, or running
// a script of keys and expected screens.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "simulator/TerminalSimulator.h"

namespace {

// Goes to stderr, so standard output carries only screens and connection messages. The callers
// pick the exit code: 0 for --help, 2 for bad arguments.
void Usage() {
    std::cerr
        << "usage: terminal-sim [--host H] [--port P] [--local ADDR] [--model vt100|stxetx|pmtg|sb100]\n"
           "                    [--rows N] [--cols N] [--weight TEXT] [--script FILE]\n"
           "                    [--scale toledo|filizola|generica|digitron|magellan]\n"
           "                    [--scale-state weight|unstable|overload|silent] [--scale-weight KG]\n"
           "Interactive: each line typed is sent as keys followed by Enter (CR);\n"
           "\\e is Escape, \\b Backspace, \\xNN any byte. Lines starting with ':' are\n"
           "commands: :screen, :raw TEXT (keys without Enter), :scale STATE [KG], :quit.\n"
           "The scale behind the serial port answers with its model's frame\n"
           "(--weight TEXT gives the exact bytes instead).\n";
}

void ShowScreen(const termsim::TerminalSimulator& sim) {
    const int cols = sim.GetOptions().cols;
    std::cout << '+' << std::string(static_cast<size_t>(cols), '-') << "+\n";
    // Short lines are padded so the right border lines up: with 20 columns, "HELLO" gets 15
    // blanks. The min keeps the unsigned subtraction from wrapping when a line is longer than
    // cols.
    for (const auto& l : sim.Screen())
        std::cout << '|' << l
                  << std::string(static_cast<size_t>(cols) -
                                     std::min<size_t>(l.size(), static_cast<size_t>(cols)),
                                 ' ')
                  << "|\n";
    std::cout << '+' << std::string(static_cast<size_t>(cols), '-') << "+\n";
}

} // namespace

// Exit codes: 0 for success, 1 when the connection or a script step fails, 2 for bad arguments or
// an unreadable script. An interactive session returns 0 however it ends.
int main(int argc, char** argv) {
    termsim::Options opt;
    std::string script;
    // Set by any of the three --scale options; without them or --weight the reply stays empty and
    // the scale silent.
    bool scaleGiven = false;
    termsim::ScaleState scaleState = termsim::ScaleState::Weight;
    double scaleKg = 1;
    for (int i = 1; i < argc; ++i) {
        // Captures i by reference, so taking a value also moves the loop past it: for "--port
        // 7000" at i = 1 it returns argv[2] and leaves i at 2. It exits directly because a return
        // here would only leave the lambda.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        const std::string a = argv[i];
        if (a == "--host")
            opt.host = next();
        else if (a == "--local")
            opt.localAddress = next();
        else if (a == "--port")
            opt.port = std::atoi(next().c_str());
        else if (a == "--model") {
            if (!termsim::ParseProtocol(next(), opt.protocol)) {
                Usage();
                return 2;
            }
        } else if (a == "--rows")
            opt.rows = std::atoi(next().c_str());
        else if (a == "--cols")
            opt.cols = std::atoi(next().c_str());
        else if (a == "--weight")
            opt.weightReply = termsim::Unescape(next());
        else if (a == "--scale") {
            opt.scaleModel = next();
            if (!termsim::IsScaleModel(opt.scaleModel)) {
                Usage();
                return 2;
            }
            scaleGiven = true;
        } else if (a == "--scale-state") {
            if (!termsim::ParseScaleState(next(), scaleState)) {
                Usage();
                return 2;
            }
            scaleGiven = true;
        } else if (a == "--scale-weight") {
            scaleKg = std::atof(next().c_str());
            scaleGiven = true;
        } else if (a == "--script")
            script = next();
        else {
            Usage();
            return a == "--help" ? 0 : 2;
        }
    }
    // Built after the loop so that the scale options may come in any order. A non-empty --weight
    // wins over them.
    if (scaleGiven && opt.weightReply.empty())
        opt.weightReply = termsim::ScaleReplyFrame(opt.scaleModel, scaleState, scaleKg);
    termsim::TerminalSimulator sim(opt);
    if (!sim.Connect(3000)) {
        std::cerr << "cannot connect to " << opt.host << ":" << opt.port << "\n";
        return 1;
    }
    // Script mode never reads standard input, and it shows the final screen even when a step
    // failed.
    if (!script.empty()) {
        std::ifstream in(script);
        if (!in) {
            std::cerr << "cannot read " << script << "\n";
            return 2;
        }
        const bool ok = sim.RunScript(in, std::cerr);
        ShowScreen(sim);
        return ok ? 0 : 1;
    }
    std::cout << "connected (" << termsim::ProtocolName(opt.protocol) << ")\n";
    std::string line;
    // Command count when the screen was last shown. Commands that arrive while the user is typing
    // also exceed it and end the next wait at once.
    size_t seen = 0;
    while (std::getline(std::cin, line)) {
        if (line == ":quit") break;
        if (line == ":screen") {
            ShowScreen(sim);
            continue;
        }
        // The prefix is 7 characters with its blank, so a bare ":scale" is sent as keys. Without a
        // weight kg stays 0, unlike the 1 kg default at startup.
        if (line.rfind(":scale ", 0) == 0) {
            std::istringstream args(line.substr(7));
            std::string state;
            double kg = 0;
            args >> state >> kg;
            termsim::ScaleState st{};
            if (termsim::ParseScaleState(state, st))
                sim.SetScale(st, kg);
            else
                std::cerr << "unknown scale state \"" << state << "\"\n";
            continue;
        }
        // Despite its name, :raw goes through SendKeys and keeps the model's key framing; only the
        // CR is left out.
        if (line.rfind(":raw ", 0) == 0)
            sim.SendKeys(termsim::Unescape(line.substr(5)));
        else if (!sim.SendKeys(termsim::Unescape(line) + "\r"))
            break;
        // A timeout is not an error: the screen is shown anyway. The pause after it lets further
        // commands of the same update arrive before seen is taken and the screen printed.
        sim.WaitUntil([&] { return sim.CommandCount() > seen; }, 1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        seen = sim.CommandCount();
        ShowScreen(sim);
        // Checked after the screen is shown, so the last output before the close is still visible.
        if (sim.ClosedByPeer()) {
            std::cout << "connection closed by the server\n";
            break;
        }
    }
    return 0;
}

// A simulated micro terminal: connects to the terminal server, speaks one of
// the four protocols, keeps a display model up to date, acknowledges
// commands like the real model would and answers scale requests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "simulator/ScaleFrames.h"

namespace termsim {

enum class Protocol { VT100, StxEtx, PMTG, SB100 };

// "vt100", "stxetx", "pmtg", "sb100" (any case); false when unknown.
bool ParseProtocol(const std::string& name, Protocol& out);
const char* ProtocolName(Protocol p);

struct Options {
    std::string host = "127.0.0.1";
    int port = 6550;
    // Local address to connect from (empty: any). Loopback offers all of
    // 127.0.0.0/8, so many terminals on one machine can each have their own
    // IP, which is how the server tells terminals apart.
    std::string localAddress;
    Protocol protocol = Protocol::PMTG;
    int rows = 2;
    int cols = 20;
    // What the scale on the terminal's serial port answers to any request;
    // empty: the scale stays silent.
    std::string weightReply;
    // The model of that scale, for SetScale and the "scale" script step
    // (see ScaleFrames.h).
    std::string scaleModel = "toledo";
    // Delay before each acknowledgement (PMTG and SB100).
    int ackDelayMs = 0;
    // Whether commands are acknowledged at all (false: a terminal that has
    // hung but keeps its connection).
    bool answerCommands = true;
    // Whether on-line checks are answered.
    bool answerOnline = true;
};

// The terminal's character display. Rows and columns count from 0; text
// past the end of a line is dropped, as on the real display.
class Display {
public:
    Display(int rows, int cols);
    void Clear();
    void ClearLine(int row);
    void ClearToEndOfLine();
    void ClearToEnd();
    void SetCursor(int row, int col);
    void MoveCursor(int drow, int dcol);
    void Write(const std::string& text);
    void BackSpace();
    int Row() const { return FRow; }
    int Col() const { return FCol; }
    int Rows() const { return static_cast<int>(FLines.size()); }
    // A line with its trailing blanks removed.
    std::string Line(int row) const;

private:
    std::vector<std::string> FLines;
    int FCols;
    int FRow = 0;
    int FCol = 0;
};

// One simulated terminal. Construct, Connect, then SendKeys and read the
// display; every received command is applied to the display by a reader
// thread, which also sends the acknowledgements. All methods may be called
// from any thread. The destructor disconnects.
class TerminalSimulator {
public:
    explicit TerminalSimulator(Options options);
    ~TerminalSimulator();
    TerminalSimulator(const TerminalSimulator&) = delete;
    TerminalSimulator& operator=(const TerminalSimulator&) = delete;

    // Connects within timeoutMs and starts reading; false on failure.
    bool Connect(int timeoutMs = 2000);
    // Closes the connection at once (a terminal switched off).
    void Disconnect();
    // From now on nothing is answered, the link staying open (a terminal
    // whose power was cut while its link is not yet known to be gone).
    void SetSilent(bool silent) { FSilent = silent; }
    bool Connected() const { return FConnected.load(); }
    // True once the server closed the connection.
    bool ClosedByPeer() const { return FClosedByPeer.load(); }

    // Sends key presses as this model does (PMTG: one key frame).
    bool SendKeys(const std::string& keys);
    // Sends raw bytes, unframed.
    bool SendRaw(const std::string& bytes);
    // What the scale on the serial port answers from now on (empty: it
    // stays silent). Safe while the reader runs.
    void SetWeightReply(const std::string& reply);
    // The same with the scale model's frame for a state and weight.
    void SetScale(ScaleState state, double kg);

    std::string Line(int row) const;
    std::vector<std::string> Screen() const;
    // Waits until pred() holds, checking after every received command.
    bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) const;
    bool WaitForLine(int row, const std::string& text, int timeoutMs) const;

    // What the terminal received: every command as a separate item.
    std::vector<std::string> Commands() const;
    size_t CommandCount() const;
    // How many times a command of each kind arrived.
    int WelcomeCount() const { return FWelcome.load(); }
    int OnlineChecks() const { return FOnlineChecks.load(); }
    int ScaleRequests() const { return FScaleRequests.load(); }
    int Beeps() const { return FBeeps.load(); }
    // Acknowledgements sent so far, and the largest number of host frames
    // that arrived while an acknowledgement was still owed (PMTG: the host
    // must wait for each answer, so this stays 1).
    int AcksSent() const { return FAcks.load(); }
    int MaxUnansweredFrames() const { return FMaxUnanswered.load(); }

    // Steady-clock time (microseconds) when the last command arrived.
    int64_t LastCommandMicros() const { return FLastCommandMicros.load(); }

    const Options& GetOptions() const { return FOptions; }

    // Runs a script: one step per line, '#' starts a comment.
    //   keys TEXT      send TEXT as keys (\r \e \b \xNN escapes)
    //   enter          send CR
    //   expect N TEXT  wait up to 3 s until display line N (1-based) is TEXT
    //   wait MS        sleep
    //   scale STATE [KG]  the scale answers weight KG, unstable, overload
    //                  or stays silent
    // Returns false at the first failed expectation, with a note in `log`.
    bool RunScript(std::istream& script, std::ostream& log);

private:
    void ReaderLoop();
    void Consume(std::string& buffer);
    void ApplyVT100(std::string& buffer);
    void ApplyStxEtx(std::string& buffer);
    void ApplyPMTG(std::string& buffer);
    void Ack(const std::string& bytes);
    void AnswerScale(uint8_t port, const std::string& request);
    void Record(const std::string& command);
    bool SendAll(const std::string& bytes);

    Options FOptions;
    int FSocket = -1;
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FClosedByPeer{false};
    std::atomic<bool> FStop{false};
    std::thread FReader;
    std::mutex FSendLock;
    std::mutex FScaleLock;
    std::string FWeightReply;

    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    Display FDisplay;
    std::vector<std::string> FCommands;
    bool FPrintMode = false; // VT100: between ESC[5i and ESC[4i
    std::string FPrinted;
    uint8_t FSelectedPort = 1;

    std::atomic<int64_t> FLastCommandMicros{0};
    std::atomic<bool> FSilent{false};
    std::atomic<int> FWelcome{0}, FOnlineChecks{0}, FScaleRequests{0}, FBeeps{0}, FAcks{0}, FMaxUnanswered{0};
};

// Turns the escapes \r \n \e \b \t \\ and \xNN of script and shell input
// into bytes.
std::string Unescape(const std::string& text);

} // namespace termsim

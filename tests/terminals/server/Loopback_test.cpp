// The terminal component serving simulated terminals over loopback TCP:
// connection, keys, screens, answers, keep-alive, shutdown and failures,
// where a socket, a thread or the real clock is part of what is tested (the
// rules of a terminal's links are cases of Conexao_test.cpp).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "platform/ScopeExit.h"
#include "platform/Socket.h"
#include "simulator/TerminalSimulator.h"
#include "support/TestSupport.h"
#include "terminals/components/RUDuThreadTimer.h"
#include "terminals/devices/RUDuBAL.h"
#include "terminals/server/RUDuMTer.h"
#include "terminals/server/RUDuMTerConexao.h"
#include "terminals/server/RUDuMTerPMTG.h"
#include "terminals/server/RUDuSocket.h"
#include "terminals/server/support/Bancada.h"

namespace {

using termsim::Protocol;
using termsim::TerminalSimulator;

// How long a wait for something that must happen may take before the test
// gives up: it only ends a hang, and a loaded machine may need seconds.
constexpr int kLimitMs = 30000;

bool Pump(const std::function<bool()>& done, int ms) {
    return platform::Dispatcher::Instance().RunUntil(done, ms);
}

void PumpFor(int ms) {
    Pump([] { return false; }, ms);
}

// A scale whose replies are plain decimal numbers.
// The generic driver reading the first 20 characters: a reply with a
// decimal mark is that many kilograms.
class DecimalScale : public TRUDuBAL {
public:
    DecimalScale() {
        SetPosIni(1);
        SetPosFim(20);
    }
};

struct Disconnect {
    std::string ip;
    int erro;
    std::string desc;
};

// One terminal server on loopback with a record of its events.
class Server {
public:
    explicit Server(TRUDuMTerModelo modelo, int timeOut = 1000) : port(reserved.Number()) {
        mter.SetModelo(modelo);
        mter.SetIP("127.0.0.1");
        mter.SetPort(std::to_string(port));
        mter.SetTimeOut(timeOut);
        mter.SetWaitInterval(20);
        mter.OnConecta = [this](TObject*, const std::string& ip) { connected.push_back(ip); };
        mter.OnDesconecta = [this](TObject*, const std::string& ip, int erro, const std::string& desc) {
            disconnected.push_back({ip, erro, desc});
        };
        mter.OnRecebeDados = [this](TObject*, const std::string& ip, const std::string& r,
                                    TRUDuMTerEchoMode&) {
            keys[ip] += r;
            ++keyEvents;
            if (!platform::Dispatcher::Instance().IsMainThread()) offMainThread = true;
        };
        mter.OnRecebePeso = [this](TObject*, const std::string& ip, double p) { weights[ip].push_back(p); };
        mter.OnRecebeOnLine = [this](TObject*, const std::string& ip, bool c, const std::string& r) {
            online.push_back({ip, c ? 1 : 0, r});
        };
        mter.OnGravarLog = [this](TObject*, const std::string& line, bool& tratado) {
            log.push_back(line);
            tratado = true;
        };
        mter.Ativar();
    }

    std::unique_ptr<TerminalSimulator> Terminal(const std::string& local, Protocol p,
                                                const std::function<void(termsim::Options&)>& tune = {}) {
        termsim::Options o;
        o.port = port;
        o.localAddress = local;
        o.protocol = p;
        if (tune) tune(o);
        auto sim = std::make_unique<TerminalSimulator>(o);
        EXPECT_TRUE(sim->Connect(2000)) << local;
        EXPECT_TRUE(Pump([&] { return mter.Conexoes()->GetConexao(local) != nullptr; }, kLimitMs)) << local;
        return sim;
    }

    // The terminal at aIP speaks as its model's do (a terminal of a model
    // without a welcome keys once), and the test waits until its link is
    // its terminal's: what is sent to its address goes out from then on.
    // The key is forgotten.
    void Fala(const std::string& aIP, TerminalSimulator& sim, Protocol p) {
        if (p != Protocol::PMTG) sim.SendKeys("1");
        EXPECT_TRUE(Pump(
            [&] {
                const TRUDuMTerConexao* c = mter.Conexoes()->GetConexao(aIP);
                return c && c->Identificada() && (p == Protocol::PMTG || keyEvents > 0);
            },
            kLimitMs))
            << aIP;
        keys.clear();
        keyEvents = 0;
    }

    bool Logged(const std::string& part) const {
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    testsupport::ReservedPort reserved;
    int port;
    std::vector<std::string> connected;
    std::vector<Disconnect> disconnected;
    std::map<std::string, std::string> keys;
    std::map<std::string, std::vector<double>> weights;
    std::vector<Disconnect> online;
    std::vector<std::string> log;
    int keyEvents = 0;
    bool offMainThread = false;
    // Last, so that it goes first: its last reports still reach the records.
    TRUDuMTer mter;
};

const std::string A = "127.0.3.1", B = "127.0.3.2";

// The application hears of a terminal once it answers the welcome: a client
// that connects and says nothing is no terminal.
TEST(Loopback, ConnectingTerminalGetsTheWelcomeFrame) {
    Server srv(mtrPMTG);
    auto sim = srv.Terminal(A, Protocol::PMTG);
    ASSERT_TRUE(Pump([&] { return sim->WelcomeCount() == 1; }, kLimitMs));
    EXPECT_TRUE(srv.Logged("Terminal: 127.0.3.1 - Conectou"));
    EXPECT_TRUE(Pump([&] { return !srv.connected.empty(); }, kLimitMs));
    EXPECT_EQ(srv.connected, std::vector<std::string>{A});
}

TEST(Loopback, KeysArriveOnTheMainThreadKeyedByIPAndAreEchoed) {
    Server srv(mtrPMTG);
    auto a = srv.Terminal(A, Protocol::PMTG);
    auto b = srv.Terminal(B, Protocol::PMTG);
    a->SendKeys("1");
    b->SendKeys("9");
    ASSERT_TRUE(Pump([&] { return srv.keys[A] == "1" && srv.keys[B] == "9"; }, kLimitMs));
    EXPECT_FALSE(srv.offMainThread);
    EXPECT_TRUE(Pump([&] { return a->Line(0) == "1" && b->Line(0) == "9"; }, kLimitMs));
}

// The screen every dialog draws: clear, then one text per line (once the
// terminal has spoken: what is sent to its address waits for that).
TEST(Loopback, ScreensDrawnThroughEachProtocolShowOnTheTerminal) {
    const std::pair<TRUDuMTerModelo, Protocol> models[] = {
        {mtrVT100, Protocol::VT100},
        {mtrStxEtx, Protocol::StxEtx},
        {mtrPMTG, Protocol::PMTG},
        {mtrSB100, Protocol::SB100},
    };
    for (auto [modelo, protocol] : models) {
        Server srv(modelo);
        auto sim = srv.Terminal(A, protocol);
        srv.Fala(A, *sim, protocol);
        srv.mter.EnviarTexto(A, "lixo");
        srv.mter.LimparDisplay(A);
        srv.mter.PosicionarCursor(A, 1, 1);
        srv.mter.EnviarTexto(A, "MESA   : ");
        srv.mter.PosicionarCursor(A, 2, 1);
        srv.mter.EnviarTexto(A, "ITEM 12");
        EXPECT_TRUE(Pump([&] { return sim->Line(0) == "MESA   :" && sim->Line(1) == "ITEM 12"; }, kLimitMs))
            << termsim::ProtocolName(protocol) << ": \"" << sim->Line(0) << "\" / \"" << sim->Line(1) << "\"";
    }
}

TEST(Loopback, CommandsWithoutTimeOutGoOutInOrder) {
    Server srv(mtrVT100);
    auto sim = srv.Terminal(A, Protocol::VT100);
    srv.Fala(A, *sim, Protocol::VT100); // its key is echoed first
    srv.mter.EnviarTexto(A, "a");
    srv.mter.EnviarTexto(A, "b");
    srv.mter.EnviarTexto(A, "c");
    ASSERT_TRUE(Pump([&] { return sim->Line(0) == "1abc"; }, kLimitMs)) << sim->Line(0);
    EXPECT_EQ(srv.mter.CmdEnviado(), "c"); // the last bytes written
}

TEST(Loopback, KeysArrivingWithinTheSettleWaitAreOneReply) {
    Server srv(mtrVT100);
    // A wide wait: on a loaded machine the second key may leave well after 30 ms.
    srv.mter.SetWaitInterval(500);
    auto sim = srv.Terminal(A, Protocol::VT100);
    sim->SendKeys("1");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    sim->SendKeys("2");
    ASSERT_TRUE(Pump([&] { return srv.keyEvents > 0; }, kLimitMs));
    Pump([] { return false; }, 200);
    EXPECT_EQ(srv.keyEvents, 1);
    EXPECT_EQ(srv.keys[A], "12");
}

TEST(Loopback, PmtgSendsEachFrameOnlyAfterTheAnswerToThePreviousOne) {
    Server srv(mtrPMTG);
    auto sim = srv.Terminal(A, Protocol::PMTG, [](termsim::Options& o) { o.ackDelayMs = 15; });
    ASSERT_TRUE(Pump([&] { return sim->AcksSent() >= 1; }, kLimitMs)); // the welcome
    for (int i = 0; i < 8; ++i)
        srv.mter.EnviarTexto(A, std::string(1, static_cast<char>('a' + i)));
    ASSERT_TRUE(Pump([&] { return sim->Line(0) == "abcdefgh"; }, kLimitMs)) << sim->Line(0);
    EXPECT_EQ(sim->MaxUnansweredFrames(), 1);
}

TEST(Loopback, SilentPmtgTerminalHoldsTheQueueForTheTimeOutOnly) {
    Server srv(mtrPMTG, 300);
    auto sim = srv.Terminal(A, Protocol::PMTG);
    // A terminal that answered its welcome falls silent (a link that never
    // spoke is closed once its welcome times out): the first text awaits
    // its answer, the second follows after 300 ms.
    ASSERT_TRUE(Pump([&] { return sim->AcksSent() >= 1; }, kLimitMs));
    sim->SetSilent(true);
    srv.mter.EnviarTexto(A, "x");
    srv.mter.EnviarTexto(A, "y");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Pump([&] { return sim->CommandCount() == 3; }, kLimitMs));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    sim->Disconnect();
}

TEST(Loopback, WeightRequestThroughTheTerminalReachesOnRecebePeso) {
    for (Protocol p : {Protocol::PMTG, Protocol::VT100, Protocol::SB100}) {
        const TRUDuMTerModelo m = p == Protocol::PMTG ? mtrPMTG : p == Protocol::VT100 ? mtrVT100 : mtrSB100;
        Server srv(m);
        DecimalScale bal;
        srv.mter.SetBalanca(&bal);
        auto sim = srv.Terminal(A, p, [](termsim::Options& o) { o.weightReply = "2.345"; });
        srv.Fala(A, *sim, p);
        srv.mter.SolicitarPeso(A, 1);
        ASSERT_TRUE(Pump([&] { return !srv.weights[A].empty(); }, kLimitMs)) << termsim::ProtocolName(p);
        EXPECT_DOUBLE_EQ(srv.weights[A][0], 2.345) << termsim::ProtocolName(p);
        EXPECT_EQ(sim->ScaleRequests(), 1);
        EXPECT_TRUE(srv.keys.empty());
    }
}

TEST(Loopback, WeightRequestWithoutAnswerReportsMinusNineAfterTheTimeOut) {
    Server srv(mtrPMTG, 300);
    DecimalScale bal;
    srv.mter.SetBalanca(&bal);
    auto sim = srv.Terminal(A, Protocol::PMTG); // scale stays silent
    PumpFor(100);
    srv.mter.SolicitarPeso(A, 1);
    ASSERT_TRUE(Pump([&] { return !srv.weights[A].empty(); }, kLimitMs));
    EXPECT_EQ(srv.weights[A], std::vector<double>{-9});
}

// A PMTG frame as a terminal sends it.
std::string PmtgFrame(uint16_t code, const std::string& data) {
    std::string f;
    f += static_cast<char>(code & 0xFF);
    f += static_cast<char>(code >> 8);
    f += static_cast<char>(data.size() & 0xFF);
    f += static_cast<char>(data.size() >> 8);
    return f + data;
}

// The main thread is held up past the answer time-out (a slow database step)
// while the terminal answers the frame it got and keys: the answer and the
// key come in one read, and the time-out's tick is queued behind them.
TEST(Loopback, AKeyThatCameWithTheAnswerWhileTheMainThreadWasHeldIsDelivered) {
    struct Case {
        const char* what;
        bool answer; // the terminal answers the frame (else it really times out)
        bool split;  // the key's frame in two reads, its rest after the tick
    } cases[] = {{"answer and key in one read", true, false},
                 {"no answer, the key's frame cut in two", false, true}};
    for (const auto& c : cases) {
        Server srv(mtrPMTG, 300);
        auto sim = srv.Terminal(A, Protocol::PMTG, [](termsim::Options& o) { o.answerCommands = false; });
        ASSERT_TRUE(Pump([&] { return sim->WelcomeCount() == 1; }, kLimitMs));
        sim->SendRaw(PmtgFrame(4, "")); // the welcome's answer
        ASSERT_TRUE(Pump([&] { return !srv.mter.Conexoes()->GetConexao(A)->EsperandoResposta(); }, kLimitMs));
        srv.mter.EnviarTexto(A, "x");
        ASSERT_TRUE(Pump([&] { return sim->CommandCount() == 2; }, kLimitMs));
        const std::string key = PmtgFrame(29, "7");
        std::thread terminal([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            sim->SendRaw((c.answer ? PmtgFrame(52, "") : "") + (c.split ? key.substr(0, 3) : key));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(900)); // the main thread is held
        terminal.join();
        if (c.split) {
            PumpFor(50); // the tick has run
            sim->SendRaw(key.substr(3));
        }
        EXPECT_TRUE(Pump([&] { return srv.keys[A] == "7"; }, 5000)) << c.what << ": " << srv.keys[A];
        EXPECT_TRUE(Pump([&] { return sim->Line(0) == "x7"; }, 5000)) << c.what << ": " << sim->Line(0);
    }
}

// A scale reply that the terminal's scale model cannot read (fields that
// are no numbers) is a failed weighing like a silent scale: -9 is reported,
// the terminal keeps its link, what was queued behind the weighing goes out
// and the next key is a key. Once the driver's exception closed the link
// (a reply in time) or, at the time-out, stopped the queue and left the
// scale's bytes in front of the next key.
TEST(Loopback, AnUnreadableScaleReplyIsAFailedWeighingAndTheTerminalGoesOn) {
    struct Case {
        const char* what;
        TRUDuBALModelo modelo;
        std::string reply;
        bool inTime; // else a frame that never ends, read at the time-out
    } cases[] = {
        {"Siciliano, IP10 fields no number", balSiciliano, "\x02" + std::string(22, 'X') + "\x03", true},
        {"Libratek WT3000IR, weight field no number", balLibratekWT3000IR, "ST,GS,  x.yyykg", true},
        {"Siciliano, cut short", balSiciliano, std::string(24, 'X'), false},
    };
    for (const auto& c : cases) {
        Server srv(mtrPMTG, 300);
        TRUDuBAL bal;
        bal.SetModelo(c.modelo);
        srv.mter.SetBalanca(&bal);
        auto sim = srv.Terminal(A, Protocol::PMTG, [&](termsim::Options& o) {
            if (c.inTime) o.weightReply = c.reply;
        });
        PumpFor(100);
        srv.mter.SolicitarPeso(A, 1);
        srv.mter.LimparDisplay(A); // behind the weighing
        srv.mter.EnviarTexto(A, "OK");
        if (!c.inTime) {
            ASSERT_TRUE(Pump([&] { return sim->ScaleRequests() == 1; }, kLimitMs)) << c.what;
            // The port, the scale's bytes and their count, in a frame that
            // announces far more.
            const std::string data = "\x01" + c.reply + static_cast<char>(c.reply.size());
            sim->SendRaw(PmtgFrame(61, data + std::string(200, ' ')).substr(0, 4 + data.size()));
        }
        ASSERT_TRUE(Pump([&] { return !srv.weights[A].empty(); }, kLimitMs)) << c.what;
        EXPECT_EQ(srv.weights[A], std::vector<double>{-9}) << c.what;
        EXPECT_TRUE(Pump([&] { return sim->Line(0) == "OK"; }, kLimitMs)) << c.what << ": " << sim->Line(0);
        sim->SendKeys("5");
        EXPECT_TRUE(Pump([&] { return srv.keys[A] == "5"; }, kLimitMs)) << c.what << ": " << srv.keys[A];
        EXPECT_TRUE(srv.disconnected.empty()) << c.what;
        EXPECT_FALSE(sim->ClosedByPeer()) << c.what;
        EXPECT_EQ(srv.weights[A].size(), 1u) << c.what;
    }
}

TEST(Loopback, KeepAliveChecksAnIdleTerminal) {
    Server srv(mtrPMTG);
    srv.mter.Desativar();
    srv.mter.SetKeepAlive(1);
    srv.mter.Ativar();
    auto sim = srv.Terminal(A, Protocol::PMTG);
    ASSERT_TRUE(Pump([&] { return !srv.online.empty(); }, kLimitMs));
    EXPECT_EQ(srv.online[0].ip, A);
    EXPECT_EQ(srv.online[0].erro, 1);
    EXPECT_EQ(srv.online[0].desc, "OnLine");
    EXPECT_GE(sim->OnlineChecks(), 1);
}

// An STX-ETX terminal's on-line answer and a key typed as it went out come
// in one read: the frames are cut apart, the answer is the answer and the
// key is the key (the two used to reach the dialog as one key).
TEST(Loopback, AnStxEtxKeyGluedToTheOnLineAnswerIsAKeyOfItsOwn) {
    for (const auto modelo : {mtrStxEtx, mtrSB100}) {
        const bool sb100 = modelo == mtrSB100;
        SCOPED_TRACE(sb100 ? "SB100" : "STX-ETX");
        Server srv(modelo, 500);
        auto sim = srv.Terminal(A, sb100 ? Protocol::SB100 : Protocol::StxEtx,
                                [&](termsim::Options& o) { o.answerOnline = false; });
        srv.mter.VerificarOnline(A);
        ASSERT_TRUE(Pump([&] { return sim->OnlineChecks() == 1; }, kLimitMs));
        sim->SendRaw("\x02ON\x03\x02"
                     "5\x03");
        ASSERT_TRUE(Pump([&] { return srv.keyEvents == 1; }, kLimitMs));
        PumpFor(700); // past the check's time-out: no second word on it
        EXPECT_EQ(srv.keys[A], "5");
        ASSERT_EQ(srv.online.size(), 1u);
        EXPECT_EQ(srv.online[0].erro, 1);
        EXPECT_EQ(srv.online[0].desc, "ON");
    }
}

// A terminal that falls silent mid-dialog, the program drawing screens that
// each wait their answer time-out, is reported off line within the
// keep-alive and one time-out of its last reply, not once the screens are
// all out.
TEST(Loopback, ATerminalSilentMidDialogIsReportedOffLineWithinTheKeepAliveAndATimeOut) {
    Server srv(mtrPMTG, 200);
    srv.mter.Desativar();
    srv.mter.SetKeepAlive(1);
    srv.mter.Ativar();
    auto sim = srv.Terminal(A, Protocol::PMTG);
    ASSERT_TRUE(Pump([&] { return sim->WelcomeCount() == 1 && sim->AcksSent() >= 1; }, kLimitMs));
    PumpFor(50);
    sim->SetSilent(true);
    const auto calou = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
        srv.mter.EnviarTexto(A, "tela " + std::to_string(i)); // 20 answer time-outs: 4 s
    ASSERT_TRUE(Pump([&] { return !srv.online.empty(); }, kLimitMs));
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - calou)
            .count();
    EXPECT_EQ(srv.online[0].erro, 0);
    EXPECT_LE(ms, 1000 + 200 + 500) << "off line after " << ms << " ms"; // slack for a loaded machine
}

TEST(Loopback, UnansweredKeepAliveReportsTheTerminalOffLine) {
    Server srv(mtrPMTG, 200);
    srv.mter.Desativar();
    srv.mter.SetKeepAlive(1);
    srv.mter.Ativar();
    auto sim = srv.Terminal(A, Protocol::PMTG, [](termsim::Options& o) { o.answerOnline = false; });
    ASSERT_TRUE(Pump([&] { return !srv.online.empty(); }, kLimitMs));
    EXPECT_EQ(srv.online[0].erro, 0);
    EXPECT_FALSE(srv.mter.Conexoes()->GetConexao(A)->Conectado());
}

TEST(Loopback, DeactivatingReportsEachTerminalThenTheStopThenEachWorkersEnd) {
    Server srv(mtrPMTG);
    auto a = srv.Terminal(A, Protocol::PMTG);
    auto b = srv.Terminal(B, Protocol::PMTG);
    srv.mter.Desativar();
    ASSERT_GE(srv.disconnected.size(), 3u);
    EXPECT_EQ(srv.disconnected[0].erro, -5);
    EXPECT_EQ(srv.disconnected[0].desc, "TRUDuTCPServer.Desativar");
    EXPECT_EQ(srv.disconnected[1].erro, -5);
    EXPECT_EQ(srv.disconnected[2].ip, "");
    EXPECT_EQ(srv.disconnected[2].erro, -6);
    // Last connected first.
    EXPECT_EQ(srv.disconnected[0].ip, B);
    EXPECT_EQ(srv.disconnected[1].ip, A);
    EXPECT_EQ(srv.mter.Conexoes()->Count(), 0);
    // Each worker then reports its own end: told to terminate (-1), or, when
    // it noticed the stopped listener first, -3.
    ASSERT_TRUE(Pump([&] { return srv.disconnected.size() == 5; }, kLimitMs));
    for (size_t i = 3; i < 5; ++i)
        EXPECT_TRUE(srv.disconnected[i].erro == -1 || srv.disconnected[i].erro == -3)
            << srv.disconnected[i].erro;
    EXPECT_NE(srv.disconnected[3].ip, srv.disconnected[4].ip);
    EXPECT_FALSE(srv.mter.Ativo());
    // A link the stop closed ended without any socket error: the log says
    // none.
    for (const std::string& l : srv.log) {
        EXPECT_EQ(l.find("Winsock"), std::string::npos) << l;
        EXPECT_EQ(l.find("error"), std::string::npos) << l;
    }
}

TEST(Loopback, SecondServerOnABusyPortExplainsWhy) {
    Server srv(mtrPMTG);
    TRUDuMTer other;
    other.SetModelo(mtrPMTG);
    other.SetIP("127.0.0.1");
    other.SetPort(std::to_string(srv.port));
    try {
        other.Ativar();
        FAIL() << "second server started";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().rfind("Erro: ", 0), 0u) << e.Message();
        EXPECT_NE(e.Message().find("Não foi possível criar serviço na porta: " + std::to_string(srv.port)),
                  std::string::npos)
            << e.Message();
    }
    EXPECT_FALSE(other.Ativo());
}

TEST(Loopback, SettingsThatNeedARestartAreRefusedWhileActive) {
    Server srv(mtrPMTG);
    const std::function<void()> changes[] = {
        [&] { srv.mter.SetPort("1"); },
        [&] { srv.mter.SetIP("127.0.0.2"); },
        [&] { srv.mter.SetTimeOut(5); },
        [&] { srv.mter.SetModelo(mtrVT100); },
    };
    for (const auto& change : changes) {
        try {
            change();
            ADD_FAILURE() << "change accepted";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Não é possível modificar as propriedades com RUDuMTer Ativo");
        }
    }
    EXPECT_NO_THROW(srv.mter.SetPort(std::to_string(srv.port))); // unchanged
}

TEST(Loopback, TerminalThatVanishesMidCommandIsReportedAndOthersGoOn) {
    Server srv(mtrPMTG);
    auto a = srv.Terminal(A, Protocol::PMTG, [](termsim::Options& o) { o.answerCommands = false; });
    auto b = srv.Terminal(B, Protocol::PMTG);
    srv.mter.EnviarTexto(A, "pendente");
    PumpFor(50);
    a->Disconnect(); // while the welcome frame still awaits its answer
    ASSERT_TRUE(Pump(
        [&] {
            return std::any_of(srv.disconnected.begin(), srv.disconnected.end(),
                               [&](const Disconnect& d) { return d.ip == A; });
        },
        kLimitMs));
    EXPECT_EQ(srv.mter.Conexoes()->GetConexao(A), nullptr);
    srv.mter.EnviarTexto(B, "ok");
    b->SendKeys("5");
    EXPECT_TRUE(Pump([&] { return b->Line(0) == "ok5" && srv.keys[B] == "5"; }, kLimitMs)) << b->Line(0);
}

TEST(Loopback, ApplicationFailureOnAKeyDisconnectsThatTerminal) {
    Server srv(mtrPMTG);
    srv.mter.OnRecebeDados = [](TObject*, const std::string&, const std::string& r, TRUDuMTerEchoMode&) {
        if (r == "X") throw Exception("produto não encontrado");
    };
    auto a = srv.Terminal(A, Protocol::PMTG);
    auto b = srv.Terminal(B, Protocol::PMTG);
    a->SendKeys("X");
    ASSERT_TRUE(Pump([&] { return a->ClosedByPeer(); }, kLimitMs));
    EXPECT_TRUE(Pump([&] { return srv.mter.Conexoes()->GetConexao(A) == nullptr; }, kLimitMs));
    EXPECT_TRUE(srv.Logged("Terminal: 127.0.3.1 - Erro: produto não encontrado"));
    b->SendKeys("1");
    EXPECT_TRUE(Pump([&] { return b->Line(0) == "1"; }, kLimitMs));
}

// Clients of a working terminal's address connecting and answering the
// welcome over and over (each keying too) do not take it over nor keep it
// from keying: every key of the terminal arrives, in order, and none of
// theirs; the terminal's link stays, and the old link is not asked more
// than about once per time-out.
TEST(Loopback, AStormOfNewLinksOnAWorkingTerminalsAddressNeitherTakesItOverNorStarvesIt) {
    Server srv(mtrPMTG, 300);
    auto terminal = srv.Terminal(A, Protocol::PMTG);
    ASSERT_TRUE(Pump([&] { return srv.mter.Conexoes()->GetConexao(A)->Identificada(); }, kLimitMs));
    const uint64_t link = srv.mter.Conexoes()->GetConexao(A)->Link();
    std::atomic<bool> fim{false};
    std::atomic<int> intrusos{0};
    std::thread tempestade([&] {
        for (int i = 0; i < 2000 && !fim; ++i) {
            termsim::Options o;
            o.port = srv.port;
            o.localAddress = A;
            TerminalSimulator intruso(o);
            if (!intruso.Connect(2000)) continue;
            intruso.WaitUntil([&] { return intruso.WelcomeCount() == 1 || intruso.ClosedByPeer(); }, 1000);
            intruso.SendKeys("9\r");
            ++intrusos;
        }
    });
    platform::ScopeExit para([&] {
        fim = true;
        tempestade.join();
    });
    const auto inicio = std::chrono::steady_clock::now();
    std::string esperado;
    for (int i = 0; i < 40; ++i) {
        const std::string tecla(1, static_cast<char>('1' + i % 8));
        esperado += tecla;
        ASSERT_TRUE(terminal->SendKeys(tecla));
        ASSERT_TRUE(Pump([&] { return srv.keys[A].size() >= esperado.size(); }, 5000))
            << "key " << i << ": " << srv.keys[A];
    }
    const auto segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    fim = true;
    EXPECT_GT(intrusos.load(), 10);
    EXPECT_EQ(srv.keys[A], esperado);
    EXPECT_FALSE(terminal->ClosedByPeer());
    EXPECT_EQ(srv.mter.Conexoes()->GetConexao(A)->Link(), link);
    EXPECT_LE(terminal->OnlineChecks(), 2 + static_cast<int>(segundos / 0.3)) << segundos << " s";
}

// Two links of one address open at once. A key of the old link read while
// the new link is being taken in reaches the main thread after it (the log
// line of the replacement is the hook: the old link's key is read while the
// main thread is still replacing it with the new link, which answered the
// welcome).
// The key is no key of the terminal, commands addressed to the address reach
// the new link only, and the new link's keys are the terminal's.
TEST(Loopback, AKeyOfTheReplacedLinkIsNotTheNewLinksAndCommandsGoToTheNewOne) {
    Server srv(mtrPMTG, 300);
    auto old = srv.Terminal(A, Protocol::PMTG);
    ASSERT_TRUE(Pump([&] { return srv.mter.Conexoes()->GetConexao(A)->Identificada(); }, kLimitMs));
    old->SetSilent(true); // the check of the old link finds it gone
    bool keyed = false;
    auto record = srv.mter.OnGravarLog;
    srv.mter.OnGravarLog = [&](TObject* sender, const std::string& line, bool& tratado) {
        if (!keyed && line.find("Nova conexão substitui") != std::string::npos) {
            keyed = true;
            old->SendKeys("7");
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        record(sender, line, tratado);
    };
    termsim::Options o;
    o.port = srv.port;
    o.localAddress = A;
    TerminalSimulator novo(o);
    ASSERT_TRUE(novo.Connect(2000));
    ASSERT_TRUE(Pump([&] { return novo.WelcomeCount() == 1; }, kLimitMs));
    // The new link replaces the old one once it has answered the welcome.
    ASSERT_TRUE(Pump([&] { return keyed; }, kLimitMs));
    EXPECT_TRUE(Pump([&] { return old->ClosedByPeer(); }, kLimitMs));
    srv.mter.LimparDisplay(A);
    srv.mter.EnviarTexto(A, "NOVO");
    ASSERT_TRUE(Pump([&] { return novo.Line(0) == "NOVO"; }, kLimitMs)) << novo.Line(0);
    novo.SendKeys("3");
    ASSERT_TRUE(Pump([&] { return novo.Line(0).back() == '3'; }, kLimitMs)) << novo.Line(0);
    PumpFor(100);
    EXPECT_EQ(novo.Line(0), "NOVO3");
    EXPECT_EQ(srv.keys[A], "3");
    EXPECT_EQ(srv.keyEvents, 1);
    EXPECT_NE(old->Line(0), "NOVO");
    EXPECT_EQ(old->WelcomeCount(), 1);
    EXPECT_TRUE(std::none_of(srv.disconnected.begin(), srv.disconnected.end(),
                             [](const Disconnect& d) { return d.ip == A; }));
}

// A client of the address that says nothing of its own: what the test sends.
std::unique_ptr<TerminalSimulator> Calado(const Server& srv, Protocol p, const std::string& from = A) {
    termsim::Options o;
    o.port = srv.port;
    o.localAddress = from;
    o.protocol = p;
    o.answerCommands = false;
    o.answerOnline = false;
    auto sim = std::make_unique<TerminalSimulator>(o);
    EXPECT_TRUE(sim->Connect(2000)) << from;
    sim->SetSilent(true);
    return sim;
}

// Waits for done() while the main thread is held (nothing is handed to it).
bool SemBombear(const std::function<bool()>& done, int ms) {
    const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= fim) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Eight clients of a terminal's address each send the start of a key's frame
// (its first byte, and all but its last byte: the first and the longest start
// the protocol leaves waiting for its rest) and nothing more: each is closed
// as silent once the answer time-out from its bytes has passed (on STX-ETX,
// whose terminal speaks only when keyed, every one a newer link has made due),
// and the terminal is served.
TEST(Loopback, ClientsThatSendOnlyTheStartOfAReplyAreClosedAsSilentAndKeepNoTerminalOut) {
    struct Variante {
        TRUDuMTerModelo modelo;
        Protocol protocolo;
        const char* terminador;
    };
    for (const Variante v :
         {Variante{mtrPMTG, Protocol::PMTG, ""}, Variante{mtrStxEtx, Protocol::StxEtx, "#3"}}) {
        bancada::Registro nada;
        const std::string tecla = bancada::Enlace(1, A, "", v.modelo, nada).Resposta("tecla");
        std::vector<std::string> inicios;
        for (size_t k = 1; k < tecla.size(); ++k)
            if (bancada::Incompleta(v.modelo, v.terminador, tecla.substr(0, k)))
                inicios.push_back(tecla.substr(0, k));
        ASSERT_FALSE(inicios.empty()) << termsim::ProtocolName(v.protocolo);
        for (const std::string& inicio : {inicios.front(), inicios.back()}) {
            SCOPED_TRACE(std::string(termsim::ProtocolName(v.protocolo)) + ", " +
                         std::to_string(inicio.size()) + " of the key's " + std::to_string(tecla.size()) +
                         " bytes");
            Server srv(v.modelo, 300);
            srv.mter.SetTerminador(v.terminador);
            std::vector<std::unique_ptr<TerminalSimulator>> clientes;
            for (int i = 0; i < 8; ++i) {
                clientes.push_back(Calado(srv, v.protocolo));
                ASSERT_TRUE(clientes.back()->SendRaw(inicio));
            }
            const auto fechados = [&] {
                return std::count_if(clientes.begin(), clientes.end(),
                                     [](const auto& c) { return c->ClosedByPeer(); });
            };
            // Closed, and their ends told (the address counts a link until then).
            const size_t abertos = v.modelo == mtrPMTG ? 0 : 1;
            ASSERT_TRUE(Pump(
                [&] {
                    return fechados() == static_cast<long>(8 - abertos) &&
                           srv.mter.TCPServer()->Workers().size() == abertos;
                },
                kLimitMs))
                << fechados();
            termsim::Options o;
            o.port = srv.port;
            o.localAddress = A;
            o.protocol = v.protocolo;
            TerminalSimulator terminal(o);
            ASSERT_TRUE(terminal.Connect(2000));
            if (v.modelo == mtrPMTG) {
                ASSERT_TRUE(Pump([&] { return terminal.WelcomeCount() > 0; }, kLimitMs));
            }
            ASSERT_TRUE(terminal.SendKeys("2"));
            EXPECT_TRUE(Pump([&] { return srv.keys[A] == "2"; }, kLimitMs)) << srv.keys[A];
            EXPECT_TRUE(Pump([&] { return fechados() == 8; }, kLimitMs)) << fechados();
            EXPECT_FALSE(terminal.ClosedByPeer());
            EXPECT_FALSE(srv.Logged("limite por endereço"));
        }
    }
}

// After a terminal's link ends (a FIN), a silent client of its address
// connects; the terminal's new link connects and speaks at once (PMTG: its
// answer to the welcome; STX-ETX: a key), and the client keys 20 to 80 ms later, while the new link's reply
// still settles (the receive wait is 100 ms): the terminal is served and the client's key goes nowhere. Also
// with a client that never keys.
TEST(Loopback, AfterATerminalsFinAClientThatKeysRightAfterTheTerminalsNewLinkSpokeTakesNothing) {
    for (const auto& [modelo, protocolo] :
         {std::pair{mtrPMTG, Protocol::PMTG}, std::pair{mtrStxEtx, Protocol::StxEtx}})
        for (const int atraso : {-1, 20, 50, 80}) {
            SCOPED_TRACE(std::string(termsim::ProtocolName(protocolo)) + ", the client keys " +
                         (atraso < 0 ? std::string("never") : std::to_string(atraso) + " ms after"));
            Server srv(modelo, 1000);
            srv.mter.SetWaitInterval(100);
            auto velho = srv.Terminal(A, protocolo);
            srv.Fala(A, *velho, protocolo);
            velho->Disconnect();
            ASSERT_TRUE(Pump([&] { return srv.mter.Conexoes()->GetConexao(A) == nullptr; }, kLimitMs));
            auto cliente = Calado(srv, protocolo);
            ASSERT_TRUE(Pump([&] { return srv.mter.Conexoes()->GetConexao(A) != nullptr; }, kLimitMs));
            termsim::Options o;
            o.port = srv.port;
            o.localAddress = A;
            o.protocol = protocolo;
            o.answerCommands = false; // it answers the welcome when the test says
            TerminalSimulator novo(o);
            ASSERT_TRUE(novo.Connect(2000));
            if (protocolo == Protocol::PMTG) {
                ASSERT_TRUE(Pump([&] { return novo.WelcomeCount() > 0; }, kLimitMs));
                ASSERT_TRUE(novo.SendRaw(PmtgFrame(4, "")));
            } else {
                ASSERT_TRUE(novo.SendKeys("1"));
            }
            if (atraso >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(atraso));
                ASSERT_TRUE(cliente->SendKeys("5"));
            }
            EXPECT_TRUE(Pump([&] { return cliente->ClosedByPeer(); }, kLimitMs));
            ASSERT_TRUE(novo.SendKeys("7"));
            EXPECT_TRUE(Pump([&] { return srv.keys[A].find('7') != std::string::npos; }, kLimitMs))
                << srv.keys[A];
            EXPECT_EQ(srv.keys[A].find('5'), std::string::npos) << srv.keys[A];
            EXPECT_FALSE(novo.ClosedByPeer());
        }
}

// An STX-ETX terminal keys as it connects; its key is read but waits for the
// busy main thread while silent clients fill its address: the terminal's link
// is no silent one, and the client past the bound is refused instead.
TEST(Loopback, ALinkWhoseKeyWaitsForTheBusyMainThreadIsNotClosedToMakeRoom) {
    Server srv(mtrStxEtx, 1000);
    auto terminal = srv.Terminal(A, Protocol::StxEtx);
    const std::shared_ptr<TRUDuTCPServerLink> vinculo = srv.mter.Conexoes()->GetConexao(A)->Vinculo();
    // From here the main thread is held until the clients are in.
    ASSERT_TRUE(terminal->SendKeys("1"));
    ASSERT_TRUE(SemBombear(
        [&] { return vinculo->ChegadaACaminho(std::chrono::steady_clock::now()).has_value(); }, kLimitMs));
    std::vector<std::unique_ptr<TerminalSimulator>> clientes;
    for (int i = 0; i < 8; ++i)
        clientes.push_back(Calado(srv, Protocol::StxEtx));
    EXPECT_TRUE(
        SemBombear([&] { return clientes.back()->ClosedByPeer() || terminal->ClosedByPeer(); }, kLimitMs));
    EXPECT_TRUE(clientes.back()->ClosedByPeer());
    EXPECT_FALSE(terminal->ClosedByPeer());
    EXPECT_TRUE(Pump([&] { return srv.keys[A] == "1"; }, kLimitMs)) << srv.keys[A];
    EXPECT_FALSE(terminal->ClosedByPeer());
}

TEST(Loopback, DisconnectingSendsTheQueuedScreenFirst) {
    Server srv(mtrPMTG);
    auto sim = srv.Terminal(A, Protocol::PMTG, [](termsim::Options& o) { o.ackDelayMs = 5; });
    srv.mter.LimparDisplay(A);
    srv.mter.EnviarTexto(A, "ATE LOGO");
    srv.mter.Desconectar(A);
    ASSERT_TRUE(Pump([&] { return sim->ClosedByPeer(); }, kLimitMs));
    EXPECT_EQ(sim->Line(0), "ATE LOGO");
    EXPECT_TRUE(Pump([&] { return srv.mter.Conexoes()->Count() == 0; }, kLimitMs));
}

// A beep pauses its own terminal's queue; the other terminals must not wait.
TEST(Loopback, OneTerminalsPauseDoesNotHoldTheOthers) {
    Server srv(mtrPMTG);
    auto a = srv.Terminal(A, Protocol::PMTG);
    auto b = srv.Terminal(B, Protocol::PMTG);
    PumpFor(100);
    srv.mter.Beep(A, 1500);
    srv.mter.EnviarTexto(A, "depois");
    PumpFor(100);
    const auto start = std::chrono::steady_clock::now();
    b->SendKeys("7");
    ASSERT_TRUE(Pump([&] { return b->Line(0) == "7"; }, kLimitMs));
    // Held behind A's pause, B would answer no sooner than 1400 ms from
    // here; anything below 1200 ms is free of it, with room for a loaded
    // machine's delays.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
    EXPECT_EQ(a->Line(0), ""); // still paused
    EXPECT_TRUE(Pump([&] { return a->Line(0) == "depois"; }, kLimitMs));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1200));
}

TEST(Loopback, ScriptedTerminalSession) {
    Server srv(mtrPMTG);
    // The application's side: every Enter draws a screen with what was typed.
    std::map<std::string, std::string> typed;
    srv.mter.OnRecebeDados = [&](TObject*, const std::string& ip, const std::string& r, TRUDuMTerEchoMode&) {
        if (r == "\r") {
            srv.mter.LimparDisplay(ip);
            srv.mter.PosicionarCursor(ip, 1, 1);
            srv.mter.EnviarTexto(ip, "PEDIDO " + typed[ip]);
            srv.mter.PosicionarCursor(ip, 2, 1);
            typed[ip].clear();
        } else {
            typed[ip] += r;
        }
    };
    auto sim = srv.Terminal(A, Protocol::PMTG);
    std::istringstream script("keys 4\nkeys 2\nexpect 1 42\nenter\nexpect 1 PEDIDO 42\nexpect 2\n");
    std::ostringstream notes;
    std::atomic<bool> done{false}, ok{false};
    std::thread runner([&] {
        ok = sim->RunScript(script, notes);
        done = true;
    });
    Pump([&] { return done.load(); }, 15000);
    runner.join();
    EXPECT_TRUE(ok) << notes.str();
}

int CountEntries(const char* dir) {
    int n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir))
        ++n;
    return n;
}

// 200 terminals keying at once: every key arrives, a terminal costs the
// server one thread (its worker; the timers of every connection share one),
// and once all have left no thread or descriptor is left behind.
TEST(LoopbackLoad, TwoHundredTerminalsKeyingAtOnce) {
    constexpr int kTerminals = 200;
    constexpr int kKeys = 5;
    {
        // The process's shared timer thread starts with the first timer
        // armed and stays; it is no terminal's.
        TRUDuThreadTimer warm;
        warm.SetEnabled(true);
    }
    const int threadsBefore = CountEntries("/proc/self/task");
    const int fdsBefore = CountEntries("/proc/self/fd");
    {
        Server srv(mtrPMTG, 3000);
        std::vector<std::unique_ptr<TerminalSimulator>> sims;
        for (int i = 0; i < kTerminals; ++i) {
            termsim::Options o;
            o.port = srv.port;
            o.localAddress = "127.0.4." + std::to_string(i + 1);
            sims.push_back(std::make_unique<TerminalSimulator>(o));
            ASSERT_TRUE(sims.back()->Connect(3000)) << i;
        }
        ASSERT_TRUE(Pump([&] { return srv.mter.Conexoes()->Count() == kTerminals; }, 20000))
            << srv.mter.Conexoes()->Count();
        // A worker and a simulator reader per terminal, a listener, a few
        // of the process's own.
        EXPECT_LE(CountEntries("/proc/self/task"), threadsBefore + 2 * kTerminals + 4);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (int k = 0; k < kKeys; ++k) {
            for (auto& s : sims)
                s->SendKeys(std::string(1, static_cast<char>('0' + k)));
            PumpFor(5);
        }
        const bool all = Pump(
            [&] {
                if (std::chrono::steady_clock::now() > deadline) return true;
                for (int i = 0; i < kTerminals; ++i)
                    if (srv.keys["127.0.4." + std::to_string(i + 1)].size() < kKeys) return false;
                return true;
            },
            60000);
        ASSERT_TRUE(all);
        for (int i = 0; i < kTerminals; ++i)
            EXPECT_EQ(srv.keys["127.0.4." + std::to_string(i + 1)], "01234") << i;
        for (auto& s : sims)
            s->Disconnect();
        EXPECT_TRUE(Pump([&] { return srv.mter.Conexoes()->Count() == 0; }, 20000));
        sims.clear();
    }
    // Worker threads end shortly after their report; give them that moment.
    Pump([&] { return CountEntries("/proc/self/task") <= threadsBefore; }, kLimitMs);
    EXPECT_LE(CountEntries("/proc/self/task"), threadsBefore);
    EXPECT_LE(CountEntries("/proc/self/fd"), fdsBefore);
}

// Links that do nothing must cost next to nothing: 1,000 clients that
// connect, answer as a PMTG terminal does (before their welcome even went
// out: a link that never speaks is closed) and stay silent (each from an
// address of its own), measured once their welcomes have timed out. The bound is generous for a loaded
// machine; a worker that wakes every few milliseconds per link spends far more.
TEST(LoopbackLoad, IdleLinksCostNextToNoProcessorTime) {
    constexpr int kLinks = 1000;
    long soft = 0, hard = 0;
    ASSERT_TRUE(platform::OpenFileLimits(soft, hard));
    const long needed = 2 * kLinks + 200;
    if (hard != -1 && hard < needed) GTEST_SKIP() << "hard descriptor limit " << hard;
    if (soft != -1 && soft < needed) {
        ASSERT_TRUE(platform::SetOpenFileLimit(needed));
    }
    platform::ScopeExit restore([soft] { platform::SetOpenFileLimit(soft); });
    Server srv(mtrPMTG, 300);
    std::vector<platform::SocketHandle> clients;
    platform::ScopeExit close([&clients] {
        for (platform::SocketHandle h : clients)
            platform::CloseSocket(h);
    });
    platform::SocketAddress server;
    ASSERT_EQ(0,
              platform::ResolveAddress("127.0.0.1", std::to_string(srv.port), platform::AddressFamily::IPv4,
                                       platform::SocketType::Stream, false, true, server));
    for (int i = 0; i < kLinks; ++i) {
        const std::string local = "127.0." + std::to_string(40 + i / 200) + "." + std::to_string(1 + i % 200);
        platform::SocketAddress from;
        ASSERT_EQ(0, platform::ResolveAddress(local, "0", platform::AddressFamily::IPv4,
                                              platform::SocketType::Stream, false, true, from));
        const platform::SocketHandle h =
            platform::CreateSocket(platform::AddressFamily::IPv4, platform::SocketType::Stream);
        ASSERT_NE(h, platform::kInvalidSocket);
        clients.push_back(h);
        ASSERT_EQ(0, platform::Bind(h, from)) << local;
        ASSERT_EQ(0, platform::ConnectWithTimeout(h, server, 5000)) << local;
        const char resposta[] = {static_cast<char>(pmtg::kBoasVindas + 1), 0, 0, 0};
        ASSERT_EQ(4, platform::Send(h, resposta, 4)) << local;
    }
    ASSERT_TRUE(Pump([&] { return srv.mter.Conexoes()->Count() == kLinks; }, 60000))
        << srv.mter.Conexoes()->Count();
    PumpFor(1000); // every welcome's answer time-out is over
    // The process's processor time, all threads.
    const std::clock_t antes = std::clock();
    const auto inicio = std::chrono::steady_clock::now();
    PumpFor(3000);
    const double cpu = double(std::clock() - antes) / CLOCKS_PER_SEC;
    const double segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - inicio).count();
    // Goal: under 5% of a core; a tenth of one fails (a thread per link
    // waking to look at its state spent a fifth).
    EXPECT_LT(cpu / segundos, 0.10) << cpu << " s of processor time in " << segundos << " s";
    EXPECT_EQ(srv.mter.Conexoes()->Count(), kLinks);
}

// What the clients do, in a process of their own (so that only the
// server's descriptors count against the limit): a terminal that answers
// the welcome and keys once (in use), then 1,100 clients, each from an
// address of its own, that answer the 4-byte welcome and nothing more, then
// a PMTG terminal that answers every frame until it is sent "ok". Exit 3:
// the terminal in use was closed to make room.
const char* const kClientesOciosos = R"(
import errno, resource, select, socket, struct, sys, time
port, count, terminal, keyed = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
bufs = {}
def answer(s):
    # Answers every whole frame received; False once the peer closed.
    try:
        data = s.recv(4096)
    except OSError as e:
        if e.errno in (errno.EAGAIN, errno.EWOULDBLOCK):
            return True
        return False
    if not data:
        return False
    buf = bufs.get(s, b"") + data
    while len(buf) >= 4:
        code, n = struct.unpack("<HH", buf[:4])
        if len(buf) < n + 4:
            break
        buf = buf[n + 4:]
        try:
            s.sendall(struct.pack("<HH", code + 1, 0))
        except OSError:
            return False
    bufs[s] = buf
    return True
poll = select.poll()
k = socket.socket()
k.bind((keyed, 0))
k.settimeout(10)
k.connect(("127.0.0.1", port))
k.recv(4)
k.sendall(struct.pack("<HH", 4, 0))
k.sendall(struct.pack("<HH", 29, 1) + b"5")
k.setblocking(False)
poll.register(k, select.POLLIN)
socks = {k.fileno(): k}
keyed_closed = False
def serve(ms):
    global keyed_closed
    for fd, ev in poll.poll(ms):
        s = socks[fd]
        if not answer(s):
            poll.unregister(fd)
            del socks[fd]
            if s is k:
                keyed_closed = True
            s.close()
for i in range(count):
    s = socket.socket()
    s.bind(("127.0.%d.%d" % (20 + i // 200, 1 + i % 200), 0))
    s.settimeout(10)
    s.connect(("127.0.0.1", port))
    s.setblocking(False)
    poll.register(s, select.POLLIN)
    socks[s.fileno()] = s
    serve(0)
end = time.time() + 2
while time.time() < end:
    serve(100)
t = socket.socket()
t.bind((terminal, 0))
t.settimeout(60)
t.connect(("127.0.0.1", port))
buf = b""
while True:
    data = t.recv(4096)
    if not data:
        sys.exit(2)
    buf += data
    while len(buf) >= 4:
        code, n = struct.unpack("<HH", buf[:4])
        if len(buf) < n + 4:
            break
        frame, buf = buf[:n + 4], buf[n + 4:]
        t.sendall(struct.pack("<HH", code + 1, 0))
        if code == 51 and frame[4:6] == b"ok":
            serve(0)
            sys.exit(3 if keyed_closed else 0)
)";

// At the descriptor limit the listener must neither spin nor leave a new
// terminal waiting: 1,100 clients that only answer the welcome with a limit
// of 1024 (the usual soft limit), and a terminal that connects after them is
// served. Room is made from the clients that never keyed, so a terminal in
// use keeps its link, and the lack of descriptors is written to the log file
// once. The log keeps its file open: what happens while no descriptor is
// free (the terminal that comes then) is in the file too, and standard error hears
// nothing of a log that cannot be written.
TEST(LoopbackLoad, ATerminalIsServedWhileIdleClientsHoldEveryDescriptor) {
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime opens a pipe to check a pointer before each
    // virtual call it verifies; with every descriptor taken it reports
    // sound objects as invalid. The plain build runs this test.
    GTEST_SKIP() << "the sanitizer runtime needs descriptors this test takes";
#endif
    long soft = 0, hard = 0;
    ASSERT_TRUE(platform::OpenFileLimits(soft, hard));
    if (hard != -1 && hard < 1024) GTEST_SKIP() << "hard descriptor limit " << hard;
    ASSERT_TRUE(platform::SetOpenFileLimit(1024));
    platform::ScopeExit restore([soft] { platform::SetOpenFileLimit(soft); });
    const std::string T = "127.0.9.1", K = "127.0.19.1";
    testsupport::TempDir dir;
    const std::string arquivo = dir.Path() + "/terminais.log";
    // Standard error into a file of the test's for the while.
    const std::string erros = dir.Path() + "/stderr";
    const int stderrAntes = ::dup(STDERR_FILENO);
    ASSERT_GE(stderrAntes, 0);
    {
        const int f = ::open(erros.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(f, 0);
        ::dup2(f, STDERR_FILENO);
        ::close(f);
    }
    platform::ScopeExit devolve([stderrAntes] {
        ::dup2(stderrAntes, STDERR_FILENO);
        ::close(stderrAntes);
    });
    {
        Server srv(mtrPMTG, 3000);
        srv.mter.SetArqLog(arquivo);
        srv.mter.OnGravarLog = nullptr; // lines go to the file
        std::vector<std::string> teclou;
        srv.mter.OnTeclou = [&](TObject*, const std::string& ip) { teclou.push_back(ip); };
        std::atomic<int> rc{-100};
        std::string erro;
        std::thread clientes([&] {
            rc = platform::RunProgram(
                {"python3", "-c", kClientesOciosos, std::to_string(srv.port), "1100", T, K}, &erro, &erro);
        });
        bool enviado = false;
        const auto cpuAntes = std::clock();
        const bool fim = Pump(
            [&] {
                TRUDuMTerConexao* c = srv.mter.Conexoes()->GetConexao(T);
                if (!enviado && c && c->Identificada()) {
                    srv.mter.EnviarTexto(T, "ok");
                    enviado = true;
                }
                return rc.load() != -100;
            },
            120000);
        const double cpu = double(std::clock() - cpuAntes) / CLOCKS_PER_SEC;
        clientes.join();
        ASSERT_TRUE(fim);
        EXPECT_EQ(rc.load(), 0) << erro;
        EXPECT_TRUE(enviado);
        EXPECT_EQ(teclou, std::vector<std::string>{K});
        // Not a processor spent spinning on the failing accept.
        EXPECT_LT(cpu, 30.0);
        srv.mter.DescarregarLog();
    }
    std::ifstream in(arquivo);
    std::string linha;
    int avisos = 0;
    bool conectouNoLog = false; // the terminal that came while none was free
    while (std::getline(in, linha)) {
        avisos += linha.find("Sem descritores livres para aceitar conexões") != std::string::npos;
        conectouNoLog = conectouNoLog || linha.find("Terminal: " + T + " - Conectou") != std::string::npos;
    }
    EXPECT_EQ(avisos, 1);
    EXPECT_TRUE(conectouNoLog);
    std::ifstream err(erros);
    int naoEscrito = 0;
    std::string todas;
    while (std::getline(err, linha)) {
        naoEscrito += linha.find("não pode ser escrito") != std::string::npos;
        todas += linha + "\n";
    }
    EXPECT_EQ(naoEscrito, 0) << todas.substr(0, 2000);
}

} // namespace

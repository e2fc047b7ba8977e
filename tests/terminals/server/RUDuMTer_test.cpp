// The terminal component without sockets: settings, log lines, operations by
// IP and what a connection does with the replies handed to it.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/Dispatcher.h"
#include "platform/Exception.h"
#include "support/TestSupport.h"
#include "terminals/devices/RUDuBAL.h"
#include "terminals/server/RUDuMTer.h"
#include "terminals/server/RUDuMTerClass.h"
#include "terminals/server/RUDuMTerPMTG.h"

namespace {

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

struct Events {
    std::vector<std::string> log;
    std::vector<std::string> dados;
    std::vector<double> pesos;
    std::vector<std::pair<bool, std::string>> online;

    void Attach(TRUDuMTer& m) {
        m.OnGravarLog = [this](TObject*, const std::string& l, bool& tratado) {
            log.push_back(l);
            tratado = true;
        };
        m.OnRecebeDados = [this](TObject*, const std::string&, const std::string& r, TRUDuMTerEchoMode&) {
            dados.push_back(r);
        };
        m.OnRecebePeso = [this](TObject*, const std::string&, double p) { pesos.push_back(p); };
        m.OnRecebeOnLine = [this](TObject*, const std::string&, bool c, const std::string& r) {
            online.emplace_back(c, r);
        };
    }
    bool Logged(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
};

const std::string kIP = "10.0.0.5";

std::vector<std::string> Queued(TRUDuMTerConexao& c) {
    std::vector<std::string> out;
    for (int i = 0; i < c.Comandos().Count(); ++i)
        out.push_back(c.Comandos()[i]->Comando());
    return out;
}

class Component : public ::testing::Test {
protected:
    Component() {
        ev.Attach(mter);
        mter.SetWaitInterval(0); // replies are handled as they are handed over
    }
    TRUDuMTerConexao& Connect(TRUDuMTerModelo modelo) {
        mter.SetModelo(modelo);
        return *mter.Conexoes()->New(kIP);
    }
    // Declared first so that it outlives the component whose handlers
    // write into it.
    Events ev;
    TRUDuMTer mter;
};

TEST_F(Component, BeepOfZeroIsLoggedAndSentAsHalfASecond) {
    TRUDuMTerConexao& c = Connect(mtrPMTG);
    mter.Beep(kIP, 0);
    EXPECT_TRUE(ev.Logged("Beep( 10.0.0.5, 500 )"));
    ASSERT_EQ(c.Comandos().Count(), 2);
    EXPECT_EQ(c.Comandos()[0]->TimeOut(), -500);
}

TEST_F(Component, OperationsLogTheirArgumentsAndTranslateText) {
    TRUDuMTerConexao& c = Connect(mtrVT100);
    mter.EnviarTexto(kIP, "A\x02");
    mter.PosicionarCursor(kIP, 2, 1);
    mter.BackSpace(kIP);
    mter.EnviarParaSerial(kIP, "\x05", 1);
    EXPECT_TRUE(ev.Logged("EnviarTexto( 10.0.0.5, \"A[STX]\" )"));
    EXPECT_TRUE(ev.Logged("PosicionarCursor( 10.0.0.5, 2, 1 )"));
    EXPECT_TRUE(ev.Logged("BackSpace( 10.0.0.5 )"));
    EXPECT_TRUE(ev.Logged("EnviarParaSerial( 10.0.0.5, \"[ENQ]\" )"));
    EXPECT_EQ(c.Comandos().Count(), 5);
}

TEST_F(Component, OperationsFindTheConnectionByTrimmedIPButOnlineCheckDoesNot) {
    TRUDuMTerConexao& c = Connect(mtrVT100);
    mter.EnviarTexto(" 10.0.0.5 ", "x");
    EXPECT_EQ(Queued(c), std::vector<std::string>{"x"});

    mter.VerificarOnline(" 10.0.0.5 ");
    ASSERT_EQ(ev.online.size(), 1u);
    EXPECT_FALSE(ev.online[0].first);
    EXPECT_EQ(ev.online[0].second, "");
}

TEST_F(Component, OperationsOnAnUnknownTerminalRaise) {
    Connect(mtrVT100);
    try {
        mter.LimparDisplay("10.0.0.9");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Conexão ['10.0.0.9'] não encontrado");
    }
    EXPECT_NO_THROW(mter.LimparDisplay("   ")); // a blank IP addresses nobody
}

// Connections are found by their exact IP text: a prefix, a longer address
// or a blank finds none; one that left is not found, and its IP can connect
// again; the others keep their order.
TEST_F(Component, ConnectionsAreFoundByTheirExactIPUntilRemoved) {
    TRUDuMTerConexoes& c = *mter.Conexoes();
    for (const char* ip : {"10.0.0.1", "10.0.0.10", "10.0.0.100"})
        c.New(ip);
    EXPECT_THROW(c.New("10.0.0.10"), Exception);
    for (const char* ip : {"10.0.0.1", "10.0.0.10", "10.0.0.100"}) {
        ASSERT_NE(c.GetConexao(ip), nullptr) << ip;
        EXPECT_EQ(c.GetConexao(ip)->IP(), ip);
    }
    for (const char* ip : {"10.0.0", "10.0.0.1000", " 10.0.0.1", ""})
        EXPECT_EQ(c.GetConexao(ip), nullptr) << ip;

    c.Remove("10.0.0.10");
    EXPECT_EQ(c.GetConexao("10.0.0.10"), nullptr);
    ASSERT_EQ(c.Count(), 2);
    EXPECT_EQ(c.Items(0)->IP(), "10.0.0.1");
    EXPECT_EQ(c.Items(1)->IP(), "10.0.0.100");
    TRUDuMTerConexao* again = c.New("10.0.0.10");
    EXPECT_EQ(c.GetConexao("10.0.0.10"), again);
    c.Clear();
    EXPECT_EQ(c.GetConexao("10.0.0.1"), nullptr);
}

TEST_F(Component, OnlineCheckOfAModelWithoutOneReportsOnlineAtOnce) {
    Connect(mtrVT100);
    mter.VerificarOnline(kIP);
    ASSERT_EQ(ev.online.size(), 1u);
    EXPECT_TRUE(ev.online[0].first);
    EXPECT_EQ(ev.online[0].second, "Modelo: VT100 não suporta verificação Status OnLine");
}

TEST_F(Component, OnlineCheckQueuesTheModelsCommandMarkedAsSuch) {
    TRUDuMTerConexao& c = Connect(mtrSB100);
    mter.SetTimeOut(777);
    mter.VerificarOnline(kIP);
    ASSERT_EQ(c.Comandos().Count(), 1);
    EXPECT_EQ(c.Comandos()[0]->Tag(), 2);
    EXPECT_EQ(c.Comandos()[0]->TimeOut(), 777);
    EXPECT_FALSE(c.Conectado());
}

TEST_F(Component, WeightRequestsNeedAScaleAndAValidPort) {
    Connect(mtrPMTG);
    try {
        mter.SolicitarPeso(kIP, 1);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Componente RUDuMTer, não foi associado a um Componente RUDuBAL");
    }
    DecimalScale bal;
    mter.SetBalanca(&bal);
    EXPECT_EQ(bal.Porta(), "USB");
    try {
        mter.SolicitarPeso(kIP, 0);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Porta Serial [0] inválida.");
    }
    EXPECT_TRUE(ev.Logged("SolicitarPeso( 10.0.0.5, 0 )"));
}

TEST_F(Component, ADestroyedScaleIsForgotten) {
    auto bal = std::make_unique<DecimalScale>();
    mter.SetBalanca(bal.get());
    bal.reset();
    EXPECT_EQ(mter.Balanca(), nullptr);
}

TEST_F(Component, WeightRequestMarksOnlyTheLastSerialFrame) {
    DecimalScale bal;
    bal.SetModelo(balToledo);
    mter.SetBalanca(&bal);
    mter.SetTimeOut(900);
    TRUDuMTerConexao& c = Connect(mtrVT100);
    mter.SolicitarPeso(kIP, 2);
    ASSERT_EQ(c.Comandos().Count(), 2);
    EXPECT_EQ(c.Comandos()[0]->Comando(), "\x1b[?24r");
    EXPECT_EQ(c.Comandos()[0]->Tag(), 0);
    EXPECT_EQ(c.Comandos()[0]->TimeOut(), 0);
    EXPECT_EQ(c.Comandos()[1]->Comando(), "\x1b[5i\x05\x1b[4i");
    EXPECT_EQ(c.Comandos()[1]->Tag(), 1);
    EXPECT_EQ(c.Comandos()[1]->TimeOut(), 900);
}

TEST_F(Component, KeysAreDeliveredAndEchoedByMode) {
    struct Case {
        TRUDuMTerEchoMode mode;
        std::vector<std::string> echo;
    } cases[] = {
        {mdeNormal, {"12\x08"}},
        {mdePassword, {"***"}},
        {mdeNone, {}},
    };
    TRUDuMTerConexao& c = Connect(mtrVT100);
    for (const auto& k : cases) {
        c.Comandos().Clear();
        mter.SetEchoMode(k.mode);
        c.AdicionarBufferResposta("12\x08\x09");
        EXPECT_EQ(Queued(c), k.echo) << TRUDuMTerEchoModeName(k.mode);
    }
    EXPECT_EQ(ev.dados, std::vector<std::string>(3, "12\x08\x09"));
}

TEST_F(Component, TheHandlerMayChangeTheEchoOfOneReply) {
    TRUDuMTerConexao& c = Connect(mtrVT100);
    mter.OnRecebeDados = [](TObject*, const std::string&, const std::string&, TRUDuMTerEchoMode& m) {
        m = mdePassword;
    };
    mter.SetPasswordChar('#');
    c.AdicionarBufferResposta("42");
    EXPECT_EQ(Queued(c), std::vector<std::string>{"##"});
    EXPECT_TRUE(ev.Logged("    EchoMode: mdePassword"));
    EXPECT_EQ(mter.EchoMode(), mdeNormal);
}

// An STX-ETX terminal forwards its scale's bytes as they come: a frame its
// scale's driver reads as its own that no weighing awaits is a weight nobody
// asked for, never keys (they were typed into the dialog, and a CR LF
// behind them acted as an Enter); anything else is a key.
TEST_F(Component, UnaskedScaleFramesAreNoKeys) {
    struct Case {
        const char* name;
        bool withScale;
        std::string reply;
        std::vector<std::string> dados;
        std::vector<double> pesos;
    } cases[] = {
        {"unasked frame", true, "01.250\x03", {}, {1.25}},
        {"framed, with a line end behind it",
         true,
         "\x02"
         "01.250\x03\r\n",
         {},
         {1.25}},
        {"no scale to read it", false, "01.250\x03", {"01.250"}, {}},
        {"too short for the scale's field", true, "1.25\x03", {"1.25"}, {}},
        {"framed key is a key",
         true,
         "\x02"
         "7\x03",
         {"7"},
         {}},
        {"a line end behind a key's frame is no Enter",
         true,
         "\x02"
         "7\x03\r\n",
         {"7"},
         {}},
        {"plain key", true, "7", {"7"}, {}},
    };
    for (const auto& k : cases) {
        Events e;
        TRUDuMTer m;
        e.Attach(m);
        m.SetWaitInterval(0);
        m.SetModelo(mtrStxEtx);
        DecimalScale bal;
        TRUDuMTerConexao& c = *m.Conexoes()->New(kIP);
        if (k.withScale) {
            // The terminal's row names its scale, here one of the
            // application scale's model.
            m.SetBalanca(&bal);
            m.SetBalancaTerminal(kIP, bal.Modelo());
        }
        c.AdicionarBufferResposta(k.reply);
        EXPECT_EQ(e.dados, k.dados) << k.name;
        EXPECT_EQ(e.pesos, k.pesos) << k.name;
        const bool logged = std::any_of(e.log.begin(), e.log.end(), [](const std::string& l) {
            return l.find("Terminal: 10.0.0.5 - Balança sem pesagem: ") != std::string::npos;
        });
        EXPECT_EQ(logged, !k.pesos.empty()) << k.name;
    }
}

TEST_F(Component, PmtgSerialDataAfterAWeightRequestIsTheWeight) {
    DecimalScale bal;
    mter.SetBalanca(&bal);
    TRUDuMTerConexao& c = Connect(mtrPMTG);
    mter.SolicitarPeso(kIP, 1);
    // As if the pump had sent the request: the last command awaits a weight.
    c.Registrar(mtcomando::kTagPeso);
    std::string data = std::string(1, '\0') + " 0.750 " + std::string(1, '\x07');
    c.AdicionarBufferResposta(TRUDuMTerPMTG::PrepararCmd(64, std::string()) +
                              TRUDuMTerPMTG::PrepararCmd(61, data));
    EXPECT_EQ(ev.pesos, std::vector<double>{0.75});
    EXPECT_TRUE(ev.Logged("Terminal: 10.0.0.5 - RecebePeso: 0,7500, Balança: Generica"));
    EXPECT_TRUE(ev.dados.empty());
}

// The models whose terminals forward their scale's bytes as they come: the
// terminal's scale driver tells its frame from a key. A key typed while
// the scale is awaited was the weight ("5": 0.005 kg with a Toledo), and
// the scale's real frame was then typed into the dialog.
TEST(ScaleOnTheTerminal, AKeyTypedDuringAWeighingIsAKeyAndTheScalesFrameTheWeight) {
    struct Case {
        TRUDuMTerModelo modelo;
        TRUDuBALModelo balanca;
        std::string frame;
        double peso;
    } cases[] = {
        {mtrStxEtx, balToledo,
         "\x02"
         "000500\x03",
         0.5},
        {mtrSB100, balToledo,
         "\x02"
         "000500\x03\r\n",
         0.5},
        {mtrVT100, balToledo,
         "\x02"
         "001250\x03",
         1.25},
        {mtrStxEtx, balFilizola,
         "\x02"
         "01250\x03",
         1.25},
        {mtrSB100, balDigitron,
         "\x02"
         "00125\x03",
         1.25},
        {mtrStxEtx, balLibratek, "ST,GS,001.250\x03", 1.25},
    };
    const std::string teclas[] = {"\x02"
                                  "5\x03",
                                  "\x02"
                                  "12\x03",
                                  "\x02"
                                  "1*\x03",
                                  "\x02\r\x03"};
    for (const auto& k : cases) {
        Events e;
        TRUDuMTer m;
        e.Attach(m);
        m.SetWaitInterval(0);
        m.SetModelo(k.modelo);
        TRUDuBAL bal;
        m.SetBalanca(&bal);
        TRUDuMTerConexao& c = *m.Conexoes()->New(kIP);
        m.SolicitarPeso(kIP, 1, k.balanca);
        c.Registrar(mtcomando::kTagPeso); // as if the pump had sent the request
        std::vector<std::string> esperadas;
        for (const auto& t : teclas) {
            c.AdicionarBufferResposta(t);
            esperadas.push_back(t.substr(1, t.size() - 2));
        }
        EXPECT_EQ(e.dados, esperadas) << m.ModeloStr() << " " << RUDuBALModeloStr(k.balanca);
        EXPECT_TRUE(e.pesos.empty()) << m.ModeloStr() << " " << RUDuBALModeloStr(k.balanca);
        EXPECT_TRUE(c.EsperandoResposta()) << "the weight waits on";
        c.AdicionarBufferResposta(k.frame);
        EXPECT_EQ(e.pesos, std::vector<double>{k.peso})
            << m.ModeloStr() << " " << RUDuBALModeloStr(k.balanca);
        EXPECT_EQ(e.dados.size(), std::size(teclas)) << "the frame is no key";
    }
}

// A PMTG terminal tells its serial port's bytes from keys: with no weight
// awaited they are never keys (a frame ending in CR LF was typed into the
// dialog, the CR an Enter); a frame of the scale's own is a weight nobody
// asked for, anything else is set aside.
TEST_F(Component, PmtgSerialDataNoWeighingAwaitsIsNoKey) {
    DecimalScale bal;
    mter.SetBalanca(&bal);
    TRUDuMTerConexao& c = Connect(mtrPMTG);
    mter.SetBalancaTerminal(kIP, bal.Modelo());
    auto serial = [](const std::string& bytes) {
        return TRUDuMTerPMTG::PrepararCmd(61, std::string(1, '\0') + bytes +
                                                  std::string(1, static_cast<char>(bytes.size())));
    };
    c.AdicionarBufferResposta(serial("\x02"
                                     "00.500\x03\r\n"));
    // The line end come apart behind the frame is that frame's; bytes of no
    // frame are dropped, and said to be.
    c.AdicionarBufferResposta(serial("\r\n"));
    c.AdicionarBufferResposta(serial("*"));
    EXPECT_TRUE(ev.dados.empty());
    EXPECT_EQ(ev.pesos, std::vector<double>{0.5});
    EXPECT_EQ(std::count_if(
                  ev.log.begin(), ev.log.end(),
                  [](const std::string& l) { return l.find("Balança sem pesagem") != std::string::npos; }),
              1);
    EXPECT_EQ(std::count_if(ev.log.begin(), ev.log.end(),
                            [](const std::string& l) {
                                return l.find("de nenhum quadro descartados") != std::string::npos;
                            }),
              1);
    c.AdicionarBufferResposta(TRUDuMTerPMTG::PrepararCmd(29, std::string("5")));
    EXPECT_EQ(ev.dados, std::vector<std::string>{"5"});
}

TEST_F(Component, PmtgKeyFramesSplitAcrossReadsAreJoined) {
    TRUDuMTerConexao& c = Connect(mtrPMTG);
    const std::string frame = TRUDuMTerPMTG::PrepararCmd(29, std::string("5"));
    c.AdicionarBufferResposta(frame.substr(0, 3));
    EXPECT_TRUE(ev.dados.empty());
    c.AdicionarBufferResposta(frame.substr(3) + frame);
    EXPECT_EQ(ev.dados, (std::vector<std::string>{"5", "5"}));
}

// With the socket's sequence, a key reaches the application in its turn
// behind work queued before it (another terminal's dialog step), and bytes
// the terminal sends meanwhile wait for that delivery: they are not in the
// buffer when it runs, and settle on their own afterwards.
// A key the application answers later (on a worker of its own) holds the
// terminal's later keys, which reach it in order once it is answered, each
// followed by its echo only then; every reply is cut and interpreted once,
// also the ones that wait.
TEST_F(Component, AKeyAnsweredLaterHoldsTheLaterKeysInOrderAndEachReplyIsReadOnce) {
    TRUDuMTerConexao& c = Connect(mtrVT100);
    std::vector<TRUDuMTerRecebimentoRef> held;
    mter.OnRecebeDados = [&](TObject*, const std::string&, const std::string& r, TRUDuMTerEchoMode&) {
        ev.dados.push_back(r);
        held.push_back(mter.AdiaResposta());
    };
    // Terminal replies end with the terminator; VT100 takes one key a reply.
    mter.SetTerminador("#13");
    c.AdicionarBufferResposta("1\r2\r");
    c.AdicionarBufferResposta("3\r");
    EXPECT_EQ(ev.dados, std::vector<std::string>{"1\r"});
    EXPECT_TRUE(c.AguardandoAplicacao());
    EXPECT_TRUE(Queued(c).empty()); // no echo before the answer
    EXPECT_EQ(c.RespostasInterpretadas(), 3u);
    mter.EnviarTexto(kIP, "TELA"); // what the application sends for the key
    held[0]->Concluir(mdeNormal);
    EXPECT_EQ(ev.dados, (std::vector<std::string>{"1\r", "2\r"}));
    EXPECT_EQ(Queued(c), (std::vector<std::string>{"TELA", "1"}));
    held[0]->Concluir(mdeNormal); // once only
    held[1]->Concluir(mdeNone);
    held[2]->Concluir(mdePassword);
    EXPECT_EQ(ev.dados, (std::vector<std::string>{"1\r", "2\r", "3\r"}));
    EXPECT_EQ(Queued(c), (std::vector<std::string>{"TELA", "1", "*"}));
    EXPECT_FALSE(c.AguardandoAplicacao());
    EXPECT_EQ(c.RespostasInterpretadas(), 3u);
    // A key nobody answers (its work dropped) is let through all the same.
    c.AdicionarBufferResposta("4\r5\r");
    held.back().reset();
    held.pop_back();
    EXPECT_EQ(ev.dados.size(), 4u);
    platform::Dispatcher::Instance().ProcessQueuedCalls();
    EXPECT_EQ(ev.dados.size(), 5u);
}

// A handler may answer its key at once, from inside itself: the next key
// comes in from there, and each key is echoed once, in order.
TEST_F(Component, AKeyAnsweredInsideItsHandlerIsEchoedOnceAndLetsTheNextOneIn) {
    TRUDuMTerConexao& c = Connect(mtrVT100);
    mter.SetTerminador("#13");
    mter.OnRecebeDados = [&](TObject*, const std::string&, const std::string& r, TRUDuMTerEchoMode&) {
        ev.dados.push_back(r);
        TRUDuMTerRecebimentoRef h = mter.AdiaResposta();
        mter.EnviarTexto(kIP, "T" + r.substr(0, 1));
        h->Concluir(mdeNormal);
    };
    c.AdicionarBufferResposta("1\r2\r");
    EXPECT_EQ(ev.dados, (std::vector<std::string>{"1\r", "2\r"}));
    EXPECT_EQ(Queued(c), (std::vector<std::string>{"T1", "1", "T2", "2"}));
    EXPECT_FALSE(c.AguardandoAplicacao());
}

// Destroying the component waits for its server's threads, and while it
// waits the main thread runs the calls queued so far. A connection's tick
// queued just before (here the command pump, held back by not running the
// loop) must find its connection gone, not send through the server being
// freed or report to the application.
TEST(ComponentLifetime, TicksQueuedBeforeDestructionDoNothing) {
    Events e;
    auto m = std::make_unique<TRUDuMTer>();
    e.Attach(*m);
    m->SetModelo(mtrVT100);
    m->SetEchoMode(mdeNone);
    m->SetWaitInterval(0);
    TRUDuMTerConexao& c = *m->Conexoes()->New(kIP);
    // Its terminal keyed: what is sent to it goes out.
    c.AdicionarBufferResposta("1");
    m->EnviarTexto(kIP, "x");
    ASSERT_EQ(Queued(c), std::vector<std::string>{"x"});
    // The pump ticks every 10 ms on its own thread; its tick waits in the
    // main thread's queue until something runs the queue. The thread wakes
    // the loop when it hands one over.
    std::atomic<bool> queued{false};
    platform::Dispatcher::Instance().SetWakeHandler([&] {
        if (!platform::Dispatcher::Instance().IsMainThread()) queued = true;
    });
    EXPECT_TRUE(testsupport::WaitUntil([&] { return queued.load(); }));
    platform::Dispatcher::Instance().SetWakeHandler(nullptr);
    const size_t logged = e.log.size();
    m.reset();
    EXPECT_EQ(e.log.size(), logged);
}

TEST_F(Component, BytesThatNeverEndAReplyAreNotKeptWithoutLimit) {
    mter.SetTerminador("#13");
    TRUDuMTerConexao& c = Connect(mtrVT100);
    const std::string junk(1024, 'A');
    for (int i = 0; i < 1024; ++i)
        c.AdicionarBufferResposta(junk);
    EXPECT_EQ(c.Buffer().size(), 256u * 1024);
    EXPECT_TRUE(ev.Logged("Terminal: 10.0.0.5 - Resposta descartada: 1024 bytes"));
    EXPECT_TRUE(ev.dados.empty());
    // The terminal is still served: its next reply ends what is kept.
    c.AdicionarBufferResposta("7\r");
    EXPECT_TRUE(c.Buffer().empty());
    EXPECT_EQ(ev.dados.size(), 1u);
}

TEST(ComponentSettings, TerminatorNotation) {
    struct Case {
        std::string set, text, raw;
    } cases[] = {
        {"#13 | CR", "#13 | CR", "\r"},
        {"XY", "#88,#89", "XY"},
        {"#13,#10", "#13,#10", "\r\n"},
        {"#2,AB,#3", "#2,AB,#3",
         "\x02"
         "AB\x03"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        TRUDuMTer m;
        m.SetTerminador(c.set);
        EXPECT_EQ(m.Terminador(), c.text) << c.set;
        EXPECT_EQ(m.TerminadorAsc(), c.raw) << c.set;
    }
    TRUDuMTer m;
    EXPECT_EQ(m.TerminadorBalanca(), "#3");
    EXPECT_EQ(m.TerminadorBalancaAsc(), "\x03");
}

TEST(ComponentSettings, DefaultsAndClamping) {
    TRUDuMTer m;
    EXPECT_EQ(m.IP(), "0.0.0.0");
    EXPECT_EQ(m.Port(), "0");
    EXPECT_EQ(m.TimeOut(), 1000);
    EXPECT_EQ(m.WaitInterval(), 100);
    EXPECT_EQ(m.DisplayLinhas(), 4);
    EXPECT_EQ(m.DisplayColunas(), 20);
    EXPECT_EQ(m.PasswordChar(), '*');
    EXPECT_EQ(m.Modelo(), mtrNenhum);
    m.SetWaitInterval(-3);
    EXPECT_EQ(m.WaitInterval(), 0);
    m.SetWaitInterval(9000);
    EXPECT_EQ(m.WaitInterval(), 5000);
}

TEST(ComponentSettings, ActivatingWithoutAModelRaisesAndStaysStopped) {
    Events e;
    TRUDuMTer m;
    e.Attach(m);
    try {
        m.Ativar();
        FAIL();
    } catch (const Exception& ex) {
        EXPECT_EQ(ex.Message(), "Modelo ainda não foi definido");
    }
    EXPECT_FALSE(m.Ativo());
    EXPECT_TRUE(e.log.empty()); // no banner
}

TEST(ComponentSettings, DuplicateConnectionIsRefused) {
    TRUDuMTer m;
    m.Conexoes()->New(kIP);
    try {
        m.Conexoes()->New(kIP);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Conexão com: 10.0.0.5 já existe");
    }
    EXPECT_EQ(m.Conexoes()->GetConexao(""), nullptr);
    m.Conexoes()->Remove(kIP);
    EXPECT_EQ(m.Conexoes()->Count(), 0);
}

// A log folder that cannot be written loses the lines but is not silent.
TEST(ComponentLog, ALogThatCannotBeWrittenIsSaidOnceOnStandardError) {
    testsupport::TempDir dir;
    std::ofstream(dir.File("pasta")) << "x";
    testing::internal::CaptureStderr();
    {
        TRUDuMTer m;
        m.SetArqLog(dir.File("pasta/_VorlaneMicroTerminal.log"));
        for (int i = 0; i < 20; ++i)
            m.GravaLog("linha " + std::to_string(i), false);
        m.DescarregarLog();
    }
    const std::string erro = testing::internal::GetCapturedStderr();
    EXPECT_EQ(erro, "Log \"" + dir.File("pasta/_VorlaneMicroTerminal.log") +
                        "\" não pode ser escrito: Not a directory\n");
}

TEST(ComponentLog, LinesGoToTheFileUnlessTheHandlerTakesThem) {
    testsupport::TempDir dir;
    TRUDuMTer m;
    m.SetArqLog(dir.File("_VorlaneMicroTerminal.log"));
    m.GravaLog("first \x02", true);
    m.OnGravarLog = [](TObject*, const std::string& line, bool& tratado) { tratado = line == "secret"; };
    m.GravaLog("secret", false);
    m.GravaLog("last", false);
    m.DescarregarLog();
    std::ifstream in(m.ArqLog(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    EXPECT_EQ(text.find("secret"), std::string::npos);
    // " -- dd/mm hh:nn:ss:zzz -- text" CR LF
    ASSERT_GE(text.size(), 26u);
    EXPECT_EQ(text.substr(0, 4), " -- ");
    EXPECT_EQ(text.substr(22, 4), " -- ");
    EXPECT_EQ(text.substr(26, 13), "first [STX]\r\n");
    EXPECT_NE(text.find(" -- last\r\n"), std::string::npos);
}

} // namespace

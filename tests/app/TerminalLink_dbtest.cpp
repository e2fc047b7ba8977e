// A terminal's link end to end, with the program, simulated terminals of
// each protocol and the test database: what the terminal keys while its
// scale is awaited, the scale's bytes no weighing awaits, a client of its
// address while its scale is silent, and an on-line answer that comes
// after its check gave up.
#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/MicroTerminal.Base.h"
#include "app/uDMComanda.h"
#include "support/AppFixture.h"
#include "terminals/server/RUDuMTer.h"
#include "terminals/server/RUDuMTerPMTG.h"
#include "terminals/server/RUDuSocket.h"

using apptest::Linha0;
using apptest::Programa;
using apptest::Sql;
using termsim::TerminalSimulator;

namespace {

class TerminalLink : public ::testing::Test {
protected:
    void SetUp() override { apptest::RecarregaDadosDemo(); }
    void TearDown() override { apptest::RecarregaDadosDemo(); }

    static void ComBalanca(const std::string& ip) {
        Sql("insert into microterminal (ip, usabalanca, modelobalanca, portabalanca) values ('" + ip +
            "', true, 'Toledo', 1)");
    }
    static long NoLog(const Programa& p, const std::string& texto) {
        const auto& log = p.Log();
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& l) { return l.find(texto) != std::string::npos; });
    }
};

struct Modelo {
    const char* nome; // as the settings name it
    termsim::Protocol protocolo;
};
void PrintTo(const Modelo& m, std::ostream* os) {
    *os << m.nome;
}
const Modelo kModelos[] = {{"mtrPMTG", termsim::Protocol::PMTG},
                           {"mtrStxEtx", termsim::Protocol::StxEtx},
                           {"mtrSB100", termsim::Protocol::SB100}};

// The cases every protocol shows alike, one test per protocol.
class TerminalLinkModelos : public TerminalLink, public ::testing::WithParamInterface<Modelo> {};

Programa::Opcoes Opcoes(const Modelo& m) {
    Programa::Opcoes o;
    o.modelo = m.nome;
    return o;
}

termsim::Options Simulado(const Programa& p, const Modelo& m, const std::string& ip) {
    termsim::Options o;
    o.port = p.Porta();
    o.localAddress = ip;
    o.protocol = m.protocolo;
    return o;
}

// Keys a text (one key at a time) and waits for its echo on the second line.
void Digita(Programa& p, TerminalSimulator& t, const std::string& texto) {
    const std::string antes = t.Line(1);
    for (const char c : texto)
        ASSERT_TRUE(t.SendKeys(std::string(1, c)));
    ASSERT_TRUE(p.Espera([&] { return t.Line(1) == antes + texto; }, 10000)) << t.Line(1);
}

// Connects a terminal and brings its dialog to the item prompt of table 2.
void AteOItem(Programa& p, TerminalSimulator& t, const Modelo& m) {
    ASSERT_TRUE(t.Connect(2000));
    // A PMTG terminal answers the welcome; the others speak when keyed.
    if (m.protocolo != termsim::Protocol::PMTG) {
        ASSERT_TRUE(t.SendKeys("\r"));
    }
    ASSERT_TRUE(p.Espera([&] { return Linha0(t) == "Mesa:"; }, 10000)) << Linha0(t);
    Digita(p, t, "2");
    ASSERT_TRUE(t.SendKeys("\r"));
    ASSERT_TRUE(p.Espera([&] { return Linha0(t).rfind("Mesa: 2 Item:", 0) == 0; }, 10000)) << Linha0(t);
}

// With the terminal at the weight's prompt, Enter asks the scale again,
// which answers 0,5 kg, and the next Enter stores the line with it.
void PesaEGrava(Programa& p, TerminalSimulator& t) {
    t.SetWeightReply("\x02"
                     "000500\x03");
    ASSERT_TRUE(t.SendKeys("\r"));
    EXPECT_TRUE(p.Espera([&] { return Linha0(t) == "Buffet por Quilo"; })) << Linha0(t);
    ASSERT_TRUE(t.SendKeys("\r"));
    EXPECT_TRUE(p.Espera([&] { return Sql("select count(*) from produtopedido") == "1"; }));
    EXPECT_EQ(Sql("select codproduto, quantidade from produtopedido"), "456|0.5");
}

// A PMTG terminal tells a key from its scale's bytes: a key typed while the
// scale is awaited is a key, never a weight (a "5" used to become 0,005 kg,
// stored with one Enter), and the scale is still read when it answers.
TEST_F(TerminalLink, AKeyTypedWhileTheScaleIsAwaitedIsAKeyNotTheWeight) {
    const std::string ip = "127.0.0.91";
    ComBalanca(ip);
    const Modelo& pmtg = kModelos[0];
    Programa p(Opcoes(pmtg));
    TerminalSimulator t(Simulado(p, pmtg, ip)); // the scale stays silent
    AteOItem(p, t, pmtg);
    if (HasFatalFailure()) return;
    Digita(p, t, "456"); // a product sold by the kilogram
    ASSERT_TRUE(t.SendKeys("\r"));
    ASSERT_TRUE(p.Espera([&] { return t.ScaleRequests() == 1 && Linha0(t) == "Aguardando Peso"; }));
    p.Pump(300);
    ASSERT_TRUE(t.SendKeys("5"));
    // The key reaches the dialog while the scale is still awaited (its echo
    // waits behind the weighing).
    EXPECT_TRUE(p.Espera([&] { return NoLog(p, "RecebeResposta: 1 bytes -> 5") == 1; }, 2000));
    EXPECT_EQ(NoLog(p, "RecebePeso:"), 0);
    // The scale's silence is a failed weighing, as ever.
    ASSERT_TRUE(p.Espera([&] { return NoLog(p, "RecebePeso:") == 1; }));
    EXPECT_EQ(NoLog(p, "RecebePeso: -9"), 1);
    EXPECT_TRUE(p.Espera([&] { return t.Line(1) == "5"; }, 2000)) << t.Line(1);
    EXPECT_EQ(Linha0(t), "Aguardando Peso");
    ASSERT_NE(p.Dialogo(ip), nullptr);
    EXPECT_EQ(p.Dialogo(ip)->Peso(), 0);
    EXPECT_EQ(Sql("select count(*) from produtopedido"), "0");

    // Enter asks again, and the scale's answer is the weight.
    PesaEGrava(p, t);
}

// A working terminal whose scale stays silent is not taken over by a client
// of its address that speaks meanwhile: the scale's silence is not the
// terminal's. The terminal answers the check behind the weighing, the
// client is refused, and the waiter goes on weighing.
TEST_P(TerminalLinkModelos, AClientOfTheAddressDoesNotTakeOverATerminalWhoseScaleIsSilent) {
    const Modelo& m = GetParam();
    const std::string ip = "127.0.0.92";
    ComBalanca(ip);
    Programa p(Opcoes(m));
    TerminalSimulator garcom(Simulado(p, m, ip));
    AteOItem(p, garcom, m);
    if (HasFatalFailure()) return;
    Digita(p, garcom, "456");
    ASSERT_TRUE(garcom.SendKeys("\r"));
    ASSERT_TRUE(p.Espera([&] { return garcom.ScaleRequests() == 1; }));
    p.Pump(30);
    TerminalSimulator cliente(Simulado(p, m, ip));
    ASSERT_TRUE(cliente.Connect(2000));
    if (m.protocolo == termsim::Protocol::PMTG) {
        ASSERT_TRUE(p.Espera([&] { return cliente.WelcomeCount() == 1; }));
    }
    ASSERT_TRUE(cliente.SendKeys("9"));

    EXPECT_TRUE(p.Espera([&] { return cliente.ClosedByPeer(); }, 15000));
    EXPECT_TRUE(p.Espera([&] { return NoLog(p, "RecebePeso: -9") == 1; }));
    p.Pump(200);
    EXPECT_FALSE(garcom.ClosedByPeer());
    EXPECT_EQ(NoLog(p, "Nova conexão substitui a anterior"), 0);
    EXPECT_NE(Linha0(cliente), "Aguardando Peso");
    EXPECT_EQ(Linha0(garcom), "Aguardando Peso");

    // The waiter's next key is the waiter's: Enter asks the scale again.
    PesaEGrava(p, garcom);
}

// An on-line answer that comes after its check gave up (a busy access point,
// say) reports the terminal back on line; it is no key: the table the waiter
// keys next at "Mesa:" is the one keyed.
TEST_P(TerminalLinkModelos, ALateOnLineAnswerIsNoKeyAtTheTablePrompt) {
    const Modelo& m = GetParam();
    const std::string ip = "127.0.0.93";
    Programa p(Opcoes(m));
    termsim::Options o = Simulado(p, m, ip);
    o.answerOnline = false; // the answer is sent by hand, late
    TerminalSimulator t(o);
    ASSERT_TRUE(t.Connect(2000));
    if (m.protocolo != termsim::Protocol::PMTG) {
        ASSERT_TRUE(t.SendKeys("\r"));
    }
    ASSERT_TRUE(p.Espera([&] { return Linha0(t) == "Mesa:"; }, 10000)) << Linha0(t);
    ASSERT_TRUE(p.Espera([&] { return p.DM().RUDUMicroTerminal->Conexoes()->GetConexao(ip) != nullptr; }));

    p.DM().RUDUMicroTerminal->VerificarOnline(ip);
    ASSERT_TRUE(p.Espera([&] { return NoLog(p, "RecebeOnLine: NÃO") == 1; }));
    const std::string resposta = m.protocolo == termsim::Protocol::PMTG
                                     ? TRUDuMTerPMTG::PrepararCmd(pmtg::kOnlineResposta, std::string())
                                     : std::string("\x02ON\x03");
    const long teclas = NoLog(p, "RecebeResposta:");
    ASSERT_TRUE(t.SendRaw(resposta));
    EXPECT_TRUE(p.Espera([&] { return NoLog(p, "RecebeOnLine: SIM") == 1; }));
    p.Pump(100);
    EXPECT_EQ(NoLog(p, "RecebeResposta:"), teclas);
    EXPECT_EQ(t.Line(1), "");

    Digita(p, t, "2");
    ASSERT_TRUE(t.SendKeys("\r"));
    EXPECT_TRUE(p.Espera([&] { return Linha0(t).rfind("Mesa: 2 Item:", 0) == 0; }, 10000)) << Linha0(t);
}

// A scale frame that no weighing awaits (unasked, or after the weighing
// timed out) is never typed into the dialog: an STX-ETX or SB100 terminal
// delivered it as the keys "000500", whose CR LF tail was an Enter at
// "Mesa:", and a PMTG serial-data frame ending in CR LF was keys too. Come
// late for a weighing, it is the weight the dialog still waits for.
TEST_P(TerminalLinkModelos, AScaleFrameNoWeighingAwaitsIsNotTypedIntoTheDialog) {
    const Modelo& m = GetParam();
    const std::string ip = "127.0.0.95";
    ComBalanca(ip);
    Programa p(Opcoes(m));
    TerminalSimulator t(Simulado(p, m, ip)); // the scale stays silent; its frame is sent by hand
    const std::string bytes = "\x02"
                              "000500\x03\r\n";
    const std::string quadro =
        m.protocolo == termsim::Protocol::PMTG
            ? TRUDuMTerPMTG::PrepararCmd(pmtg::kDadosSerial,
                                         std::string(1, '\0') + bytes +
                                             std::string(1, static_cast<char>(bytes.size())))
            : bytes;
    ASSERT_TRUE(t.Connect(2000));
    if (m.protocolo != termsim::Protocol::PMTG) {
        ASSERT_TRUE(t.SendKeys("\r"));
    }
    ASSERT_TRUE(p.Espera([&] { return Linha0(t) == "Mesa:"; }, 10000)) << Linha0(t);

    const long teclas = NoLog(p, "RecebeResposta:");
    ASSERT_TRUE(t.SendRaw(quadro));
    EXPECT_TRUE(p.Espera([&] { return NoLog(p, "Balança sem pesagem") == 1; }));
    p.Pump(300);
    EXPECT_EQ(NoLog(p, "RecebeResposta:"), teclas);
    EXPECT_EQ(Linha0(t), "Mesa:");
    EXPECT_EQ(t.Line(1), "");

    // The table keyed next is the one keyed.
    Digita(p, t, "2");
    ASSERT_TRUE(t.SendKeys("\r"));
    ASSERT_TRUE(p.Espera([&] { return Linha0(t).rfind("Mesa: 2 Item:", 0) == 0; }, 10000)) << Linha0(t);

    // The weighing times out; the scale's frame then is no key either.
    Digita(p, t, "456");
    ASSERT_TRUE(t.SendKeys("\r"));
    ASSERT_TRUE(p.Espera([&] { return t.ScaleRequests() == 1; }));
    ASSERT_TRUE(p.Espera([&] { return NoLog(p, "RecebePeso: -9") == 1; }));
    const long depois = NoLog(p, "RecebeResposta:");
    ASSERT_TRUE(t.SendRaw(quadro));
    EXPECT_TRUE(p.Espera([&] { return NoLog(p, "Balança sem pesagem") == 2; }));
    EXPECT_TRUE(p.Espera([&] { return Linha0(t) == "Buffet por Quilo" && t.Line(1) == "Q: 0,5 R$ 29,95"; }))
        << Linha0(t) << " / " << t.Line(1);
    EXPECT_EQ(NoLog(p, "RecebeResposta:"), depois);
    ASSERT_TRUE(t.SendKeys("\r"));
    EXPECT_TRUE(p.Espera([&] { return Sql("select count(*) from produtopedido") == "1"; }));
    EXPECT_EQ(Sql("select codproduto, quantidade from produtopedido"), "456|0.5");
}

// Eight clients of a terminal's address each send the first byte of a key's
// frame and nothing more (PMTG, the default model): they are closed as silent
// once the answer time-out from their byte has passed, and the terminal then
// is served and its line stored (they used to keep it out of its address for
// as long as they stayed: "limite por endereço 8", the terminal refused).
TEST_F(TerminalLink, EightClientsThatSendOneByteAndNothingMoreDoNotKeepTheTerminalOut) {
    const Modelo& m = kModelos[0];
    const std::string ip = "127.0.0.95";
    ComBalanca(ip);
    Programa p(Opcoes(m));
    const std::string byte = TRUDuMTerPMTG::PrepararCmd(pmtg::kTecla, "1").substr(0, 1);
    std::vector<std::unique_ptr<TerminalSimulator>> clientes;
    for (int i = 0; i < 8; ++i) {
        termsim::Options o = Simulado(p, m, ip);
        o.answerCommands = false;
        o.answerOnline = false;
        clientes.push_back(std::make_unique<TerminalSimulator>(o));
        ASSERT_TRUE(clientes.back()->Connect(2000));
        clientes.back()->SetSilent(true);
        ASSERT_TRUE(clientes.back()->SendRaw(byte));
    }
    EXPECT_TRUE(p.Espera([&] {
        return std::all_of(clientes.begin(), clientes.end(), [](const auto& c) { return c->ClosedByPeer(); });
    }));
    // Their ends told: the address counts a link until then.
    EXPECT_TRUE(p.Espera([&] { return p.DM().RUDUMicroTerminal->TCPServer()->Workers().size() == 0; }));
    TerminalSimulator garcom(Simulado(p, m, ip));
    AteOItem(p, garcom, m);
    if (HasFatalFailure()) return;
    Digita(p, garcom, "456");
    ASSERT_TRUE(garcom.SendKeys("\r"));
    ASSERT_TRUE(p.Espera([&] { return garcom.ScaleRequests() == 1; }));
    PesaEGrava(p, garcom);
    EXPECT_EQ(NoLog(p, "limite por endereço"), 0);
}

// After a terminal's link ends (a FIN), a silent client of its address
// connects; the terminal's new link connects and speaks at once (PMTG: its
// answer to the welcome; the others: Enter), and the client keys 20, 50 or
// 80 ms later, while that answer still settles (a receive wait of 100 ms):
// the terminal is served, with the table it had typed, and the client's key
// goes nowhere.
TEST_P(TerminalLinkModelos, AClientThatKeysRightAfterTheTerminalsNewLinkSpokeAfterItsFinTakesNothing) {
    const Modelo& m = GetParam();
    const std::string ip = "127.0.0.96";
    for (const int atraso : {20, 50, 80}) {
        SCOPED_TRACE(std::to_string(atraso) + " ms");
        Programa p(Opcoes(m));
        p.DM().RUDUMicroTerminal->SetWaitInterval(100);
        TerminalSimulator velho(Simulado(p, m, ip));
        ASSERT_TRUE(velho.Connect(2000));
        if (m.protocolo != termsim::Protocol::PMTG) {
            ASSERT_TRUE(velho.SendKeys("\r"));
        }
        ASSERT_TRUE(p.Espera([&] { return Linha0(velho) == "Mesa:"; })) << Linha0(velho);
        Digita(p, velho, "2");
        velho.Disconnect();
        ASSERT_TRUE(p.Espera([&] { return NoLog(p, "Terminal: " + ip + " - Desconectou") == 1; }));
        termsim::Options calado = Simulado(p, m, ip);
        calado.answerCommands = false;
        calado.answerOnline = false;
        TerminalSimulator cliente(calado);
        ASSERT_TRUE(cliente.Connect(2000));
        cliente.SetSilent(true);
        ASSERT_TRUE(p.Espera([&] { return NoLog(p, "Terminal: " + ip + " - Conectou") == 2; }));
        p.Pump(100);
        TerminalSimulator novo(Simulado(p, m, ip));
        ASSERT_TRUE(novo.Connect(2000));
        if (m.protocolo == termsim::Protocol::PMTG) {
            ASSERT_TRUE(p.Espera([&] { return novo.WelcomeCount() == 1; }));
        } else {
            ASSERT_TRUE(novo.SendKeys("\r"));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(atraso));
        ASSERT_TRUE(cliente.SendKeys("5"));
        EXPECT_TRUE(p.Espera([&] { return cliente.ClosedByPeer(); }, 15000));
        // The dialog as it was left, with the table typed on the old link (and
        // elsewhere taken by the new link's Enter).
        EXPECT_TRUE(p.Espera([&] {
            return m.protocolo == termsim::Protocol::PMTG ? Linha0(novo) == "Mesa:" && novo.Line(1) == "2"
                                                          : Linha0(novo).rfind("Mesa: 2 Item:", 0) == 0;
        })) << Linha0(novo)
            << " / " << novo.Line(1);
        Digita(p, novo, "3");
        EXPECT_FALSE(novo.ClosedByPeer());
        EXPECT_EQ(novo.Line(1).find('5'), std::string::npos) << novo.Line(1);
        EXPECT_EQ(NoLog(p, " - Teclou"), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Protocolos, TerminalLinkModelos, ::testing::ValuesIn(kModelos),
                         [](const ::testing::TestParamInfo<Modelo>& i) { return std::string(i.param.nome); });

// The models whose terminals forward their scale's bytes as they come.
class TerminalLinkEncaminha : public TerminalLink, public ::testing::WithParamInterface<Modelo> {
protected:
    // Keys `keys` as one reply `after` ms into a weighing of the product
    // sold by weight, then the scale answers 0.5 kg: the keys must stay a
    // key and the scale's frame be the weight stored.
    void KeysDuringAWeighing(const std::string& ip, const std::string& keys, int after) {
        const Modelo& m = GetParam();
        ComBalanca(ip);
        Programa p(Opcoes(m));
        TerminalSimulator t(Simulado(p, m, ip)); // the scale answers by hand, late
        AteOItem(p, t, m);
        if (HasFatalFailure()) return;
        Digita(p, t, "456");
        ASSERT_TRUE(t.SendKeys("\r"));
        ASSERT_TRUE(p.Espera([&] { return t.ScaleRequests() == 1 && Linha0(t) == "Aguardando Peso"; }));
        p.Pump(after);
        ASSERT_TRUE(t.SendKeys(keys));
        const std::string recebida = "RecebeResposta: " + std::to_string(keys.size()) + " bytes -> " + keys;
        EXPECT_TRUE(p.Espera([&] { return NoLog(p, recebida) == 1; }, 2000));
        p.Pump(200);
        EXPECT_EQ(NoLog(p, "RecebePeso:"), 0);
        ASSERT_TRUE(t.SendRaw("\x02"
                              "000500\x03"));
        EXPECT_TRUE(p.Espera([&] {
            return Linha0(t) == "Buffet por Quilo" && t.Line(1) == "Q: 0,5 R$ 29,95";
        })) << Linha0(t)
            << " / " << t.Line(1);
        EXPECT_EQ(NoLog(p, "RecebePeso:"), 1);
        EXPECT_EQ(NoLog(p, "RecebePeso: 0,5000"), 1);
        ASSERT_TRUE(t.SendKeys("\r"));
        EXPECT_TRUE(p.Espera([&] { return Sql("select count(*) from produtopedido") == "1"; }));
        EXPECT_EQ(Sql("select codproduto, quantidade from produtopedido"), "456|0.5");
    }
};

// A key typed while the scale is awaited is a key, and the scale's answer
// after it the weight: "5" typed 300 ms into the wait was stored as 0.005 kg
// and the real 0.5 kg frame typed into the confirmation.
TEST_P(TerminalLinkEncaminha, AKeyTypedDuringAWeighingIsAKeyAndTheScalesAnswerIsTheWeight) {
    KeysDuringAWeighing("127.0.0.94", "5", 300);
}

// A key frame with a line end behind it ("2" ETX CR LF) is the key alone:
// its CR was an Enter at "Mesa:".
TEST_P(TerminalLinkEncaminha, ALineEndBehindAKeysFrameIsNoEnter) {
    const Modelo& m = GetParam();
    const std::string ip = "127.0.0.96";
    Programa p(Opcoes(m));
    TerminalSimulator t(Simulado(p, m, ip));
    ASSERT_TRUE(t.Connect(2000));
    ASSERT_TRUE(t.SendKeys("\r"));
    ASSERT_TRUE(p.Espera([&] { return Linha0(t) == "Mesa:"; }, 10000)) << Linha0(t);
    ASSERT_TRUE(t.SendRaw("\x02"
                          "2\x03\r\n"));
    EXPECT_TRUE(p.Espera([&] { return t.Line(1) == "2"; }, 2000)) << t.Line(1);
    p.Pump(300);
    EXPECT_EQ(Linha0(t), "Mesa:");
    EXPECT_EQ(t.Line(1), "2");
    ASSERT_TRUE(t.SendKeys("\r"));
    EXPECT_TRUE(p.Espera([&] { return Linha0(t).rfind("Mesa: 2 Item:", 0) == 0; }, 10000)) << Linha0(t);
}

// A number sent as one reply during a weighing ("12345", a bar-code reader
// on the terminal) is a key, not the scale's frame: it was the weight,
// stored as 12.345 kg, and the scale's real frame that followed was dropped.
TEST_P(TerminalLinkEncaminha, ANumberSentAsOneReplyDuringAWeighingIsAKey) {
    KeysDuringAWeighing("127.0.0.97", "12345", 0);
}

INSTANTIATE_TEST_SUITE_P(Protocolos, TerminalLinkEncaminha, ::testing::Values(kModelos[1], kModelos[2]),
                         [](const ::testing::TestParamInfo<Modelo>& i) { return std::string(i.param.nome); });

// A bar code sent as one reply at the item prompt, on a terminal with a
// scale and without one.
struct Codigo {
    Modelo modelo;
    bool comBalanca;
};
void PrintTo(const Codigo& c, std::ostream* os) {
    *os << c.modelo.nome << (c.comBalanca ? " with a scale" : " without a scale");
}
class TerminalLinkCodigo : public TerminalLink, public ::testing::WithParamInterface<Codigo> {};

// The bar code was taken for a scale frame (the application's scale read
// its first five digits): it vanished with nothing echoed, "Balança sem
// pesagem" in the log, and the waiter's next Enter left the table. Now it
// is the product's code, echoed, and Enter shows the product.
TEST_P(TerminalLinkCodigo, ABarCodeSentAsOneReplyShowsTheProduct) {
    const Codigo& c = GetParam();
    const std::string ip = "127.0.0.98";
    if (c.comBalanca) ComBalanca(ip);
    Programa p(Opcoes(c.modelo));
    TerminalSimulator t(Simulado(p, c.modelo, ip));
    AteOItem(p, t, c.modelo);
    if (HasFatalFailure()) return;
    struct Passo {
        const char* codigo;
        const char* produto;
        const char* linha;
    } passos[] = {
        {"7891234567895", "Cerveja Long Neck", "Q: 1 R$ 8,50"},
        {"0000000001236", "Agua Mineral 500ml", "Q: 1 R$ 4,00"},
    };
    for (const Passo& passo : passos) {
        ASSERT_TRUE(t.SendKeys(passo.codigo));
        EXPECT_TRUE(p.Espera([&] { return t.Line(1) == passo.codigo; }, 5000))
            << passo.codigo << ": " << t.Line(1);
        ASSERT_TRUE(t.SendKeys("\r"));
        EXPECT_TRUE(p.Espera([&] { return Linha0(t) == passo.produto && t.Line(1) == passo.linha; }, 10000))
            << passo.codigo << ": " << Linha0(t) << " / " << t.Line(1);
        ASSERT_TRUE(t.SendKeys("\r")); // adds the product shown
        ASSERT_TRUE(p.Espera([&] { return Linha0(t).rfind("Mesa: 2 Item:", 0) == 0; }, 10000)) << Linha0(t);
    }
    EXPECT_EQ(NoLog(p, "Balança sem pesagem"), 0);
    EXPECT_TRUE(p.Espera([&] { return Sql("select count(*) from produtopedido") == "2"; }));
    EXPECT_EQ(Sql("select codproduto from produtopedido order by 1"), "1\n123");
}

const Modelo kVt100 = {"mtrVT100", termsim::Protocol::VT100};
INSTANTIATE_TEST_SUITE_P(Protocolos, TerminalLinkCodigo,
                         ::testing::Values(Codigo{kModelos[1], false}, Codigo{kModelos[1], true},
                                           Codigo{kModelos[2], false}, Codigo{kModelos[2], true},
                                           Codigo{kVt100, false}, Codigo{kVt100, true}),
                         [](const ::testing::TestParamInfo<Codigo>& i) {
                             return std::string(i.param.modelo.nome) +
                                    (i.param.comBalanca ? "ComBalanca" : "SemBalanca");
                         });

} // namespace

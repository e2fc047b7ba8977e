// The terminal manager's settings: "MicroTerminal.ini" read with its
// defaults, written back, and applied to the terminal component.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/MicroTerminal.h"
#include "app/UFuncoes.h"
#include "app/uDMComanda.h"
#include "platform/Dispatcher.h"
#include "support/TestSupport.h"

namespace {

// Gives each test its own folder and its own data module. A TMicroTerminal built in a test reads
// "MicroTerminal.ini" from that folder and configures dm->RUDUMicroTerminal as it is constructed,
// so the tests write the file first, then build the manager, then look at the component.
class TerminalManager : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Dispatcher::Instance().BindToCurrentThread();
        app_detail::SetPastaConfiguracao(pasta.Path());
        dm = std::make_unique<TDMComanda>();
        // Log lines land in the fixture's own list, where a test can search them; tratado tells
        // the caller that the line has been dealt with.
        dm->RUDUMicroTerminal->OnGravarLog = [this](TObject*, const std::string& l, bool& tratado) {
            log.push_back(l);
            tratado = true;
        };
    }
    void TearDown() override {
        // The log handler holds this fixture, so the component goes while log is still alive. Left
        // to the destructor, log would go first, being declared after dm.
        dm.reset();
        app_detail::SetPastaConfiguracao("");
    }
    // Replaces the whole file. The temporary stream is closed at the end of the statement, so the
    // text is on disk before the next line of the test runs.
    void Ini(const std::string& texto) { std::ofstream(pasta.File("MicroTerminal.ini")) << texto; }
    // A file that can't be opened reads as empty text, so a test that needs content has to check
    // for it.
    std::string LeIni() {
        std::ifstream in(pasta.File("MicroTerminal.ini"));
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    testsupport::TempDir pasta;
    std::unique_ptr<TDMComanda> dm;
    std::vector<std::string> log;
};

// Whether a TCP client gets through to ip:porta (something listens there).
bool Atende(const std::string& ip, int porta) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(porta));
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    // The kernel completes the connection for a listening socket by itself, so this succeeds
    // without the server having accepted yet, and the test can call it from its own thread.
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

} // namespace

TEST_F(TerminalManager, MissingFileGivesTheDefaults) {
    // No Ini() call comes before this, so there is no file to read. The manager hands out names as
    // text, while the component holds the matching enum value.
    TMicroTerminal m;
    EXPECT_EQ(m.Modelo(), "mtrPMTG");
    EXPECT_EQ(m.Porta(), "6550");
    EXPECT_EQ(m.EchoMode(), "mdeNormal");
    EXPECT_EQ(m.Terminador(), "");
    EXPECT_EQ(m.TimeOut(), 5000);
    const TRUDuMTer& c = *dm->RUDUMicroTerminal;
    EXPECT_EQ(c.Modelo(), mtrPMTG);
    EXPECT_EQ(c.Port(), "6550");
    EXPECT_EQ(c.TimeOut(), 5000);
    EXPECT_EQ(c.Terminador(), "");
    EXPECT_EQ(c.TerminadorBalanca(), "#3 | ETX");
}

TEST_F(TerminalManager, StoredSettingsConfigureTheComponent) {
    // The terminator contains a blank and a bar of its own: the value is everything after the
    // first "=", here "#13 | CR".
    Ini("[Terminal]\nModelo=mtrStxEtx\nPorta=7001\nEchoMode=mdePassword\nTerminador=#13 | "
        "CR\nTimeOut=2500\n");
    TMicroTerminal m;
    EXPECT_EQ(m.EchoMode(), "mdePassword");
    const TRUDuMTer& c = *dm->RUDUMicroTerminal;
    EXPECT_EQ(c.Modelo(), mtrStxEtx);
    EXPECT_EQ(c.Port(), "7001");
    EXPECT_EQ(c.Terminador(), "#13 | CR");
    EXPECT_EQ(c.TimeOut(), 2500);
    // The stored echo mode is the one keys are echoed with.
    EXPECT_EQ(c.EchoMode(), mdePassword);
}

TEST_F(TerminalManager, AnEchoModeThatIsNoneOfTheThreeIsRefusedByName) {
    std::string mensagem;
    // The handler writes to a local variable, so it is removed again as soon as the manager is
    // built, which is when the message appears.
    app_detail::SetExibeMensagem([&](const std::string& m) { mensagem = m; });
    Ini("[Terminal]\nEchoMode=mascarado\nTimeOut=2500\n");
    TMicroTerminal m;
    app_detail::SetExibeMensagem({});
    EXPECT_EQ(mensagem, "Erro ao Configurar Terminal!");
    // The message on screen is a general one; the key and the refused value are found only in the
    // log.
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find("EchoMode inválido em MicroTerminal.ini: \"mascarado\"") != std::string::npos;
    }));
    // Everything else is still applied; keys are echoed as typed meanwhile.
    EXPECT_EQ(dm->RUDUMicroTerminal->TimeOut(), 2500);
    EXPECT_EQ(dm->RUDUMicroTerminal->EchoMode(), mdeNormal);
}

TEST_F(TerminalManager, TheServerListensOnTheAddressGivenOrOnAll) {
    {
        // The inner block ends this manager before the file is written and a second one reads it.
        TMicroTerminal todos;
        EXPECT_EQ(dm->RUDUMicroTerminal->IP(), "0.0.0.0");
    }
    Ini("[Terminal]\nIP=127.0.0.1\n");
    TMicroTerminal m;
    EXPECT_EQ(dm->RUDUMicroTerminal->IP(), "127.0.0.1");
}

TEST_F(TerminalManager, ATimeOutThatIsNoNumberGivesTheDefault) {
    Ini("[Terminal]\nTimeOut=rapido\n");
    TMicroTerminal m;
    EXPECT_EQ(m.TimeOut(), 5000);
}

TEST_F(TerminalManager, AnEmptyPortOrTimeOutTakesTheDefault) {
    // Here the keys are present with nothing after the "=", a different case from a missing file
    // or key, with the same result.
    Ini("[Terminal]\nPorta=\nTimeOut=\n");
    TMicroTerminal m;
    EXPECT_EQ(m.Porta(), "6550");
    EXPECT_EQ(dm->RUDUMicroTerminal->Port(), "6550");
    EXPECT_EQ(dm->RUDUMicroTerminal->TimeOut(), 5000);
}

// What the start-up check of "MicroTerminal.ini" lets through is what the
// server can use as it is written; the rest is refused by key and value.
TEST(TerminalSettingsCheck, TakesOnlyWhatTheServerCanUseAndNamesTheKeyOfTheRest) {
    testsupport::TempDir pasta;
    const std::string arquivo = pasta.File("MicroTerminal.ini");
    // Each line is both the text written and the text expected in the refusal. Ports run from 1 to
    // 65535 in plain digits, so $1F4 and 0x1F4 are refused although both mean 500. The shortest
    // time-out taken is 100. An empty port, time-out or address passes, but an empty echo mode
    // does not.
    struct Caso {
        const char* linha;
        bool aceita;
    } casos[] = {
        {"Porta=6550", true},       {"Porta=1", true},      {"Porta=65535", true},
        {"Porta=", true},           {"Porta=0", false},     {"Porta=65536", false},
        {"Porta=$1F4", false},      {"Porta=0x1F4", false}, {"Porta=+500", false},
        {"Porta=-1", false},        {"Porta=1F4", false},   {"Porta=500.0", false},
        {"Porta=http", false},      {"Porta=5 00", false},  {"TimeOut=100", true},
        {"TimeOut=", true},         {"TimeOut=99", false},  {"TimeOut=abc", false},
        {"EchoMode=mdeNone", true}, {"EchoMode=", false},   {"EchoMode=mdenone", false},
        {"IP=127.0.0.1", true},     {"IP=", true},          {"IP=192.0.2.1", false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.linha);
        // The file is rewritten for each case with a valid model, so only the line under test can
        // cause a refusal.
        std::ofstream(arquivo) << "[Terminal]\nModelo=mtrPMTG\n" << c.linha << "\n";
        if (c.aceita) {
            EXPECT_NO_THROW(app_detail::ValidaConfiguracaoTerminal(arquivo));
            continue;
        }
        // Caught by hand because the message matters too: for "Porta=0" it must contain
        // "[Terminal] Porta=0".
        try {
            app_detail::ValidaConfiguracaoTerminal(arquivo);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("[Terminal] ") + c.linha), std::string::npos)
                << e.what();
        }
    }
}

// Values as an INI holds them (quoted, with blanks inside or around): what
// the start-up check takes is what the server is given, and it listens
// there. A quoted "500 " passed the check as 500 and reached the socket
// with its blank, which refused it.
TEST_F(TerminalManager, TheServerListensOnThePortAndAddressTheCheckTook) {
    struct Caso {
        const char* oque;
        const char* linhas; // %d: the port
        bool soLoopback;    // listens on 127.0.0.1 alone
        int timeOut;
    };
    const Caso casos[] = {
        {"a quoted port with a trailing blank", "Porta=\"%d \"", false, 5000},
        {"a quoted port with blanks around", "Porta=\" %d \"\nTimeOut=\" 3000 \"", false, 3000},
        {"blanks outside the quotes", "Porta=  \"%d\"  \nTimeOut= 3000 ", false, 3000},
        {"single quotes", "Porta='%d'\nIP='127.0.0.1'", true, 5000},
        {"a quoted address with blanks", "Porta=\"%d \"\nIP=\" 127.0.0.1 \"\nTimeOut=\"2500\"", true, 2500},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.oque);
        const testsupport::ReservedPort reservada;
        const int porta = reservada.Number();
        char linhas[256];
        // Puts the port in place of %d: with port 40123 the first case writes Porta="40123 ",
        // blank and quotes included.
        std::snprintf(linhas, sizeof linhas, c.linhas, porta);
        Ini(std::string("[Terminal]\nModelo=mtrPMTG\n") + linhas + "\n");
        ASSERT_NO_THROW(app_detail::ValidaConfiguracaoTerminal(pasta.File("MicroTerminal.ini")));
        TMicroTerminal m;
        bool ativo = false;
        EXPECT_NO_THROW(ativo = m.Inicializar());
        EXPECT_TRUE(ativo);
        const TRUDuMTer& componente = *dm->RUDUMicroTerminal;
        // Compared as text, so a blank or quote left in the port would show.
        EXPECT_EQ(componente.Port(), std::to_string(porta));
        EXPECT_EQ(componente.IP(), c.soLoopback ? "127.0.0.1" : "0.0.0.0");
        EXPECT_EQ(componente.TimeOut(), c.timeOut);
        EXPECT_TRUE(Atende("127.0.0.1", porta));
        EXPECT_EQ(Atende("127.0.0.2", porta), !c.soLoopback);
        m.Desativar();
    }
}

TEST_F(TerminalManager, AModelNameInAnotherLetterCaseIsNoModel) {
    Ini("[Terminal]\nModelo=MTRPMTG\nPorta=0\n");
    TMicroTerminal m;
    EXPECT_EQ(dm->RUDUMicroTerminal->Modelo(), mtrNenhum);
    // The component refuses to start without a model; the manager stays.
    EXPECT_THROW(m.Inicializar(), std::exception);
    EXPECT_FALSE(dm->RUDUMicroTerminal->Ativo());
}

TEST_F(TerminalManager, SettingsAreWrittenBackInTheirOrder) {
    TMicroTerminal m;
    m.SetModelo("mtrVT100");
    m.SetPorta("6551");
    m.SetEchoMode("mdeNone");
    m.SetTerminador("#3");
    m.SetTimeOut(1234);
    m.SalvaConfiguracao();
    const std::string texto = LeIni();
    // A key that isn't found gives npos, the largest size_t. Once tempo is known to be found, the
    // chain of "<" below also proves that every earlier key is there.
    const size_t modelo = texto.find("Modelo=mtrVT100"), porta = texto.find("Porta=6551"),
                 echo = texto.find("EchoMode=mdeNone"), term = texto.find("Terminador=#3"),
                 tempo = texto.find("TimeOut=1234");
    ASSERT_NE(tempo, std::string::npos) << texto;
    EXPECT_TRUE(texto.find("[Terminal]") < modelo && modelo < porta && porta < echo && echo < term &&
                term < tempo)
        << texto;

    // A second manager reads the file afresh, so these values come from disk and not from m's
    // memory.
    TMicroTerminal relido;
    EXPECT_EQ(relido.Modelo(), "mtrVT100");
    EXPECT_EQ(relido.TimeOut(), 1234);
}

TEST_F(TerminalManager, KeysAndWeightsForAnUnknownTerminalAreDropped) {
    TMicroTerminal m;
    // No terminal has connected from this address. Neither keys, Enter nor a weight may add an
    // entry for it to the list.
    m.AvaliarRespostaTerminal("127.0.0.99", "123");
    m.AvaliarRespostaTerminal("127.0.0.99", "\r");
    m.RecebePeso("127.0.0.99", 1.5);
    EXPECT_TRUE(m.ListaTerminais().empty());
}

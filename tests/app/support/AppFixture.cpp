// The order-taking program inside a test (see AppFixture.h).
#include "AppFixture.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/MicroTerminal.h"
#include "app/UFuncoes.h"
#include "app/uDMComanda.h"
#include "app/uPrincipal.h"
#include "framework/FormatSettings.h"
#include "framework/Text.h"
#include "platform/Dispatcher.h"
#include "support/TestDb.h"
#include "support/TestSupport.h"
#include "terminals/server/RUDuMTerConexao.h"

namespace apptest {

// Runs the program inside the test process and drives it with simulated terminals. Programa writes
// the INI files, builds the program's objects around them, hooks the log and receive events, and
// activates the server. Terminal sends keys, waits until the receive counter moves and the pending
// work drains, then rebuilds the screen from the frames its simulator recorded. The waits run the
// platform dispatcher rather than sleep, so the program keeps working meanwhile. A Terminal keeps
// a reference to its Programa and pumps it while being destroyed, so the Programa must outlive it.
std::ostream& operator<<(std::ostream& os, const Tela& t) {
    return os << "[" << t.l1 << "|" << t.l2 << "]";
}

std::string Cp(const std::string& utf8) {
    return Utf8ToCp1252(utf8);
}

// A line of blanks only becomes empty; the empty() test keeps back() from being called on it.
std::string Linha0(const termsim::TerminalSimulator& s) {
    std::string l = s.Line(0);
    while (!l.empty() && l.back() == ' ')
        l.pop_back();
    return l;
}

std::string Sql(const std::string& sql) {
    return testsupport::RunSuperuserSql(sql);
}

void RecarregaDadosDemo() {
    // The file is read once, on the first call, and before the truncate below. If the lambda
    // throws, the tables are untouched and the next call tries again.
    static const std::string demo = [] {
        const std::string path = testsupport::SourceDir() + "/tests/fixtures/demo-data.sql";
        std::ifstream in(path);
        std::stringstream ss;
        ss << in.rdbuf();
        // An unreadable fixture would leave every table truncated and empty.
        if (!in || ss.str().empty()) throw std::runtime_error("cannot read the demo data " + path);
        return ss.str();
    }();
    // One statement names all the tables because PostgreSQL refuses to truncate a table that a
    // foreign key of an unlisted table refers to.
    Sql("truncate microterminal, mesa, pedido, produtopedido, produto, codigobarra, unidademedida, "
        "aliquotaecf, "
        "funcionario, vendedor, configuracao, configuracao2, solicitacaoconta, entrega, alertasonoro, "
        "emitente, "
        "entregador, pedidovenda restart identity;");
    Sql(demo);
}

Programa::Programa() : Programa(Opcoes{}) {}

Programa::Programa(Opcoes opcoes) {
    platform::Dispatcher::Instance().BindToCurrentThread();
    SetDefaultFormatSettings(TFormatSettings::Brazil());
    const auto& db = testsupport::TestDb();
    if (opcoes.escreveArquivoIni) {
        std::ofstream ini(FPasta.File("arquivo.ini"));
        // conectaBanco set to false wins over hostBanco, even when both are given.
        const std::string host = !opcoes.conectaBanco       ? std::string("127.254.254.253")
                                 : opcoes.hostBanco.empty() ? db.Host
                                                            : opcoes.hostBanco;
        // bdExtra goes in before the [dadosbanco] header, so its lines fall in [bd]; the line
        // break after it is supplied here.
        ini << "[bd]\nhost=" << host << "\nnome=" << db.Database << "\n"
            << opcoes.bdExtra << "\n[dadosbanco]\nlogin=" << db.ScramUser << "\nsenha=" << db.ScramPassword
            << "\n";
    } else if (opcoes.arquivoIni) {
        opcoes.arquivoIni(FPasta.Path());
    }
    {
        std::ofstream ini(FPasta.File("MicroTerminal.ini"));
        ini << "[Terminal]\nModelo=" << opcoes.modelo << "\nPorta=" << FPorta.Number() << "\nTimeOut=3000\n";
    }
    // The inner blocks above have closed both INI files, so their content is on disk before the
    // program's objects are built.
    app_detail::SetPastaConfiguracao(FPasta.Path());
    FDM = std::make_unique<TDMComanda>();
    FDMPedidoVenda = std::make_unique<TDMPedidoVenda>(*FDM);
    TRUDuMTer& mter = *FDM->RUDUMicroTerminal;
    mter.SetIP("127.0.0.1");
    mter.SetWaitInterval(20);
    // The handlers capture copies of the shared pointers, not this, so the log and the counter
    // live as long as either side needs them.
    auto log = FLog;
    mter.OnGravarLog = [log](TObject*, const std::string& linha, bool& tratado) {
        log->push_back(linha);
        tratado = true;
    };
    auto recebidos = FRecebidos;
    // The handler already set is kept and called after counting, so this must follow the creation
    // of FDM. A higher count therefore means that keys arrived, not that the program has finished
    // with them.
    auto original = mter.OnRecebeDados;
    mter.OnRecebeDados = [recebidos, original](TObject* s, const std::string& ip, const std::string& r,
                                               TRUDuMTerEchoMode& m) {
        ++*recebidos;
        original(s, ip, r, m);
    };
    FPrincipal = std::make_unique<TFPrincipal>();
    ConectarBanco();
    FPrincipal->btnAtivarClick();
}

// With APPTEST_LOG set, the collected log goes to stderr. The main object goes first, and the pump
// lets work still queued run while the data modules exist. FDMPedidoVenda was built on *FDM, so it
// goes before it.
Programa::~Programa() {
    if (std::getenv("APPTEST_LOG"))
        for (const std::string& l : *FLog)
            std::fprintf(stderr, "LOG %s\n", l.c_str());
    FPrincipal.reset();
    Pump(50);
    FDMPedidoVenda.reset();
    FDM.reset();
    app_detail::SetPastaConfiguracao("");
}

bool Programa::Espera(const std::function<bool()>& pred, int ms) {
    return platform::Dispatcher::Instance().RunUntil(pred, ms);
}

void Programa::Pump(int ms) {
    Espera([] { return false; }, ms);
}

TTErminal* Programa::Dialogo(const std::string& ip) {
    return FPrincipal->MicroTerminal ? FPrincipal->MicroTerminal->Terminal(ip) : nullptr;
}

// Nothing connects until Conecta. Dialogs and connections are looked up by IP, so terminals used
// together need different addresses.
Terminal::Terminal(Programa& programa, const std::string& ip, const std::string& respostaBalanca)
    : FProg(programa), FIP(ip) {
    termsim::Options o;
    o.port = programa.Porta();
    o.localAddress = ip;
    o.protocol = termsim::Protocol::PMTG;
    o.weightReply = respostaBalanca;
    FSim = std::make_unique<termsim::TerminalSimulator>(o);
}

Terminal::~Terminal() {
    FSim->Disconnect();
    FProg.Pump(30);
}

// A failed ASSERT leaves only this function; the calling test goes on unless it checks for the
// failure.
void Terminal::Conecta() {
    ASSERT_TRUE(FSim->Connect(2000)) << FIP;
    ASSERT_TRUE(FProg.Espera([&] { return FProg.Dialogo(FIP) != nullptr; })) << "no dialog for " << FIP;
    EsperaFila();
}

void Terminal::Desconecta() {
    FSim->Disconnect();
    FProg.Espera([&] { return FProg.DM().RUDUMicroTerminal->Conexoes()->GetConexao(FIP) == nullptr; });
}

void Terminal::EsperaFila() {
    TRUDuMTer& mter = *FProg.DM().RUDUMicroTerminal;
    // The dialog's steps run on the session workers: done when none is left
    // for this terminal and what they sent has gone out.
    FProg.Espera([&] {
        // The connection is looked up on each poll because it can go away while waiting. Without
        // one the condition stays false until the time limit; without a MicroTerminal nothing
        // counts as busy.
        TRUDuMTerConexao* c = mter.Conexoes()->GetConexao(FIP);
        TMicroTerminal* m = FProg.Principal().MicroTerminal.get();
        return c && !(m && m->Ocupado(FIP)) && !c->AguardandoAplicacao() && c->Comandos().Empty() &&
               !c->EsperandoResposta();
    });
    // The last acknowledgement comes after the terminal applied the frame.
    FProg.Pump(5);
}

void Terminal::EnviaBruto(const std::string& bytes) {
    // The count is taken before sending: read afterwards, it could already include this event, and
    // the wait would run to its limit.
    const int antes = FProg.EventosRecebidos();
    ASSERT_TRUE(FSim->SendKeys(bytes));
    ASSERT_TRUE(FProg.Espera([&] { return FProg.EventosRecebidos() > antes; })) << "keys not delivered";
    EsperaFila();
}

void Terminal::Digita(const std::string& texto) {
    EnviaBruto(texto);
}

void Terminal::Tecla(char tecla) {
    EnviaBruto(std::string(1, tecla));
}

Tela Terminal::TelaAtual() const {
    // Replays the display frames after the last clear: cursor positions
    // (code 41) choose the line, texts (code 51) are appended to it.
    const auto comandos = FSim->Commands();
    size_t inicio = 0;
    for (size_t i = 0; i < comandos.size(); ++i) {
        const std::string& f = comandos[i];
        if (f.size() < 4) continue;
        // The code is stored low byte first, so bytes 41 and 0 give 41. The casts keep bytes above
        // 127 from turning negative. Data starts at byte 4, hence the skip of shorter frames.
        const int code = static_cast<unsigned char>(f[0]) | (static_cast<unsigned char>(f[1]) << 8);
        if (code == 39 || code == 3) inicio = i + 1;
    }
    std::string linhas[2];
    int linha = 0;
    for (size_t i = inicio; i < comandos.size(); ++i) {
        const std::string& f = comandos[i];
        if (f.size() < 4) continue;
        const int code = static_cast<unsigned char>(f[0]) | (static_cast<unsigned char>(f[1]) << 8);
        const std::string data = f.substr(4);
        // The first byte is a line counted from 1, so 1 selects linhas[0]. The second is not used:
        // texts are joined in order of arrival. A line outside the two is ignored, and text ends
        // at its first NUL, if there is one.
        if (code == 41 && data.size() == 2)
            linha = static_cast<unsigned char>(data[0]) - 1;
        else if (code == 51 && linha >= 0 && linha < 2)
            linhas[linha] += data.substr(0, data.find('\0'));
    }
    return {linhas[0], linhas[1]};
}

// On a timeout the last screen seen is returned, so the caller's comparison can print both
// screens.
Tela Terminal::EsperaTela(const Tela& esperada, int ms) {
    Tela t;
    FProg.Espera(
        [&] {
            t = TelaAtual();
            return t == esperada;
        },
        ms);
    return t;
}

} // namespace apptest

// Start-up routines of the order-taking program.
#include "app/UFuncoes.h"

#include "app/detail/ListaTerminais.h"
#include "app/detail/Statements.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgSQLNet.h"
#include "data/postgresql/PgSQLProtocolUni.h"
#include "framework/IniFiles.h"
#include "framework/NumberFormat.h"
#include "framework/Strings.h"
#include "framework/Text.h"
#include "net/CRVio.h"
#include "net/CRVioSocket.h"
#include "platform/Files.h"
#include "platform/ScopeExit.h"
#include "platform/Socket.h"

#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace {

// The TLS modes "arquivo.ini" takes, by their usual names.
struct ModoTls {
    const char* nome;
    const char* opcao; // the provider's value
};
constexpr ModoTls kModosTls[] = {{"disable", "smDisable"},
                                 {"require", "smRequire"},
                                 {"verify-ca", "smVerifyCA"},
                                 {"verify-full", "smVerifyFull"}};

[[noreturn]] void Recusa(const std::string& aTexto) {
    throw std::runtime_error("arquivo.ini: " + aTexto);
}

std::string LeObrigatoria(TCustomIniFile& aIni, const char* aSecao, const char* aChave) {
    if (!aIni.ValueExists(aSecao, aChave))
        Recusa(std::string("falta a chave \"") + aChave + "\" na seção [" + aSecao + "]");
    return aIni.ReadString(aSecao, aChave, "");
}

// A whole number of seconds in [aMinimo, aMaximo]; aPadrao when the key is
// absent or empty.
int LeSegundos(TCustomIniFile& aIni, const char* aChave, int aPadrao, int aMinimo, int aMaximo) {
    const std::string texto = Trim(aIni.ReadString("bd", aChave, ""));
    if (texto.empty()) return aPadrao;
    int valor = 0;
    if (!TryStrToInt(texto, valor) || valor < aMinimo || valor > aMaximo)
        Recusa("valor inválido em [bd] " + std::string(aChave) + "=" + texto + " (de " +
               std::to_string(aMinimo) + " a " + std::to_string(aMaximo) + " segundos)");
    return valor;
}

// Applies the link's own time-outs to the socket the provider connected:
// keep-alive probes after the given seconds of silence (one a second, the
// link given up after three unanswered), and sent data left unacknowledged
// no longer than the command time-out. A dead route then ends the link even
// while nothing is being asked.
void AjustaSocket(TUniConnection& aConexao, const app_detail::ConfiguracaoBanco& aCfg) {
    const auto* pg = dynamic_cast<TPgSQLConnection*>(aConexao.IConnection());
    TPgSQLProtocol* protocolo = pg ? pg->GetProtocol() : nullptr;
    TPgSQLNet* net = protocolo ? protocolo->Net() : nullptr;
    auto* vio = net ? dynamic_cast<TCRVioSocket*>(net->Vio()) : nullptr;
    const int sd = vio ? vio->GetSocket() : -1;
    if (sd < 0) return;
    if (aCfg.keepAlive > 0) platform::SetKeepAlive(sd, true, aCfg.keepAlive, 1, 3);
    platform::SetTcpUserTimeout(sd, aCfg.timeOutComando * 1000);
}

// "arquivo.ini" could not be opened because the process had no descriptor
// left: the file says nothing about the database.
struct SemDescritores : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Ilegivel(const std::string& aArquivo, int aErro) {
    const std::string texto =
        "arquivo de configuração ilegível: " + aArquivo + " (" + platform::files::ErrorText(aErro) + ")";
    if (platform::files::OutOfDescriptors(aErro)) throw SemDescritores(texto);
    throw std::runtime_error(texto);
}

// The settings of "arquivo.ini" in force, and the file they came from. The
// file is read at start, when the terminal server starts and when a link
// that was lost is made again; a new session logs in with them as they are.
// It was read for every login, so at the descriptor limit (a flood of
// clients) a session could not log in for want of a descriptor for the
// file while the database was fine, and its terminal was shown the
// database's error screen. One snapshot also gives every session the same
// settings, whatever is done to the file meanwhile.
struct EmVigor {
    std::mutex trava;
    std::string arquivo;
    std::optional<app_detail::ConfiguracaoBanco> cfg;
};
EmVigor& ConfiguracaoEmVigor() {
    static EmVigor emVigor;
    return emVigor;
}

// The data module each thread last connected (its own, or none): a login
// of that module again is a link made again, which reads the file anew.
thread_local const TDMComanda* tConectado = nullptr;

// Opens the connection with the settings of "arquivo.ini" (see
// ConfiguracaoParaConectar).
void AbreConexao(TUniConnection& aConexao, bool aRelerArquivo) {
    const app_detail::ConfiguracaoBanco cfg = app_detail::ConfiguracaoParaConectar(aRelerArquivo);
    aConexao.SetConnected(false);
    aConexao.SetServer(cfg.host);
    aConexao.SetPassword(cfg.senha);
    aConexao.SetUsername(cfg.login);
    aConexao.SetDatabase(cfg.nome);
    TSpecificOptionsList& opcoes = aConexao.SpecificOptions();
    opcoes.SetValue("ConnectionTimeout", std::to_string(cfg.timeOutConexao));
    opcoes.SetValue("SSLMode", cfg.modoTls);
    opcoes.SetValue("SSLCACert", cfg.arquivoCA);
    // A transaction's begin and end wait for their answer no longer than a
    // statement does.
    opcoes.SetValue("CommandTimeout", std::to_string(cfg.timeOutComando));
    // Every statement waits for its answer no longer than the command
    // time-out; the server gives up a little earlier on its own (a lock
    // held elsewhere), so that its error, not a dead link, is what comes.
    // An open query takes no new option: one still open from before a
    // changed setting is closed (every user opens it again as it needs).
    const std::string timeOut = std::to_string(cfg.timeOutComando);
    for (TUniQuery* q : DMComanda->Consultas) {
        if (q->SpecificOptions().Values("CommandTimeout") == timeOut) continue;
        if (q->Active()) q->Close();
        q->SpecificOptions().SetValue("CommandTimeout", timeOut);
    }
    aConexao.SetConnected(true);
    AjustaSocket(aConexao, cfg);
    TUniQuery& limite = *DMComanda->QTempoLimite;
    limite.Close();
    std::string texto = mtsql::QTempoLimite;
    texto.replace(texto.find("%d"), 2, std::to_string(cfg.timeOutComando * 1000 - 500));
    limite.SQL().SetText(texto);
    limite.Open();
    limite.Close();
}

// Whether the link has kept quiet since its last answer. Between two
// statements the server has nothing to say; a server that went away (shut
// down, restarted, killed) or a link that was cut leaves its end readable,
// and so does anything else unasked. Only a quiet link is taken as it is.
bool LigacaoQuieta(TUniConnection& aConexao) {
    const auto* pg = dynamic_cast<TPgSQLConnection*>(aConexao.IConnection());
    TPgSQLProtocol* protocolo = pg ? pg->GetProtocol() : nullptr;
    TPgSQLNet* net = protocolo ? protocolo->Net() : nullptr;
    TCRVio* vio = net ? net->Vio() : nullptr;
    if (!vio) return false;
    try {
        return !vio->WaitForData(0);
    } catch (const std::exception&) {
        return false;
    }
}

// Whether aTexto is written as the numeric address it resolved to (not a
// host name, not a short form such as "127.1").
bool EnderecoNumerico(const std::string& aTexto, const platform::SocketAddress& aEndereco) {
    if (aEndereco.Family() == platform::AddressFamily::IPv6) return aTexto.find(':') != std::string::npos;
    return aEndereco.IP() == aTexto;
}

// Whether the server could listen on the address (it is one of this
// machine's): a socket bound to it on a port of the system's choice.
bool EnderecoLocal(const platform::SocketAddress& aEndereco) {
    const platform::SocketHandle s = platform::CreateSocket(aEndereco.Family(), platform::SocketType::Stream);
    if (s == platform::kInvalidSocket) return true; // nothing to tell: the server's own bind will
    const bool ok = platform::Bind(s, aEndereco) == 0;
    platform::CloseSocket(s);
    return ok;
}

void Reabre(TUniQuery& aQuery) {
    aQuery.Close();
    aQuery.Open();
}

} // namespace

bool ConectarBanco() {
    TDMComanda& dm = *DMComanda;
    try {
        AbreConexao(*dm.UniConexao, true);
        tConectado = &dm;
        Reabre(*dm.TabConfiguracao);
        Reabre(*dm.TabConfiguracao2);
        dm.QInativaTerminais->ExecSQL();
        // The terminal list the window shows is a copy in memory: the
        // query closes once it is read, and later reads run on a session.
        dm.QMicroTerminal->Open();
        platform::ScopeExit fechaLista([&dm] { dm.QMicroTerminal->Close(); });
        if (dm.ListaMicroTerminal)
            app_detail::MostraLista(app_detail::LeLista(*dm.QMicroTerminal), *dm.ListaMicroTerminal);
        return true;
    } catch (const std::exception& e) {
        app_detail::MostraMensagem(std::string(app_detail::kSemBanco) + " " + e.what());
        return false;
    }
}

void ReconectaBanco() {
    TDMComanda& dm = *DMComanda;
    TUniConnection& conexao = *dm.UniConexao;
    // The terminal list is no part of it: it is read when it is shown, and
    // the main window shows a copy of it in memory.
    const std::vector<TUniQuery*> abertas = {dm.TabConfiguracao.get(), dm.TabConfiguracao2.get()};
    bool emOrdem = conexao.GetConnected();
    for (TUniQuery* q : abertas)
        emOrdem = emOrdem && q->Active();
    if (emOrdem) {
        // A server that went away and came back between two keys leaves a
        // link that looks open and fails at its first use. Its end of the
        // link then says so without being asked; a link with something to
        // read is tried with one round trip before the step relies on it.
        if (LigacaoQuieta(conexao)) return;
        try {
            conexao.Ping();
            return;
        } catch (const std::exception& e) {
            app_detail::GravaLog(std::string("Conexão perdida: ") + e.what());
        }
    }
    // Nothing runs on the connection now, so closing what is left of the
    // old link (with every query on it) is safe.
    try {
        conexao.SetConnected(false);
    } catch (const std::exception&) {
        // The old link is gone either way; connecting again is what counts.
    }
    // A session's first login takes the settings in force; a link lost
    // (an outage) is made again from the file as it is now.
    AbreConexao(conexao, tConectado == &dm);
    tConectado = &dm;
    for (TUniQuery* q : abertas)
        Reabre(*q);
    app_detail::GravaLog("Conexão com o banco de dados restabelecida");
}

namespace app_detail {

ConfiguracaoBanco LeConfiguracaoBanco(const std::string& aArquivo) {
    // A missing or unreadable file must not pass for an empty one: every
    // key would then fall back to a default, the login among them.
    namespace files = platform::files;
    if (files::IsDirectory(aArquivo) || !files::IsRegularFile(aArquivo))
        throw std::runtime_error("arquivo de configuração não encontrado: " + aArquivo);
    // Read once, whole: a read for every key (and a failure in the middle
    // of them read as an empty file) took defaults for the keys after it.
    int erro = 0;
    const int h = files::Open(aArquivo, files::OpenMode::Read, erro);
    if (h < 0) Ilegivel(aArquivo, erro);
    std::string bytes;
    {
        platform::ScopeExit fecha([h] { files::Close(h); });
        char bloco[4096];
        for (;;) {
            const int64_t n = files::Read(h, bloco, sizeof bloco, erro);
            if (n < 0) Ilegivel(aArquivo, erro);
            if (n == 0) break;
            bytes.append(bloco, static_cast<size_t>(n));
        }
    }
    TStringList linhas;
    linhas.SetText(framework::DecodeTextFile(bytes));
    TMemIniFile ini("");
    ini.SetStrings(linhas);
    ConfiguracaoBanco cfg;
    cfg.host = ini.ReadString("bd", "host", "127.0.0.1");
    cfg.nome = ini.ReadString("bd", "nome", "vorlane");
    cfg.login = LeObrigatoria(ini, "dadosbanco", "login");
    cfg.senha = LeObrigatoria(ini, "dadosbanco", "senha");
    if (Trim(cfg.login).empty()) Recusa("a chave \"login\" da seção [dadosbanco] está vazia");
    cfg.timeOutComando = LeSegundos(ini, "timeoutcomando", cfg.timeOutComando, 1, 600);
    cfg.timeOutConexao = LeSegundos(ini, "timeoutconexao", cfg.timeOutConexao, 1, 600);
    cfg.keepAlive = LeSegundos(ini, "keepalive", cfg.keepAlive, 0, 3600);
    {
        const std::string texto = Trim(ini.ReadString("bd", "sessoes", ""));
        int valor = 0;
        if (!texto.empty() && (!TryStrToInt(texto, valor) || valor < 1 || valor > 200))
            Recusa("valor inválido em [bd] sessoes=" + texto + " (de 1 a 200)");
        if (!texto.empty()) cfg.sessoes = valor;
    }
    const std::string tls = Trim(ini.ReadString("bd", "ssl", "disable"));
    const ModoTls* modo = nullptr;
    for (const ModoTls& m : kModosTls)
        if (SameText(tls, m.nome)) modo = &m;
    if (!modo) Recusa("valor inválido em [bd] ssl=" + tls + " (disable, require, verify-ca ou verify-full)");
    cfg.modoTls = modo->opcao;
    cfg.arquivoCA = Trim(ini.ReadString("bd", "sslca", ""));
    if (cfg.arquivoCA.empty() && (SameText(tls, "verify-ca") || SameText(tls, "verify-full")))
        Recusa("[bd] ssl=" + tls + " pede o certificado da autoridade em [bd] sslca");
    if (!cfg.arquivoCA.empty() && !platform::files::IsRegularFile(cfg.arquivoCA))
        Recusa("[bd] sslca=" + cfg.arquivoCA + ": arquivo não encontrado");
    return cfg;
}

ConfiguracaoBanco ConfiguracaoParaConectar(bool aRelerArquivo) {
    const std::string arquivo = PastaConfiguracao() + "arquivo.ini";
    EmVigor& emVigor = ConfiguracaoEmVigor();
    {
        std::lock_guard<std::mutex> trava(emVigor.trava);
        if (!aRelerArquivo && emVigor.cfg && emVigor.arquivo == arquivo) return *emVigor.cfg;
    }
    try {
        ConfiguracaoBanco cfg = LeConfiguracaoBanco(arquivo);
        std::lock_guard<std::mutex> trava(emVigor.trava);
        emVigor.arquivo = arquivo;
        emVigor.cfg = cfg;
        return cfg;
    } catch (const SemDescritores& e) {
        std::unique_lock<std::mutex> trava(emVigor.trava);
        if (!emVigor.cfg || emVigor.arquivo != arquivo) throw;
        const ConfiguracaoBanco cfg = *emVigor.cfg;
        trava.unlock();
        GravaLog(std::string(e.what()) + "; valem as configurações lidas antes");
        return cfg;
    } catch (const std::exception&) {
        std::lock_guard<std::mutex> trava(emVigor.trava);
        emVigor.cfg.reset();
        throw;
    }
}

} // namespace app_detail

namespace app_detail {

ConfiguracaoTerminal LeConfiguracaoTerminal(const std::string& aArquivo) {
    // One read of the file for every key: the check and the server take
    // the same text.
    TMemIniFile ini(aArquivo);
    constexpr const char* kSecao = "Terminal";
    ConfiguracaoTerminal cfg;
    const auto recusa = [&cfg](const char* aChave, const std::string& aValor, const std::string& aMotivo) {
        if (cfg.erro.empty())
            cfg.erro = "MicroTerminal.ini: valor inválido em [Terminal] " + std::string(aChave) + "=" +
                       aValor + " (" + aMotivo + ")";
    };
    cfg.modelo = ini.ReadString(kSecao, "Modelo", cfg.modelo);
    // The port the server listens on, and the time (ms) a terminal has to
    // acknowledge a frame: outside these nothing works, silently. The port
    // is handed to the socket as it stands here, and the socket reads only
    // decimal digits ("$1F4" and "0x1F4" would pass as numbers here and
    // fail there).
    if (const std::string porta = Trim(ini.ReadString(kSecao, "Porta", "")); !porta.empty()) {
        cfg.porta = porta;
        int valor = 0;
        if (porta.find_first_not_of("0123456789") != std::string::npos || !TryStrToInt(porta, valor) ||
            valor < 1 || valor > 65535)
            recusa("Porta", porta, "de 1 a 65535");
    }
    cfg.terminador = ini.ReadString(kSecao, "Terminador", "");
    if (const std::string tempo = Trim(ini.ReadString(kSecao, "TimeOut", "")); !tempo.empty()) {
        int valor = 0;
        const bool numero = TryStrToInt(tempo, valor);
        if (numero) cfg.timeOut = valor;
        if (!numero || valor < 100 || valor > 600000) recusa("TimeOut", tempo, "de 100 a 600000 ms");
    }
    if (ini.ValueExists(kSecao, "EchoMode")) {
        // How keys are echoed: one of the three names, as written.
        cfg.echoMode = ini.ReadString(kSecao, "EchoMode", "");
        if (cfg.echoMode != "mdeNormal" && cfg.echoMode != "mdeNone" && cfg.echoMode != "mdePassword")
            recusa("EchoMode", cfg.echoMode, "mdeNormal, mdeNone ou mdePassword");
    }
    // The one address to listen on: a numeric address of this machine.
    cfg.ip = Trim(ini.ReadString(kSecao, "IP", ""));
    if (!cfg.ip.empty()) {
        platform::SocketAddress endereco;
        if (platform::ResolveAddress(cfg.ip, "0", platform::AddressFamily::Unspecified,
                                     platform::SocketType::Stream, true, true, endereco) != 0 ||
            !EnderecoNumerico(cfg.ip, endereco))
            recusa("IP", cfg.ip, "um endereço IP numérico");
        else if (!EnderecoLocal(endereco))
            recusa("IP", cfg.ip, "não é um endereço desta máquina");
    }
    return cfg;
}

void ValidaConfiguracaoTerminal(const std::string& aArquivo) {
    const ConfiguracaoTerminal cfg = LeConfiguracaoTerminal(aArquivo);
    if (!cfg.erro.empty()) throw std::runtime_error(cfg.erro);
}

} // namespace app_detail

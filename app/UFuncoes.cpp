// Start-up routines of the order-taking program.
#include "app/UFuncoes.h"

#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "data/postgresql/PgClassesUni.h"
#include "data/postgresql/PgSQLNet.h"
#include "data/postgresql/PgSQLProtocolUni.h"
#include "framework/IniFiles.h"
#include "net/CRVio.h"

namespace {

constexpr const char* kSemBanco = "Não foi possivel conectar ao banco de dados!";

// Opens the connection with the settings of "arquivo.ini".
void AbreConexao(TUniConnection& aConexao) {
    std::string host, senha, login, nome;
    {
        TIniFile ini(app_detail::PastaConfiguracao() + "arquivo.ini");
        host = ini.ReadString("bd", "host", "127.0.0.1");
        senha = ini.ReadString("dadosbanco", "senha", "K38VORTANE51");
        login = ini.ReadString("dadosbanco", "login", "postgres");
        nome = ini.ReadString("bd", "nome", "vorlane");
    }
    aConexao.SetConnected(false);
    aConexao.SetServer(host);
    aConexao.SetPassword(senha);
    aConexao.SetUsername(login);
    aConexao.SetDatabase(nome);
    aConexao.SetConnected(true);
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

void Reabre(TUniQuery& aQuery) {
    aQuery.Close();
    aQuery.Open();
}

} // namespace

bool ConectarBanco() {
    TDMComanda& dm = *DMComanda;
    try {
        AbreConexao(*dm.UniConexao);
        Reabre(*dm.QLocalizaProduto);
        Reabre(*dm.TabConfiguracao);
        Reabre(*dm.TabConfiguracao2);
        dm.QInativaTerminais->ExecSQL();
        dm.QMicroTerminal->Open();
        return true;
    } catch (const std::exception& e) {
        app_detail::MostraMensagem(kSemBanco);
        dm.RUDUMicroTerminal->GravaLog(std::string("ConectarBanco: ") + e.what(), false);
        return false;
    }
}

void ReconectaBanco() {
    TDMComanda& dm = *DMComanda;
    TUniConnection& conexao = *dm.UniConexao;
    TUniQuery* const abertas[] = {dm.QLocalizaProduto.get(), dm.TabConfiguracao.get(),
                                  dm.TabConfiguracao2.get(), dm.QMicroTerminal.get()};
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
            dm.RUDUMicroTerminal->GravaLog(std::string("Conexão perdida: ") + e.what(), false);
        }
    }
    // Nothing runs on the connection now, so closing what is left of the
    // old link (with every query on it) is safe.
    try {
        conexao.SetConnected(false);
    } catch (const std::exception&) {
        // The old link is gone either way; connecting again is what counts.
    }
    AbreConexao(conexao);
    Reabre(*dm.QLocalizaProduto);
    Reabre(*dm.TabConfiguracao);
    Reabre(*dm.TabConfiguracao2);
    Reabre(*dm.QMicroTerminal);
    dm.RUDUMicroTerminal->GravaLog("Conexão com o banco de dados restabelecida", false);
}

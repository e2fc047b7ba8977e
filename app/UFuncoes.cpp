// Start-up routines of the order-taking program.
#include "app/UFuncoes.h"

#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "platform/IniFiles.h"

namespace {

constexpr const char* kSemBanco = "Não foi possivel conectar ao banco de dados!";

// Opens the connection with the settings of "arquivo.ini".
void AbreConexao(TUniConnection& aConexao) {
    std::string host, senha, login, nome;
    {
        TIniFile ini(mtdetail::PastaConfiguracao() + "arquivo.ini");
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
        mtdetail::MostraMensagem(kSemBanco);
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
        // link that looks open and fails at its first use: one round trip
        // finds out before the step relies on it.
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

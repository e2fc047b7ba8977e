// Start-up routines of the order-taking program.
#include "app/UFuncoes.h"

#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "platform/IniFiles.h"

namespace {

constexpr const char* kSemBanco = "Não foi possivel conectar ao banco de dados!";

} // namespace

bool ConectarBanco() {
    std::string host, senha, login, nome;
    {
        TIniFile ini(mtdetail::PastaConfiguracao() + "arquivo.ini");
        host = ini.ReadString("bd", "host", "127.0.0.1");
        senha = ini.ReadString("dadosbanco", "senha", "K38VORTANE51");
        login = ini.ReadString("dadosbanco", "login", "postgres");
        nome = ini.ReadString("bd", "nome", "vorlane");
    }
    TDMComanda& dm = *DMComanda;
    try {
        dm.UniConexao->SetConnected(false);
        dm.UniConexao->SetServer(host);
        dm.UniConexao->SetPassword(senha);
        dm.UniConexao->SetUsername(login);
        dm.UniConexao->SetDatabase(nome);
        dm.UniConexao->SetConnected(true);

        dm.QLocalizaProduto->Close();
        dm.QLocalizaProduto->Open();
        dm.TabConfiguracao->Close();
        dm.TabConfiguracao->Open();
        dm.TabConfiguracao2->Close();
        dm.TabConfiguracao2->Open();
        dm.QInativaTerminais->ExecSQL();
        dm.QMicroTerminal->Open();
        return true;
    } catch (const std::exception& e) {
        mtdetail::MostraMensagem(kSemBanco);
        dm.RUDUMicroTerminal->GravaLog(std::string("ConectarBanco: ") + e.what(), false);
        return false;
    }
}

// The order-taking data modules: components, their settings and the
// terminal component's event handlers.
#include "app/uDMComanda.h"

#include <vector>

#include "app/MicroTerminal.h"
#include "app/detail/Campos.h"
#include "app/detail/Statements.h"
#include "app/uPrincipal.h"
#include "data/access/Uni.h"
#include "data/postgresql/PostgreSQLUniProvider.h"
#include "data/storage/MemDS.h"
#include "platform/Dispatcher.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/ScopeExit.h"

thread_local TDMComanda* DMComanda = nullptr;
thread_local TDMPedidoVenda* DMPedidoVenda = nullptr;

namespace {

enum Tipo { Simples, Cache };

std::unique_ptr<TUniQuery> NovaQuery(TUniConnection& aConexao, const char* aSQL, Tipo aTipo = Simples) {
    auto q = std::make_unique<TUniQuery>(nullptr);
    if (DMComanda) DMComanda->Consultas.push_back(q.get());
    q->SetConnection(&aConexao);
    q->SQL().SetText(aSQL);
    if (aTipo == Simples) {
        // Read as they come: none of these is edited in the query, and
        // asking the catalogue about their columns cost a round trip at the
        // first run of each on every session.
        q->SpecificOptions().SetValue("ExtendedFieldsInfo", "False");
    } else {
        // Changes stay in the query until ApplyUpdates; an appended row takes
        // the server's defaults at once, so a new key is known before it is
        // written.
        q->SetCachedUpdates(true);
        q->Options().SetDefaultValues(true);
    }
    return q;
}

std::string& PastaSobrescrita() {
    static std::string pasta;
    return pasta;
}

} // namespace

TDMComanda::TDMComanda() {
    // Set first: every query made below registers itself here. A
    // constructor that fails leaves no data module behind.
    DMComanda = this;
    platform::ScopeFail semModulo([] { DMComanda = nullptr; });
    // The provider component's presence registers "PostgreSQL".
    InitPostgreSQLUniProvider();
    UniConexao = std::make_unique<TUniConnection>(nullptr);
    UniConexao->SetProviderName("PostgreSQL");
    // Who logs in comes from "arquivo.ini" only: no built-in login.
    UniConexao->SetPort(5432);
    UniConexao->SetLoginPrompt(false);

    RUDuBAL1 = std::make_shared<TRUDuBAL>();
    RUDuBAL1->SetPorta("USB");
    RUDuBAL1->SetArqLOG(app_detail::PastaConfiguracao() + "_LogBal.txt");
    RUDuBAL1->SetPosIni(1);
    RUDuBAL1->SetPosFim(5);

    RUDUMicroTerminal = std::make_shared<TRUDuMTer>();
    RUDUMicroTerminal->SetArqLog(app_detail::PastaConfiguracao() + "_VorlaneMicroTerminal.log");
    RUDUMicroTerminal->SetBalanca(RUDuBAL1.get());
    RUDUMicroTerminal->SetEchoMode(mdePassword);
    RUDUMicroTerminal->SetIP("0.0.0.0");
    RUDUMicroTerminal->SetPort("6550");
    RUDUMicroTerminal->SetTerminadorBalanca("#3 | ETX");
    RUDUMicroTerminal->SetTimeOut(5000);
    RUDUMicroTerminal->OnConecta = [this](TObject* s, const std::string& ip) {
        RUDUMicroTerminalConecta(s, ip);
    };
    RUDUMicroTerminal->OnDesconecta = [this](TObject* s, const std::string& ip, int e, const std::string& d) {
        RUDUMicroTerminalDesconecta(s, ip, e, d);
    };
    RUDUMicroTerminal->OnRecebeDados = [this](TObject* s, const std::string& ip, const std::string& r,
                                              TRUDuMTerEchoMode& m) {
        RUDUMicroTerminalRecebeDados(s, ip, r, m);
    };
    RUDUMicroTerminal->OnRecebePeso = [this](TObject* s, const std::string& ip, double p) {
        RUDUMicroTerminalRecebePeso(s, ip, p);
    };

    RUDuFala1 = std::make_shared<TRUDuFala>(nullptr);
    RUDuFala1->SetExtensaoSons(".wav");
    RUDuFala1->SetCharsSeparadores(" ,;|");
    RUDuFala1->SetLinuxComando("play");
    CriaConsultas();
    ListaMicroTerminal = std::make_unique<TMemDataSet>(nullptr);
}

TDMComanda::TDMComanda(Sessao, const TDMComanda& aPrincipal)
    : RUDuBAL1(aPrincipal.RUDuBAL1), RUDUMicroTerminal(aPrincipal.RUDUMicroTerminal),
      RUDuFala1(aPrincipal.RUDuFala1), FSessao(true) {
    DMComanda = this;
    platform::ScopeFail semModulo([] { DMComanda = nullptr; });
    UniConexao = std::make_unique<TUniConnection>(nullptr);
    UniConexao->SetProviderName("PostgreSQL");
    UniConexao->SetPort(5432);
    UniConexao->SetLoginPrompt(false);
    CriaConsultas();
}

void TDMComanda::CriaConsultas() {
    TUniConnection& c = *UniConexao;
    QMicroTerminal = NovaQuery(c, mtsql::QMicroTerminal, Cache);
    QInativaTerminais = NovaQuery(c, mtsql::QInativaTerminais);
    QVerificaTipoTerminal = NovaQuery(c, mtsql::QVerificaTipoTerminal);
    // Run for every terminal that connects (a new one's row is added by the
    // same statement): prepared on its first run, then only bound and
    // executed.
    QVerificaTipoTerminal->Options().SetAutoPrepare(true);
    QLeTipoTerminal = NovaQuery(c, mtsql::QLeTipoTerminal);
    QMesa = NovaQuery(c, mtsql::QMesa);
    QTravaMesa = NovaQuery(c, mtsql::QTravaMesa);
    QTravaPedido = NovaQuery(c, mtsql::QTravaPedido);
    // Run before every line: prepared once, then only bound and executed.
    QTravaPedido->Options().SetAutoPrepare(true);
    NovoPedidoMesa = NovaQuery(c, mtsql::NovoPedidoMesa);
    CodPedidoMesa = NovaQuery(c, mtsql::CodPedidoMesa);
    QPedidoDaMesa = NovaQuery(c, mtsql::QPedidoDaMesa);
    TabPedido = NovaQuery(c, mtsql::TabPedido, Cache);
    AtualizaTotalPedido = NovaQuery(c, mtsql::AtualizaTotalPedido);
    // Run after every stored line: prepared on its first run, then only
    // bound and executed.
    AtualizaTotalPedido->Options().SetAutoPrepare(true);
    QVerMesa = NovaQuery(c, mtsql::QVerMesa);
    QDesverMesa = NovaQuery(c, mtsql::QDesverMesa);
    QAlertaMesa = NovaQuery(c, mtsql::QAlertaMesa);
    QRemoveAlertaMesa = NovaQuery(c, mtsql::QRemoveAlertaMesa);
    QSolicitaConta = NovaQuery(c, mtsql::QSolicitaConta);
    QLocalizaProduto = NovaQuery(c, mtsql::QLocalizaProduto);
    // Run for every code keyed: prepared once, then only bound and executed.
    QLocalizaProduto->Options().SetAutoPrepare(true);
    QCarregaInformacoesProdutoPedido = NovaQuery(c, mtsql::QCarregaInformacoesProdutoPedido);
    // Run for every line keyed: prepared once, then only bound and executed.
    IncluiProdutoPedido = NovaQuery(c, mtsql::IncluiProdutoPedido);
    IncluiProdutoPedido->Options().SetAutoPrepare(true);
    TabProdutoPedido = NovaQuery(c, mtsql::TabProdutoPedido, Cache);
    // Reopened for every line: prepared once, its statement and field
    // descriptions are kept across the reopens, and so are its INSERT and
    // the query of its server defaults.
    TabProdutoPedido->Options().SetAutoPrepare(true);
    TabProdutoPedido->Options().SetPrepareUpdateSQL(true);
    QListaProdutoPedido = NovaQuery(c, mtsql::QListaProdutoPedido);
    QCancelaProdutoPedido = NovaQuery(c, mtsql::QCancelaProdutoPedido);
    QLocalizaItemPedido = NovaQuery(c, mtsql::QLocalizaItemPedido);
    QGuiaComanda = NovaQuery(c, mtsql::QGuiaComanda);
    QVendedor = NovaQuery(c, mtsql::QVendedor);
    QLocalizaUsuarioVendedor = NovaQuery(c, mtsql::QLocalizaUsuarioVendedor);
    QEntrega = NovaQuery(c, mtsql::QEntrega);
    QLocalizaEntregaBalcao = NovaQuery(c, mtsql::QLocalizaEntregaBalcao);
    QAtualizaStatusEntrega = NovaQuery(c, mtsql::QAtualizaStatusEntrega);
    QLiberaEntrega = NovaQuery(c, mtsql::QLiberaEntrega);
    QRecuperaEntrega = NovaQuery(c, mtsql::QRecuperaEntrega);
    QVerEntrega = NovaQuery(c, mtsql::QVerEntrega);
    QDesverEntrega = NovaQuery(c, mtsql::QDesverEntrega);
    QAlertaEntrega = NovaQuery(c, mtsql::QAlertaEntrega);
    QRemoveAlertaEntrega = NovaQuery(c, mtsql::QRemoveAlertaEntrega);
    QTabAlertaSonoro = NovaQuery(c, mtsql::QTabAlertaSonoro, Cache);
    // The settings window edits the main data module's settings; a
    // session only reads them (at its login): no question to the catalogue
    // about their columns, which cost every login two round trips.
    TabConfiguracao = NovaQuery(c, mtsql::TabConfiguracao, FSessao ? Simples : Cache);
    TabConfiguracao2 = NovaQuery(c, mtsql::TabConfiguracao2, FSessao ? Simples : Cache);
    QTempoLimite = NovaQuery(c, mtsql::QTempoLimite);
}

void TDMComanda::AqueceSessao() {
    // Prepared with their parameters of the types the dialogs give them
    // (other types would have the statement prepared again).
    const auto prepara = [](TUniQuery& q, std::initializer_list<std::pair<const char*, TFieldType>> aTipos) {
        for (const auto& [nome, tipo] : aTipos)
            q.ParamByName(nome)->SetDataType(tipo);
        if (!q.Prepared()) q.Prepare();
    };
    prepara(*QLocalizaProduto, {{"etiqueta", ftBoolean},
                                {"codigo", ftString},
                                {"alta", ftBoolean},
                                {"altb", ftBoolean},
                                {"altc", ftBoolean},
                                {"numero", ftLargeint}});
    prepara(*QTravaPedido, {{"codpedido", ftInteger}});
    prepara(*IncluiProdutoPedido, {{"codproduto", ftInteger},
                                   {"codpedido", ftInteger},
                                   {"quantidade", ftFloat},
                                   {"valorunitario", ftFloat},
                                   {"valortotal", ftFloat},
                                   {"totalproduto", ftFloat},
                                   {"acrescimo", ftFloat},
                                   {"codvendedor", ftInteger},
                                   {"impressao", ftString}});
    prepara(*QVerificaTipoTerminal, {{"ip", ftString}});
    // The order's columns, asked of the catalogue by the first reading of
    // an order and kept by the connection for every query of that table.
    // Asked by a query of its own: the dialogs' statements go to the
    // server as they always do.
    auto colunas = std::make_unique<TUniQuery>(nullptr);
    colunas->SetConnection(UniConexao.get());
    colunas->SQL().SetText("select codpedido from pedido where codpedido = -1");
    colunas->Open();
}

TDMComanda::~TDMComanda() {
    if (DMComanda == this) DMComanda = nullptr;
    // A session shares the components: they are the main data module's.
    if (FSessao) return;
    // Events of terminals that leave while the component goes down find no
    // data module to call.
    RUDUMicroTerminal->OnConecta = nullptr;
    RUDUMicroTerminal->OnDesconecta = nullptr;
    RUDUMicroTerminal->OnRecebeDados = nullptr;
    RUDUMicroTerminal->OnRecebePeso = nullptr;
    RUDUMicroTerminal->Desativar();
}

void TDMComanda::RUDUMicroTerminalConecta(TObject*, const std::string& IP) {
    if (FPrincipal && FPrincipal->MicroTerminal) FPrincipal->MicroTerminal->TerminalConectou(IP);
}

void TDMComanda::RUDUMicroTerminalDesconecta(TObject*, const std::string&, int, const std::string&) {
    if (FPrincipal && FPrincipal->MicroTerminal) FPrincipal->MicroTerminal->AtualizarConexoes();
}

void TDMComanda::RUDUMicroTerminalRecebeDados(TObject*, const std::string& IP, const std::string& Recebido,
                                              TRUDuMTerEchoMode& EchoMode) {
    // Keys that arrive with an Enter or Escape behind them are handled one
    // by one, and the screen that answers them is already drawn: echoing
    // them afterwards would write them over the new screen.
    if (Recebido.size() > 1 && Recebido.find_first_of("\r\x1b") != std::string::npos) EchoMode = mdeNone;
    if (FPrincipal && FPrincipal->MicroTerminal) {
        // The step runs on a session's worker: the echo follows its screen.
        TRUDuMTerRecebimentoRef recebimento = RUDUMicroTerminal->AdiaResposta();
        FPrincipal->MicroTerminal->AvaliarRespostaTerminal(IP, Recebido, recebimento, EchoMode);
    }
}

void TDMComanda::RUDUMicroTerminalRecebePeso(TObject*, const std::string& IP, double PesoRecebido) {
    if (FPrincipal && FPrincipal->MicroTerminal) FPrincipal->MicroTerminal->RecebePeso(IP, PesoRecebido);
}

bool TDMComanda::Configuracao(const char* aCampo) const {
    return app_detail::CampoBool(*TabConfiguracao, aCampo);
}

double TDMComanda::ConfiguracaoValor(const char* aCampo) const {
    return app_detail::CampoValor(*TabConfiguracao, aCampo);
}

bool TDMComanda::Configuracao2(const char* aCampo) const {
    return app_detail::CampoBool(*TabConfiguracao2, aCampo);
}

std::string TDMComanda::Configuracao2Texto(const char* aCampo) const {
    TField* f = TabConfiguracao2->FieldByName(aCampo);
    return f->IsNull() ? std::string() : f->AsString();
}

TDMPedidoVenda::TDMPedidoVenda(TDMComanda& aComanda) {
    TUniConnection& c = *aComanda.UniConexao;
    QEntregador = NovaQuery(c, mtsql::QEntregador);
    QPedidoVenda = NovaQuery(c, mtsql::QPedidoVenda);
    QAtualizaSaidaEntrega = NovaQuery(c, mtsql::QAtualizaSaidaEntrega);
    QAtualizaPedidoEntregue = NovaQuery(c, mtsql::QAtualizaPedidoEntregue);
    DMPedidoVenda = this;
}

TDMPedidoVenda::~TDMPedidoVenda() {
    if (DMPedidoVenda == this) DMPedidoVenda = nullptr;
    if (DMComanda)
        std::erase_if(DMComanda->Consultas, [this](TUniQuery* q) {
            return q == QEntregador.get() || q == QPedidoVenda.get() || q == QAtualizaSaidaEntrega.get() ||
                   q == QAtualizaPedidoEntregue.get();
        });
}

namespace app_detail {

std::string PastaConfiguracao() {
    return PastaSobrescrita().empty() ? platform::ExecutableDir() : PastaSobrescrita();
}

void SetPastaConfiguracao(const std::string& aPasta) {
    PastaSobrescrita() = aPasta;
    if (!aPasta.empty() && aPasta.back() != '/') PastaSobrescrita() += '/';
}

std::function<void(const std::string&)>& ExibeMensagem() {
    static std::function<void(const std::string&)> exibe;
    return exibe;
}

std::function<void(const std::string&)>& ExibeSemEsperar() {
    static std::function<void(const std::string&)> exibe;
    return exibe;
}

void MostraMensagem(const std::string& aTexto, bool aEspera) {
    platform::Dispatcher& d = platform::Dispatcher::Instance();
    if (!d.IsMainThread()) {
        // Message boxes and the log belong to the main thread.
        d.Queue([aTexto, aEspera] { MostraMensagem(aTexto, aEspera); });
        return;
    }
    if (DMComanda && DMComanda->RUDUMicroTerminal) DMComanda->RUDUMicroTerminal->GravaLog(aTexto, false);
    if (!aEspera && ExibeSemEsperar())
        ExibeSemEsperar()(aTexto);
    else if (ExibeMensagem())
        ExibeMensagem()(aTexto);
    else
        platform::WriteStandardError(aTexto);
}

void SetExibeMensagem(std::function<void(const std::string&)> aExibe,
                      std::function<void(const std::string&)> aExibeSemEsperar) {
    ExibeMensagem() = std::move(aExibe);
    ExibeSemEsperar() = std::move(aExibeSemEsperar);
}

void RegistraAviso(const std::string& aTexto) {
    platform::WriteStandardError(aTexto);
    GravaLog(aTexto);
}

void GravaLog(const std::string& aTexto) {
    if (!DMComanda || !DMComanda->RUDUMicroTerminal) return;
    platform::Dispatcher& d = platform::Dispatcher::Instance();
    if (d.IsMainThread()) {
        DMComanda->RUDUMicroTerminal->GravaLog(aTexto, false);
        return;
    }
    // The component and its log handler are the main thread's.
    DMComanda->RUDUMicroTerminal->Ref().Queue([aTexto](TRUDuMTer& c) { c.GravaLog(aTexto, false); });
}

} // namespace app_detail

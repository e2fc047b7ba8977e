// The order-taking side's shared components: the database connection, the
// terminal server, the scale, the speech component and every query of the
// dialogs; and the delivery-order data module beside it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "terminals/devices/RUDuBAL.h"
#include "terminals/server/RUDuFala.h"
#include "terminals/server/RUDuMTer.h"

class TMemDataSet;
class TObject;
class TUniConnection;
class TUniQuery;

// The order-taking data module.
//
// Life cycle: created once at start (it becomes `DMComanda` of the main
// thread) and freed at exit; the constructor builds every component with the
// settings the program relies on but connects nothing. The queries are
// closed until ConectarBanco (UFuncoes.h) opens what the dialogs need.
//
// Sessions: each worker that runs dialog steps (app/detail/Sessoes.h) has a
// data module of its own, made on its thread with the session constructor:
// its own connection and queries, the components (terminal server, scale,
// speech) shared with the main one. `DMComanda` names the data module of the
// calling thread. A data module is used by its own thread only.
class TDMComanda {
public:
    TDMComanda();
    struct Sessao {};
    TDMComanda(Sessao, const TDMComanda& aPrincipal);
    ~TDMComanda();
    TDMComanda(const TDMComanda&) = delete;
    TDMComanda& operator=(const TDMComanda&) = delete;

    // ---- components
    std::unique_ptr<TUniConnection> UniConexao;
    // The scale whose model and reply positions the terminal connections
    // follow; never activated itself.
    std::shared_ptr<TRUDuBAL> RUDuBAL1;
    std::shared_ptr<TRUDuMTer> RUDUMicroTerminal;
    std::shared_ptr<TRUDuFala> RUDuFala1;

    // ---- queries (texts in app/detail/Statements.h)
    std::unique_ptr<TUniQuery> QMicroTerminal, QInativaTerminais, QVerificaTipoTerminal, QLeTipoTerminal;
    std::unique_ptr<TUniQuery> QMesa, QTravaMesa, QTravaPedido, NovoPedidoMesa, CodPedidoMesa, QPedidoDaMesa,
        TabPedido, AtualizaTotalPedido;
    std::unique_ptr<TUniQuery> QVerMesa, QDesverMesa, QAlertaMesa, QRemoveAlertaMesa, QSolicitaConta;
    std::unique_ptr<TUniQuery> QLocalizaProduto, QCarregaInformacoesProdutoPedido, IncluiProdutoPedido;
    std::unique_ptr<TUniQuery> TabProdutoPedido, QListaProdutoPedido, QCancelaProdutoPedido,
        QLocalizaItemPedido;
    std::unique_ptr<TUniQuery> QGuiaComanda, QVendedor, QLocalizaUsuarioVendedor;
    std::unique_ptr<TUniQuery> QEntrega, QLocalizaEntregaBalcao, QAtualizaStatusEntrega, QLiberaEntrega;
    std::unique_ptr<TUniQuery> QRecuperaEntrega, QVerEntrega, QDesverEntrega, QAlertaEntrega,
        QRemoveAlertaEntrega;
    std::unique_ptr<TUniQuery> QTabAlertaSonoro, TabConfiguracao, TabConfiguracao2, QTempoLimite;
    // The main window's terminal list (the main data module's only; null on
    // a session): QMicroTerminal's rows as a session read them last, kept in
    // memory, so showing them never waits for the database. Closed until
    // the first read (app/detail/ListaTerminais.h); nothing is written back.
    std::unique_ptr<TMemDataSet> ListaMicroTerminal;
    // Every query above and the delivery-order module's, for settings that
    // all of them take (the command time-out of "arquivo.ini").
    std::vector<TUniQuery*> Consultas;

    // ---- the terminal component's events
    void RUDUMicroTerminalConecta(TObject* Sender, const std::string& IP);
    void RUDUMicroTerminalDesconecta(TObject* Sender, const std::string& IP, int Erro,
                                     const std::string& ErroDesc);
    void RUDUMicroTerminalRecebeDados(TObject* Sender, const std::string& IP, const std::string& Recebido,
                                      TRUDuMTerEchoMode& EchoMode);
    void RUDUMicroTerminalRecebePeso(TObject* Sender, const std::string& IP, double PesoRecebido);

    // ---- settings (first row of each settings table; a null reads as
    // false, 0 or empty). Raise when the table is not open.
    bool Configuracao(const char* aCampo) const;
    double ConfiguracaoValor(const char* aCampo) const;
    bool Configuracao2(const char* aCampo) const;
    std::string Configuracao2Texto(const char* aCampo) const;

    // A worker's data module (made with the session constructor).
    bool EhSessao() const { return FSessao; }
    // On a session just logged in, before it takes work: prepares the
    // statements the dialogs prepare on their first run and reads the
    // order's columns from the catalogue, so a terminal's first table on
    // this session does not wait for them. Raises what the database raises.
    void AqueceSessao();

private:
    void CriaConsultas();
    bool FSessao = false;
};

// The delivery-order data module: its queries run on DMComanda's connection.
// Created after DMComanda and freed before it.
class TDMPedidoVenda {
public:
    explicit TDMPedidoVenda(TDMComanda& aComanda);
    ~TDMPedidoVenda();
    TDMPedidoVenda(const TDMPedidoVenda&) = delete;
    TDMPedidoVenda& operator=(const TDMPedidoVenda&) = delete;

    std::unique_ptr<TUniQuery> QEntregador, QPedidoVenda, QAtualizaSaidaEntrega, QAtualizaPedidoEntregue;
};

// The data modules of the calling thread: on the main thread the program's
// (null before they are created and after they are freed), on a session's
// worker its own.
extern thread_local TDMComanda* DMComanda;
extern thread_local TDMPedidoVenda* DMPedidoVenda;

namespace app_detail {

// The folder of "arquivo.ini", "MicroTerminal.ini" and the log: the
// executable's folder, unless a test points it elsewhere; with a trailing
// "/".
std::string PastaConfiguracao();
void SetPastaConfiguracao(const std::string& aPasta);

// Logs a failure or notice to the terminal component's log and shows it:
// in a message box in the windowed program (SetExibeMensagem), on standard
// error in the headless one. With aEspera false the box waits for nobody:
// what the main thread does goes on while it is up (a notice no one may
// be there to answer, such as the database away at start).
void MostraMensagem(const std::string& aTexto, bool aEspera = true);
// Who shows MostraMensagem's texts, and those that wait for nobody (empty:
// aExibe shows them too); empty: standard error.
void SetExibeMensagem(std::function<void(const std::string&)> aExibe,
                      std::function<void(const std::string&)> aExibeSemEsperar = {});
// Logs a notice to the terminal component's log and to standard error
// without showing it in a window.
void RegistraAviso(const std::string& aTexto);
// Writes a line to the terminal component's log. From any thread: off the
// main thread the line goes there to be written.
void GravaLog(const std::string& aTexto);

} // namespace app_detail

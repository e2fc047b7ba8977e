// Tables and tabs: lookup, opening with a new order, and the release, alert,
// view and bill-request marks of their orders.
#include "app/MicroTerminal.Mesa.h"

#include "app/detail/Campos.h"
#include "app/detail/Transacao.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"

namespace {

void ExecutaComPedido(TUniQuery& q, int aCodPedido) {
    q.ParamByName("codpedido")->SetAsInteger(aCodPedido);
    q.ExecSQL();
}

} // namespace

TMesaRef TMesa::LocalizaMesa(const std::string& vNome, const TVendedorRef& vVendedor,
                             bool vCarregaListaProdutos) {
    TUniQuery& q = *DMComanda->QMesa;
    q.Close();
    q.ParamByName("nome")->SetAsString(vNome);
    q.Open();
    if (q.RecordCount() == 0) return nullptr;
    return std::make_shared<TMesa>(vVendedor, vCarregaListaProdutos);
}

TMesaRef TMesa::LocalizaeAbreMesa(const std::string& vNome, const TVendedorRef& vVendedor) {
    TMesaRef mesa = LocalizaMesa(vNome, vVendedor, false);
    if (!mesa) return mesa;
    // Another terminal may open (or repair) the table at the same moment:
    // the one that locks it first does, the other finds it done and reads
    // the table again.
    if (mesa->FStatus == "LIVRE" && !mesa->AbreMesa()) mesa = LocalizaMesa(vNome, vVendedor, false);
    if (mesa && mesa->FStatus == "ABERTA" && !mesa->PedidoEmOrdem() && !mesa->ReparaMesa())
        mesa = LocalizaMesa(vNome, vVendedor, false);
    return mesa;
}

bool TMesa::TravaMesa() {
    TUniQuery& q = *DMComanda->QTravaMesa;
    q.Close();
    q.ParamByName("codmesa")->SetAsInteger(FCodMesa);
    q.Open();
    const bool igual = q.RecordCount() > 0 && q.FieldByName("status")->AsString() == FStatus &&
                       app_detail::CampoInteiro(q, "codpedido") == FCodPedido;
    q.Close();
    return igual;
}

TMesa::TMesa(const TVendedorRef& vVendedor, bool vCarregaListaProdutos) : FVendedor(vVendedor) {
    TUniQuery& q = *DMComanda->QMesa;
    FCodMesa = q.FieldByName("codmesa")->AsInteger();
    FNome = q.FieldByName("nome")->AsString();
    FStatus = q.FieldByName("status")->AsString();
    FCodPedido = app_detail::CampoInteiro(q, "codpedido");
    FLiberada = true;
    FAlertar = false;
    if (FStatus == "ABERTA") {
        FPedido = TPedido::LocalizaPedido(FCodPedido, vCarregaListaProdutos);
        if (FPedido) {
            FAlertar = FPedido->Alerta();
            for (const auto& linha : FPedido->ListaProdutoPedido())
                if (!linha->Liberado()) FLiberada = false;
        }
    }
}

bool TMesa::AbreMesa() {
    // The status, the order and the table's pointer to it are one opening:
    // an outage or a crash between them would leave an open table that no
    // order belongs to.
    app_detail::Transacao transacao(*DMComanda->UniConexao);
    if (!TravaMesa()) return false;
    TPedidoRef pedido = TPedido::NovoPedido(FCodMesa, FVendedor, true);
    transacao.Confirma();
    FStatus = "ABERTA";
    FPedido = std::move(pedido);
    FCodPedido = FPedido->CodPedido();
    return true;
}

bool TMesa::PedidoEmOrdem() const {
    return FPedido && FPedido->CodMesa() == FCodMesa && !FPedido->Fechado();
}

bool TMesa::ReparaMesa() {
    // An open table whose order is missing, belongs to another table or is
    // closed: left so by an opening that was cut short before openings were
    // one transaction. Every waiter keying it would get "Mesa:" again for
    // good. It takes the open order that names it, or a new one.
    const int antigo = FCodPedido;
    app_detail::Transacao transacao(*DMComanda->UniConexao);
    if (!TravaMesa()) return false;
    TUniQuery& q = *DMComanda->QPedidoDaMesa;
    q.Close();
    q.ParamByName("codmesa")->SetAsInteger(FCodMesa);
    q.Open();
    TPedidoRef pedido;
    if (q.RecordCount() > 0) {
        const int codPedido = app_detail::CampoInteiro(q, "codpedido");
        TUniQuery& mesa = *DMComanda->CodPedidoMesa;
        mesa.ParamByName("codmesa")->SetAsInteger(FCodMesa);
        mesa.ParamByName("codpedido")->SetAsInteger(codPedido);
        mesa.ExecSQL();
        pedido = TPedido::LocalizaPedido(codPedido, false);
    } else {
        pedido = TPedido::NovoPedido(FCodMesa, FVendedor, false);
    }
    transacao.Confirma();
    FPedido = std::move(pedido);
    FCodPedido = FPedido ? FPedido->CodPedido() : 0;
    FAlertar = FPedido && FPedido->Alerta();
    app_detail::RegistraAviso("Mesa " + FNome + " aberta sem o seu pedido (" + std::to_string(antigo) +
                              "): passa ao pedido " + std::to_string(FCodPedido));
    return true;
}

void TMesa::Libera() {
    if (!FPedido) return;
    for (const auto& linha : FPedido->ListaProdutoPedido())
        if (!linha->Liberado()) linha->Libera();
}

void TMesa::Recupera() {
    if (!FPedido) return;
    for (const auto& linha : FPedido->ListaProdutoPedido())
        if (linha->Liberado()) linha->Recupera();
}

void TMesa::Alerta() {
    if (TemPedido()) ExecutaComPedido(*DMComanda->QAlertaMesa, FPedido->CodPedido());
}

void TMesa::Alerta_Remove() {
    if (TemPedido()) ExecutaComPedido(*DMComanda->QRemoveAlertaMesa, FPedido->CodPedido());
}

void TMesa::Ver() {
    if (!TemPedido()) return;
    // At most one order is the one being viewed.
    DMComanda->QDesverMesa->ExecSQL();
    ExecutaComPedido(*DMComanda->QVerMesa, FPedido->CodPedido());
}

void TMesa::Desver() {
    DMComanda->QDesverMesa->ExecSQL();
}

void TMesa::SolicitaConta() {
    TUniQuery& q = *DMComanda->QSolicitaConta;
    q.Close();
    q.ParamByName("codmesa")->SetAsInteger(FCodMesa);
    q.ParamByName("codpedido")->SetAsInteger(FPedido ? FPedido->CodPedido() : 0);
    q.ParamByName("impressao")->SetAsString("0");
    q.ExecSQL();
}

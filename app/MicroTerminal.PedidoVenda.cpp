// Sales orders: lookup, and recording the courier's hand-over and the
// confirmed delivery.
#include "app/MicroTerminal.PedidoVenda.h"

#include "app/detail/Campos.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "framework/Text.h"

// Looks up a sales order with its courier, and stamps the times its delivery leaves and is
// completed. The lookup leaves the shared order query open on the row found, and the object is
// built from that current row, so the query must be opened first. The two recording methods run
// statements of their own, keyed by the code the object holds. They leave the object's fields as
// they were: a new lookup is needed to see the stored times.
TPedidoVendaRef TPedidoVenda::Localiza(int vCodPedidoVenda) {
    TUniQuery& q = *DMPedidoVenda->QPedidoVenda;
    q.Close();
    q.ParamByName("codpedidovenda")->SetAsInteger(vCodPedidoVenda);
    q.Open();
    if (q.RecordCount() == 0) return nullptr;
    TField* codigo = q.FieldByName("codpedidovenda");
    if (codigo->IsNull() || codigo->AsInteger() < 1) return nullptr;
    return Create();
}

TPedidoVendaRef TPedidoVenda::Create() {
    TUniQuery& q = *DMPedidoVenda->QPedidoVenda;
    auto p = std::make_shared<TPedidoVenda>();
    p->FCodPedidoVenda = q.FieldByName("codpedidovenda")->AsInteger();
    const int codEntregador = app_detail::CampoInteiro(q, "codentregadorpedidovenda");
    p->FDataHoraSaidaEntrega = app_detail::CampoData(q, "datahorasaidaentrega");
    p->FDataHoraRetornoEntrega = app_detail::CampoData(q, "datahoraretornoentrega");
    p->FEntregue = app_detail::CampoBool(q, "entregue");
    // Upper-cased before comparing, so "c" and "C" both mark the order as cancelled; other
    // statuses, an empty one included, do not.
    p->FCancelado = AnsiUpperCase(q.FieldByName("status")->AsString()) == "C";
    // The courier lookup runs another query: the row was read first.
    p->FEntregador = TEntregador::Localiza_Codigo(codEntregador);
    return p;
}

bool TPedidoVenda::AtualizaSaidaEntrega() {
    if (!FEntregador) return false;
    try {
        TUniQuery& q = *DMPedidoVenda->QAtualizaSaidaEntrega;
        q.Close();
        q.ParamByName("codentregadorpedidovenda")->SetAsInteger(FEntregador->CodEntregador());
        q.ParamByName("datahorasaidaentrega")->SetAsDateTime(Now());
        q.ParamByName("codpedidovenda")->SetAsInteger(FCodPedidoVenda);
        q.ExecSQL();
        return true;
    } catch (const std::exception& e) {
        app_detail::MostraMensagem(std::string("Saída do pedido não registrada: ") + e.what());
        return false;
    }
}

// The courier is only a precondition here: unlike the departure, this statement gets no courier
// code, just the time and the order's code.
bool TPedidoVenda::AtualizaPedidoEntregue() {
    if (!FEntregador) return false;
    try {
        TUniQuery& q = *DMPedidoVenda->QAtualizaPedidoEntregue;
        q.Close();
        q.ParamByName("datahoraretornoentrega")->SetAsDateTime(Now());
        q.ParamByName("codpedidovenda")->SetAsInteger(FCodPedidoVenda);
        q.ExecSQL();
        return true;
    } catch (const std::exception& e) {
        // The exception ends here, so the caller learns of the failure only through the false
        // result.
        app_detail::MostraMensagem(std::string("Entrega do pedido não registrada: ") + e.what());
        return false;
    }
}

// Sales orders for delivery: a courier takes one out and later confirms its
// delivery with his password.
#pragma once

#include <memory>

#include "app/MicroTerminal.Entregador.h"
#include "framework/DateTime.h"

class TPedidoVenda;
using TPedidoVendaRef = std::shared_ptr<TPedidoVenda>;

// A sales order built from the current row of the sales-order query; it
// holds its courier. Lookups let database failures reach the caller; the
// two recording operations catch them and answer false.
class TPedidoVenda {
public:
    static TPedidoVendaRef Localiza(int vCodPedidoVenda);
    // From the current row of the sales-order query.
    static TPedidoVendaRef Create();

    // Records that the courier took the order out now; false without a
    // courier or when the database refuses.
    bool AtualizaSaidaEntrega();
    // Records the delivery as done now; false without a courier or when the
    // database refuses.
    bool AtualizaPedidoEntregue();

    int CodPedidoVenda() const { return FCodPedidoVenda; }
    void SetCodPedidoVenda(int Value) { FCodPedidoVenda = Value; }
    TDateTime DataHoraSaidaEntrega() const { return FDataHoraSaidaEntrega; }
    void SetDataHoraSaidaEntrega(TDateTime Value) { FDataHoraSaidaEntrega = Value; }
    bool Entregue() const { return FEntregue; }
    void SetEntregue(bool Value) { FEntregue = Value; }
    TDateTime DataHoraRetornoEntrega() const { return FDataHoraRetornoEntrega; }
    void SetDataHoraRetornoEntrega(TDateTime Value) { FDataHoraRetornoEntrega = Value; }
    const TEntregadorRef& Entregador() const { return FEntregador; }
    void SetEntregador(TEntregadorRef Value) { FEntregador = std::move(Value); }
    bool Cancelado() const { return FCancelado; }
    void SetCancelado(bool Value) { FCancelado = Value; }

private:
    int FCodPedidoVenda = 0;
    TDateTime FDataHoraSaidaEntrega = 0;
    bool FEntregue = false;
    TDateTime FDataHoraRetornoEntrega = 0;
    TEntregadorRef FEntregador;
    bool FCancelado = false;
};

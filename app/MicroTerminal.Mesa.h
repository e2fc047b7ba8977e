// Tables and tabs as the terminals see them: found by the name the waiter
// types, opened with a new order when free, and marked as released, viewed,
// alerted or asking for the bill.
#pragma once

#include <memory>
#include <string>

#include "app/MicroTerminal.Pedido.h"
#include "app/MicroTerminal.Vendedor.h"

class TMesa;
using TMesaRef = std::shared_ptr<TMesa>;

// A table built from the current row of the table query; its order is there
// only while the table is open and the order exists. Database failures
// reach the caller.
class TMesa {
public:
    static TMesaRef LocalizaMesa(const std::string& vNome, const TVendedorRef& vVendedor,
                                 bool vCarregaListaProdutos);
    // As LocalizaMesa without lines; a free table is opened with a new order
    // (status, order and the table's pointer in one transaction). An open
    // table without its order is repaired: it takes the open order that
    // names it, or a new one.
    static TMesaRef LocalizaeAbreMesa(const std::string& vNome, const TVendedorRef& vVendedor);
    // From the current row of the table query.
    TMesa(const TVendedorRef& vVendedor, bool vCarregaListaProdutos);

    void Libera();
    void Recupera();
    void Alerta();
    void Alerta_Remove();
    void Ver();
    void Desver();
    void SolicitaConta();

    int CodMesa() const { return FCodMesa; }
    void SetCodMesa(int Value) { FCodMesa = Value; }
    const std::string& Status() const { return FStatus; }
    void SetStatus(const std::string& Value) { FStatus = Value; }
    const std::string& Nome() const { return FNome; }
    void SetNome(const std::string& Value) { FNome = Value; }
    const TPedidoRef& Pedido() const { return FPedido; }
    void SetPedido(TPedidoRef Value) { FPedido = std::move(Value); }
    const TVendedorRef& Vendedor() const { return FVendedor; }
    void SetVendedor(TVendedorRef Value) { FVendedor = std::move(Value); }
    bool Liberada() const { return FLiberada; }
    void SetLiberada(bool Value) { FLiberada = Value; }
    bool Alertar() const { return FAlertar; }
    void SetAlertar(bool Value) { FAlertar = Value; }
    int CodPedido() const { return FCodPedido; }
    void SetCodPedido(int Value) { FCodPedido = Value; }

private:
    // Both lock the table's row first and return false, doing nothing, when
    // it is no longer as it was read (another terminal opened or repaired
    // it meanwhile).
    bool AbreMesa();
    bool ReparaMesa();
    // Locks the table's row for the rest of the transaction; whether its
    // status and order are still those read.
    bool TravaMesa();
    // The table's order exists, names this table and is not closed.
    bool PedidoEmOrdem() const;
    bool TemPedido() const { return FPedido && FPedido->CodPedido() > 0; }

    int FCodMesa = 0;
    std::string FStatus;
    std::string FNome;
    TPedidoRef FPedido;
    TVendedorRef FVendedor;
    bool FLiberada = true;
    bool FAlertar = false;
    int FCodPedido = 0;
};

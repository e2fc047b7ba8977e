// Orders of open tables: created when a free table is opened, loaded with
// their valid lines, extended line by line, totals kept by the database.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/MicroTerminal.Pedido.Produto.h"
#include "app/MicroTerminal.Vendedor.h"
#include "framework/DateTime.h"

class TProduto;
class TPedido;
using TPedidoRef = std::shared_ptr<TPedido>;

// An order built from the current row of the order query. Database failures
// reach the caller.
class TPedido {
public:
    // Inserts a new order for the table (ten people, today's date and time)
    // and points the table at it, marking it open too with vAbreMesa;
    // returned without lines.
    static TPedidoRef NovoPedido(int vCodMesa, const TVendedorRef& vVendedor, bool vAbreMesa);
    // The order with that code, with its valid lines when asked; or none.
    static TPedidoRef LocalizaPedido(int vCodPedido, bool vCarregaListaProdutos);
    // From the current row of the order query.
    explicit TPedido(bool vCarregaListaProdutos);
    // The name the terminals' steps on an order take their turn under
    // (app/detail/Sessoes.h): its lines are stored one at a time.
    static std::string Turno(int aCodPedido);

    // Loads the valid lines, newest first, when the argument is true.
    void CarregaListaProdutos(bool vCarregaInformacoesProduto);
    // Stores a new line for the product together with the order's new
    // totals (one transaction), appends it to the list and prints its
    // ticket when the settings ask for it. Raises when the line is not
    // stored; a ticket that does not print is only logged.
    TProdutoPedidoRef AdicionaProduto(const TProduto& vproduto, const TVendedorRef& vVendedor);
    // Cancels a line of this order and recomputes the totals, together.
    void CancelaProduto(TProdutoPedido& vLinha);
    // Recomputes the order's totals from its valid lines.
    void AtualizaTotalPedido();
    // Locks the order's row for the rest of the transaction.
    void TravaPedido();

    double ValorTotalNf() const { return FValorTotalNf; }
    void SetValorTotalNf(double Value) { FValorTotalNf = Value; }
    int CodPedido() const { return FCodPedido; }
    void SetCodPedido(int Value) { FCodPedido = Value; }
    const std::string& HoraSaida() const { return FHoraSaida; }
    void SetHoraSaida(const std::string& Value) { FHoraSaida = Value; }
    int CodMesa() const { return FCodMesa; }
    void SetCodMesa(int Value) { FCodMesa = Value; }
    double ValorTotalProduto() const { return FValorTotalProduto; }
    void SetValorTotalProduto(double Value) { FValorTotalProduto = Value; }
    TDateTime DataSaida() const { return FDataSaida; }
    void SetDataSaida(TDateTime Value) { FDataSaida = Value; }
    TDateTime DataEmisao() const { return FDataEmisao; }
    void SetDataEmisao(TDateTime Value) { FDataEmisao = Value; }
    const std::vector<TProdutoPedidoRef>& ListaProdutoPedido() const { return FListaProdutoPedido; }
    const TVendedorRef& Vendedor() const { return FVendedor; }
    void SetVendedor(TVendedorRef Value) { FVendedor = std::move(Value); }
    bool Alerta() const { return FAlerta; }
    void SetAlerta(bool Value) { FAlerta = Value; }
    // Closed by the point-of-sale system (`fechado`).
    bool Fechado() const { return FFechado; }

private:
    double FValorTotalNf = 0;
    int FCodPedido = 0;
    std::string FHoraSaida;
    int FCodMesa = 0;
    double FValorTotalProduto = 0;
    TDateTime FDataSaida = 0;
    TDateTime FDataEmisao = 0;
    std::vector<TProdutoPedidoRef> FListaProdutoPedido;
    TVendedorRef FVendedor;
    bool FAlerta = false;
    bool FFechado = false;
};

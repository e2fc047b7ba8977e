// Order lines: numbered, stored, cancelled, released and taken back one at
// a time, and printed as order tickets when the settings ask for it.
#pragma once

#include <memory>
#include <string>

#include "app/MicroTerminal.Vendedor.h"

class TProduto;
class TUniQuery;
namespace app_detail {
class Transacao;
}
class TProdutoPedido;
using TProdutoPedidoRef = std::shared_ptr<TProdutoPedido>;

// One line of an order. Database failures reach the caller; only the order
// ticket's printing is kept apart (see ImprimeGuia).
class TProdutoPedido {
public:
    // What a line read back or made new brings beyond its values; named at
    // the call so that a flag cannot slip into the wrong place.
    struct TOpcoes {
        int Sequencia = 0;                      // the stored sequence number; 0 for a new line
        bool CarregaInformacoesProduto = false; // read the product's printing details now
        bool Liberado = false;                  // the line was already released
    };
    TProdutoPedido(int vCodProduto, int vCodpedido, double vQuantidade, double vValorUnitario,
                   double vValorTotal, const std::string& vSituacao, const std::string& vDescricao,
                   int vCodProdutoPedido, TVendedorRef vVendedor, const TOpcoes& vOpcoes);

    // Stores a new line of the order (the next free number of the order)
    // and makes the order's totals again, in one statement, inside the
    // caller's transaction under the order's lock; returns the line.
    static TProdutoPedidoRef IncluiProdutoPedido(const TProduto& vProduto, int vCodpedido,
                                                 const TVendedorRef& vVendedor);
    // The valid line numbered Item of the open table named Mesa, or none.
    static TProdutoPedidoRef Localiza(const std::string& Mesa, const std::string& Item);

    // Commits the transaction that stored the line. A commit whose answer
    // the link lost counts as done when the line is found stored over a new
    // link; otherwise its failure reaches the caller. In a dialog step the
    // whole of it, the commit's wait and the look over new links, ends by
    // the step's deadline (Sessoes.h): a line found stored only after it
    // (its terminal already shows the error screen) raises as not stored,
    // and the operator is told.
    void ConfirmaGravacao(app_detail::Transacao& aTransacao);
    // Prints the line's order ticket when the settings ask for it, once the
    // line is stored. A print failure is logged and reported through
    // ImpressaoFalhou(), never raised: the line stays stored.
    void ImprimeGuia();
    void CarregaInformacoesProduto();
    void CancelaProdutoPedido();
    void Libera();
    void Recupera();
    // Prints the order ticket of the line with that sequence number on the
    // printer named in the settings. Raises what the printer raises.
    void Imprimir(int Sequencia);

    // True when the last ImprimeGuia did not print the ticket.
    bool ImpressaoFalhou() const { return FImpressaoFalhou; }

    int CodPedido() const { return FCodPedido; }
    void SetCodPedido(int Value) { FCodPedido = Value; }
    double ValorUnitario() const { return FValorUnitario; }
    void SetValorUnitario(double Value) { FValorUnitario = Value; }
    double TotalProduto() const { return FTotalProduto; }
    void SetTotalProduto(double Value) { FTotalProduto = Value; }
    double ValorTotal() const { return FValorTotal; }
    void SetValorTotal(double Value) { FValorTotal = Value; }
    const std::string& Situacao() const { return FSituacao; }
    void SetSituacao(const std::string& Value) { FSituacao = Value; }
    double Quantidade() const { return FQuantidade; }
    void SetQuantidade(double Value) { FQuantidade = Value; }
    int CodProduto() const { return FCodProduto; }
    void SetCodProduto(int Value) { FCodProduto = Value; }
    int CodProdutoPedido() const { return FCodProdutoPedido; }
    void SetCodProdutoPedido(int Value) { FCodProdutoPedido = Value; }
    const std::string& Descricao() const { return FDescricao; }
    void SetDescricao(const std::string& Value) { FDescricao = Value; }
    const TVendedorRef& Vendedor() const { return FVendedor; }
    void SetVendedor(TVendedorRef Value) { FVendedor = std::move(Value); }
    double Comissao() const { return FComissao; }
    void SetComissao(double Value) { FComissao = Value; }
    int Sequencia() const { return FSequencia; }
    void SetSequencia(int Value) { FSequencia = Value; }
    int CODCFOPSAIDA() const { return FCODCFOPSAIDA; }
    const std::string& cti() const { return Fcti; }
    const std::string& cest() const { return Fcest; }
    const std::string& unidademedida() const { return Funidademedida; }
    const std::string& cstpis() const { return Fcstpis; }
    const std::string& cstcofins() const { return Fcstcofins; }
    const std::string& ncm() const { return Fncm; }
    const std::string& operador() const { return Foperador; }
    double aliquotaicms() const { return Faliquotaicms; }
    const std::string& cst() const { return Fcst; }
    bool Liberado() const { return FLiberado; }
    void SetLiberado(bool Value) { FLiberado = Value; }

private:
    // Opens the cached order-line query on this line's row (none yet for a
    // new line).
    TUniQuery& AbreLinha();
    // After the link broke while this line was being stored: whether the
    // server has it (connecting again to ask, again and again until the
    // step is given up; false when it could not ask by then, and outside a
    // dialog step after one failed try). On true the line query is open on
    // the stored row.
    bool GravadaAntesDaQueda();
    // Stores the released flag of the line's row.
    void GravaLiberado(bool Value);

    int FCodPedido = 0;
    double FValorUnitario = 0;
    double FTotalProduto = 0;
    double FValorTotal = 0;
    std::string FSituacao;
    double FQuantidade = 0;
    int FCodProduto = 0;
    int FCodProdutoPedido = 0;
    std::string FDescricao;
    TVendedorRef FVendedor;
    double FComissao = 0;
    int FSequencia = 0;
    int FCODCFOPSAIDA = 0;
    std::string Fcti, Fcest, Funidademedida, Fcstpis, Fcstcofins, Fncm, Foperador;
    double Faliquotaicms = 0;
    std::string Fcst;
    bool FLiberado = false;
    bool FImpressaoFalhou = false;
};

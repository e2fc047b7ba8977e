// Orders: creation for a table, loading with their valid lines, new lines
// and the totals statement.
#include "app/MicroTerminal.Pedido.h"

#include "app/MicroTerminal.Produto.h"
#include "app/detail/Campos.h"
#include "app/detail/Sessoes.h"
#include "app/detail/Transacao.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "framework/DateTime.h"
#include "framework/FormatSettings.h"

TPedidoRef TPedido::NovoPedido(int vCodMesa, const TVendedorRef& vVendedor, bool vAbreMesa) {
    // The order and the table's pointer to it in one statement; the
    // server's defaults fill in the rest of the order.
    TUniQuery& novo = *DMComanda->NovoPedidoMesa;
    const TDateTime agora = Now();
    novo.Close();
    novo.ParamByName("dataemisao")->SetAsDateTime(agora);
    novo.ParamByName("datasaida")->SetAsDateTime(agora);
    novo.ParamByName("horasaida")->SetAsString(FormatDateTime("hh:nn", agora, TFormatSettings::Invariant()));
    novo.ParamByName("codmesa")->SetAsInteger(vCodMesa);
    // Typed even when null: a parameter of no type has the statement
    // described first, a round trip more.
    TParam* vendedor = novo.ParamByName("codvendedor");
    vendedor->SetDataType(ftInteger);
    if (vVendedor)
        vendedor->SetAsInteger(vVendedor->CodVendedor());
    else
        vendedor->Clear();
    novo.ParamByName("abre")->SetAsBoolean(vAbreMesa);
    novo.Open();
    const int codPedido = app_detail::CampoInteiro(novo, "codpedido");
    novo.Close();

    // The order as stored, read once the table points at it (whatever the
    // server did on either change is in it).
    TUniQuery& q = *DMComanda->TabPedido;
    q.Close();
    q.ParamByName("codpedido")->SetAsInteger(codPedido);
    q.Open();
    return std::make_shared<TPedido>(false);
}

TPedidoRef TPedido::LocalizaPedido(int vCodPedido, bool vCarregaListaProdutos) {
    TUniQuery& q = *DMComanda->TabPedido;
    q.Close();
    q.ParamByName("codpedido")->SetAsInteger(vCodPedido);
    q.Open();
    if (q.RecordCount() == 0) return nullptr;
    return std::make_shared<TPedido>(vCarregaListaProdutos);
}

TPedido::TPedido(bool vCarregaListaProdutos) {
    TUniQuery& q = *DMComanda->TabPedido;
    FValorTotalNf = app_detail::CampoValor(q, "valortotalnf");
    FCodPedido = app_detail::CampoInteiro(q, "codpedido");
    FHoraSaida = q.FieldByName("horasaida")->AsString();
    FCodMesa = app_detail::CampoInteiro(q, "codmesa");
    FValorTotalProduto = app_detail::CampoValor(q, "valortotalproduto");
    FDataSaida = app_detail::CampoData(q, "datasaida");
    FDataEmisao = app_detail::CampoData(q, "dataemisao");
    FAlerta = app_detail::CampoBool(q, "alerta");
    FFechado = app_detail::CampoBool(q, "fechado");
    // The attendant lookup runs other queries; the order's row was read first.
    // An order without an attendant has none to look up.
    if (!q.FieldByName("codvendedor")->IsNull())
        FVendedor = TVendedor::LocalizaVendedorPorCodigo(app_detail::CampoInteiro(q, "codvendedor"));
    CarregaListaProdutos(vCarregaListaProdutos);
}

void TPedido::CarregaListaProdutos(bool vCarregaInformacoesProduto) {
    if (!vCarregaInformacoesProduto) return;
    TUniQuery& q = *DMComanda->QListaProdutoPedido;
    q.Close();
    q.ParamByName("codpedido")->SetAsInteger(FCodPedido);
    q.Open();
    // Read every row before building lines: building one runs the attendant
    // and fiscal-data queries.
    struct Linha {
        int codproduto, codpedido, codprodutopedido, codvendedor, sequencia;
        bool semVendedor;
        double quantidade, valorunitario, valortotal;
        std::string situacao, descricao;
        bool liberado;
    };
    std::vector<Linha> linhas;
    for (q.First(); !q.Eof(); q.Next()) {
        linhas.push_back({app_detail::CampoInteiro(q, "codproduto"), app_detail::CampoInteiro(q, "codpedido"),
                          app_detail::CampoInteiro(q, "codprodutopedido"),
                          app_detail::CampoInteiro(q, "codvendedor"),
                          app_detail::CampoInteiro(q, "sequencia"), q.FieldByName("codvendedor")->IsNull(),
                          app_detail::CampoValor(q, "quantidade"), app_detail::CampoValor(q, "valorunitario"),
                          app_detail::CampoValor(q, "valortotal"), q.FieldByName("situacao")->AsString(),
                          q.FieldByName("descricao")->AsString(), app_detail::CampoBool(q, "liberado")});
    }
    for (const Linha& l : linhas) {
        FListaProdutoPedido.push_back(std::make_shared<TProdutoPedido>(
            l.codproduto, l.codpedido, l.quantidade, l.valorunitario, l.valortotal, l.situacao, l.descricao,
            l.codprodutopedido,
            l.semVendedor ? TVendedorRef() : TVendedor::LocalizaVendedorPorCodigo(l.codvendedor),
            TProdutoPedido::TOpcoes{
                .Sequencia = l.sequencia, .CarregaInformacoesProduto = true, .Liberado = l.liberado}));
    }
}

void TPedido::TravaPedido() {
    // Run, not opened: the lock is all it is for, and reading its row
    // would cost round trips while the lock is held.
    TUniQuery& q = *DMComanda->QTravaPedido;
    q.ParamByName("codpedido")->SetAsInteger(FCodPedido);
    q.ExecSQL();
}

TProdutoPedidoRef TPedido::AdicionaProduto(const TProduto& vproduto, const TVendedorRef& vVendedor) {
    TProdutoPedidoRef linha;
    {
        // The line and the order's totals are stored together or not at
        // all: a crash or an outage between them would leave a total that
        // no longer matches the lines. The order is locked first and the
        // number taken under the lock: the line number, the line and the
        // totals are worked out by one terminal (or program) at a time, so
        // two terminals keying one table never get one number, and neither
        // total misses the other's line. While the lock is held, only the
        // statement that numbers and stores the line and makes the totals
        // and the commit go to the server: the terminals waiting on the
        // order wait that long each, also with the database far away. They
        // wait for the order's turn in the program before the lock (with no
        // statement running, so not against its time-out), and the turn is
        // let go as the commit goes out: the next terminal's lock reaches
        // the server behind it, and the ticket and the screen are no part
        // of the turn.
        app_detail::Transacao transacao(*DMComanda->UniConexao);
        app_detail::Sessoes::Vez vez(Turno(FCodPedido));
        TravaPedido();
        linha = TProdutoPedido::IncluiProdutoPedido(vproduto, FCodPedido, vVendedor);
        vez.Larga();
        linha->ConfirmaGravacao(transacao);
    }
    FListaProdutoPedido.push_back(linha);
    linha->ImprimeGuia();
    return linha;
}

std::string TPedido::Turno(int aCodPedido) {
    return "pedido " + std::to_string(aCodPedido);
}

void TPedido::CancelaProduto(TProdutoPedido& vLinha) {
    // The order's turn as for a new line (see AdicionaProduto).
    app_detail::Transacao transacao(*DMComanda->UniConexao);
    app_detail::Sessoes::Vez vez(Turno(FCodPedido));
    TravaPedido();
    vLinha.CancelaProdutoPedido();
    AtualizaTotalPedido();
    vez.Larga();
    transacao.Confirma();
}

void TPedido::AtualizaTotalPedido() {
    TUniQuery& q = *DMComanda->AtualizaTotalPedido;
    q.ParamByName("codpedido")->SetAsInteger(FCodPedido);
    q.ExecSQL();
}

// The product lookup of the item prompt.
#include "app/MicroTerminal.Produto.h"

#include <cstdint>

#include "app/MicroTerminal.Utils.h"
#include "app/detail/Campos.h"
#include "app/uDMComanda.h"
#include "data/access/Uni.h"
#include "framework/NumberFormat.h"
#include "framework/Text.h"

namespace app_detail {

bool LeEtiquetaBalanca(const std::string& aCodigo, int& aCodProduto, double& aPeso) {
    if (aCodigo.size() != 13 || aCodigo[0] != '2') return false;
    for (char c : aCodigo)
        if (c < '0' || c > '9') return false;
    aCodProduto = std::stoi(aCodigo.substr(1, 6));
    // Five digits of grams: read as an integer, so the label means the same
    // whatever the regional decimal separator is.
    aPeso = std::stoi(aCodigo.substr(7, 5)) / 1000.0;
    return true;
}

} // namespace app_detail

std::unique_ptr<TProduto> TProduto::LocalizaProduto(const std::string& aValue) {
    auto produto = std::make_unique<TProduto>();
    produto->AchaProduto(aValue);
    if (produto->FCodProduto <= 0) return nullptr;
    // An amount of money buys no quantity of a product without price.
    if (produto->FOperador == "/" && !(produto->FValorUnitario > 0)) return nullptr;
    produto->CalculaTotal();
    return produto;
}

void TProduto::AchaProduto(const std::string& aValue) {
    FCodProduto = 0;
    std::string operador, codigo;
    const double quantidade = pegaquantidade(aValue, operador, codigo);
    int64_t numero = 0;
    bool digitos = !codigo.empty();
    for (char c : codigo)
        if (c < '0' || c > '9') digitos = false;
    if (!digitos || !TryStrToInt64(codigo, numero)) return;

    // No guard here: a failure while reading the products or the settings
    // is no unknown code, and reaches the dialog's error screen instead of
    // sending the waiter back as if the code were wrong.
    double peso = 0;
    int codEtiqueta = 0;
    double qtd = quantidade;
    const bool etiqueta = app_detail::LeEtiquetaBalanca(codigo, codEtiqueta, peso);
    if (etiqueta) {
        numero = codEtiqueta;
        qtd = peso;
    }
    TUniQuery& q = *DMComanda->QLocalizaProduto;
    q.Close();
    q.ParamByName("etiqueta")->SetAsBoolean(etiqueta);
    q.ParamByName("codigo")->SetAsString(codigo);
    q.ParamByName("alta")->SetAsBoolean(DMComanda->Configuracao("exibircodalternativoa"));
    q.ParamByName("altb")->SetAsBoolean(DMComanda->Configuracao("exibircodalternativob"));
    q.ParamByName("altc")->SetAsBoolean(DMComanda->Configuracao("exibircodalternativoc"));
    q.ParamByName("numero")->SetAsLargeInt(numero);
    q.Open();
    if (q.IsEmpty()) return;
    FCodProduto = q.FieldByName("codproduto")->AsInteger();
    FQuantidade = qtd;
    FDescricao = q.FieldByName("descricao")->AsString();
    FOperador = operador;
    FValorUnitario = app_detail::CampoValor(q, "preco");
    FUnidade = AnsiUpperCase(q.FieldByName("unidademedida")->AsString());
    q.Close();
}

void TProduto::CalculaTotal() {
    if (FOperador == "*") {
        FValorTotal = FValorUnitario * FQuantidade;
    } else if (FOperador == "/") {
        if (!(FValorUnitario > 0)) return;
        FQuantidade = Truncar(FQuantidade / FValorUnitario, 3);
        FValorTotal = FQuantidade * FValorUnitario;
    }
}

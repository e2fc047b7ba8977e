// Products as the item prompt finds them: by bar code, alternative code,
// product code or weighed-item label, with a quantity or an amount of money.
#pragma once

#include <memory>
#include <string>

// A product with the quantity and total of the line it would become.
// Each lookup asks the database (one statement through its keys), so it
// sees the products as they are now; a database failure reaches the caller.
class TProduto {
public:
    // The product the typed item text names, with its quantity and total
    // computed, or none: nothing matches, the code is not a number, a label
    // names no product, or an amount was typed for a product without price.
    static std::unique_ptr<TProduto> LocalizaProduto(const std::string& aValue);

    // Quantity and total from the operator: "*" multiplies; "/" turns the
    // amount of money in the quantity into a quantity (three decimals, cut).
    void CalculaTotal();

    const std::string& Descricao() const { return FDescricao; }
    void SetDescricao(const std::string& Value) { FDescricao = Value; }
    double ValorUnitario() const { return FValorUnitario; }
    void SetValorUnitario(double Value) { FValorUnitario = Value; }
    double ValorTotal() const { return FValorTotal; }
    void SetValorTotal(double Value) { FValorTotal = Value; }
    const std::string& Operador() const { return FOperador; }
    void SetOperador(const std::string& Value) { FOperador = Value; }
    double Quantidade() const { return FQuantidade; }
    void SetQuantidade(double Value) { FQuantidade = Value; }
    int CodProduto() const { return FCodProduto; }
    void SetCodProduto(int Value) { FCodProduto = Value; }
    const std::string& Unidade() const { return FUnidade; }
    void SetUnidade(const std::string& Value) { FUnidade = Value; }

private:
    void AchaProduto(const std::string& aValue);

    std::string FDescricao;
    double FValorUnitario = 0;
    double FValorTotal = 0;
    std::string FOperador;
    double FQuantidade = 0;
    int FCodProduto = 0;
    std::string FUnidade;
};

namespace app_detail {

// A weighed-item label: 13 digits beginning with "2"; characters 2 to 7 are
// the product code and 8 to 12 the weight in grams (13 is the check digit).
// False when the text is not such a label.
bool LeEtiquetaBalanca(const std::string& aCodigo, int& aCodProduto, double& aPeso);

} // namespace app_detail

// The item prompt's product lookup: the order it searches in, and products
// another program adds, changes or removes seen at the next key.
#include <string>

#include <gtest/gtest.h>

#include "app/MicroTerminal.Produto.h"
#include "support/AppFixture.h"

using apptest::Programa;
using apptest::Sql;

namespace {

class ProductLookup : public ::testing::Test {
protected:
    void SetUp() override { apptest::RecarregaDadosDemo(); }
    void TearDown() override { apptest::RecarregaDadosDemo(); }

    // The product's name and quantity, or "-" for none.
    static std::string Acha(const std::string& codigo) {
        auto p = TProduto::LocalizaProduto(codigo);
        return p ? p->Descricao() + " x" + std::to_string(p->Quantidade()).substr(0, 5) : "-";
    }
};

} // namespace

// Bar code first, then the alternate codes a, b and c when their settings
// are on (the demo turns on only a), then the product code; a scale label
// names only a product code.
TEST_F(ProductLookup, SearchesBarCodeThenAlternateCodesThenProductCode) {
    Sql("insert into produto (codproduto, descricao, preco, codalternativoa, codalternativob, unidademedida) "
        "values (900, 'Com barra 901', 1, null, null, 'UN'), (901, 'Codigo 901', 1, null, null, 'UN'), "
        "(902, 'Alternativo a 901', 1, '901', null, 'UN'), (903, 'Alternativo b 904', 1, null, '904', 'UN'), "
        "(904, 'Codigo 904', 1, null, null, 'UN'), (905, 'Alternativo a 906', 1, '906', null, 'UN'), "
        "(906, 'Codigo 906', 1, null, null, 'UN')");
    Sql("insert into codigobarra (codproduto, codigobarra) values (900, '901'), (905, '2000456012345'), "
        "(99999, '907')");
    Programa p;
    const struct {
        const char* codigo;
        const char* produto;
    } casos[] = {
        {"901", "Com barra 901 x1.000"},              // bar code before alternate a and code
        {"906", "Alternativo a 906 x1.000"},          // alternate a (on) before the code
        {"904", "Codigo 904 x1.000"},                 // alternate b is off: the code
        {"0123", "Agua Mineral 500ml x1.000"},        // alternate a, leading zero kept as typed
        {"2000456012345", "Buffet por Quilo x1.234"}, // a scale label: product 456, not the bar code
        {"7891234567000", "Cerveja Long Neck x1.000"},
        {"907", "-"}, // a bar code of no product
        {"3*123", "Agua Mineral 500ml x3.000"},
        {"12A", "-"},
        {"99999999999999999999", "-"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(Acha(c.codigo), c.produto) << c.codigo;
}

TEST_F(ProductLookup, AProductAnotherProgramAddsChangesOrRemovesIsSeenAtTheNextKey) {
    Programa p;
    EXPECT_EQ(Acha("9001"), "-");
    Sql("insert into produto (codproduto, descricao, preco, unidademedida) values (9001, 'Novo', 2, 'UN')");
    EXPECT_EQ(Acha("9001"), "Novo x1.000");
    Sql("update produto set descricao = 'Mudado' where codproduto = 9001");
    EXPECT_EQ(Acha("9001"), "Mudado x1.000");
    Sql("insert into codigobarra (codproduto, codigobarra) values (9001, '9002')");
    EXPECT_EQ(Acha("9002"), "Mudado x1.000");
    Sql("delete from produto where codproduto = 9001");
    EXPECT_EQ(Acha("9001"), "-");
    EXPECT_EQ(Acha("9002"), "-");
}

// The scale model a terminal's row names: every model can be named within
// the column, and every name a row could hold before keeps its model.
#include <string>

#include <gtest/gtest.h>

#include "app/detail/ModelosBalanca.h"
#include "framework/Text.h"

namespace {

using app_detail::kLarguraModeloBalanca;
using app_detail::ModeloDaBalanca;
using app_detail::NomeDaBalanca;

constexpr int kModelos = balSiciliano + 1;

TRUDuBALModelo Modelo(int m) {
    return static_cast<TRUDuBALModelo>(m);
}

// UranoPOP shares Urano's model text, and Toledo 9091 8530 8540's has 21
// characters: no row could choose either.
TEST(ScaleModelNames, EveryModelHasANameThatFitsTheColumnAndChoosesIt) {
    for (int m = 0; m < kModelos; ++m) {
        const std::string nome = NomeDaBalanca(Modelo(m));
        EXPECT_LE(nome.size(), kLarguraModeloBalanca) << nome;
        EXPECT_EQ(ModeloDaBalanca(nome), Modelo(m)) << nome;
        EXPECT_EQ(ModeloDaBalanca(std::to_string(m)), Modelo(m)) << "its number";
        EXPECT_EQ(ModeloDaBalanca(" " + AnsiLowerCase(nome) + " "), Modelo(m))
            << "in any case, blanks around";
    }
}

// A model text chooses the first model with that text, as it always did
// ("Urano", "Generica"), and a name no model has keeps Toledo.
TEST(ScaleModelNames, TheNamesRowsHoldKeepTheirModels) {
    for (int m = 1; m < kModelos; ++m) {
        int primeiro = 1;
        while (std::string(RUDuBALModeloStr(Modelo(primeiro))) != RUDuBALModeloStr(Modelo(m)))
            ++primeiro;
        const std::string texto = RUDuBALModeloStr(Modelo(m));
        if (texto.size() <= kLarguraModeloBalanca) {
            EXPECT_EQ(ModeloDaBalanca(texto), Modelo(primeiro)) << texto;
            EXPECT_EQ(ModeloDaBalanca(AnsiUpperCase(texto)), Modelo(primeiro)) << texto;
        }
    }
    for (const char* nome : {"", "   ", "Balança", "37", "100", "-1", "1 0"})
        EXPECT_EQ(ModeloDaBalanca(nome), balToledo) << "[" << nome << "]";
}

} // namespace

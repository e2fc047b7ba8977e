// The scale model a terminal's row names.
#include "app/detail/ModelosBalanca.h"

#include <algorithm>

#include "framework/Text.h"

namespace app_detail {

namespace {

// Models whose driver's text is another model's: no row could choose them
// by it (a UranoPOP row named "Urano" was read as an Urano's, and its
// " 2,500kg" was never a weight).
struct Apelido {
    TRUDuBALModelo modelo;
    const char* nome;
};
constexpr Apelido kApelidos[] = {{balUranoPOP, "UranoPOP"}};

constexpr int kUltimoModelo = balSiciliano;

TRUDuBALModelo Modelo(int m) {
    return static_cast<TRUDuBALModelo>(m);
}

std::string NaColuna(std::string aNome) {
    if (aNome.size() > kLarguraModeloBalanca) aNome.resize(kLarguraModeloBalanca);
    return aNome;
}

} // namespace

TRUDuBALModelo ModeloDaBalanca(std::string_view aNome) {
    const std::string nome = Trim(aNome);
    if (nome.empty()) return balToledo;
    for (int m = 1; m <= kUltimoModelo; ++m)
        if (AnsiSameText(RUDuBALModeloStr(Modelo(m)), nome)) return Modelo(m);
    for (const Apelido& a : kApelidos)
        if (AnsiSameText(a.nome, nome)) return a.modelo;
    // A text the column cannot hold, as far as it goes ("Toledo 9091 8530
    // 8540" has 21 characters).
    for (int m = 1; m <= kUltimoModelo; ++m) {
        const std::string texto = RUDuBALModeloStr(Modelo(m));
        if (texto.size() > kLarguraModeloBalanca && AnsiSameText(NaColuna(texto), nome)) return Modelo(m);
    }
    if (nome.size() <= 2 &&
        std::all_of(nome.begin(), nome.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int m = std::stoi(nome);
        if (m <= kUltimoModelo) return Modelo(m);
    }
    return balToledo;
}

std::string NomeDaBalanca(TRUDuBALModelo aModelo) {
    for (const Apelido& a : kApelidos)
        if (a.modelo == aModelo) return a.nome;
    const std::string texto = NaColuna(RUDuBALModeloStr(aModelo));
    if (ModeloDaBalanca(texto) == aModelo) return texto;
    return std::to_string(static_cast<int>(aModelo));
}

} // namespace app_detail

// The tables of a link's and an address's decisions: a case is a named
// list of lines, each what happens at a moment (ms from the start) and the
// answers it gets, space apart.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace casos {

using std::chrono::milliseconds;
// Every case starts here (any moment well past the clock's zero).
inline const std::chrono::steady_clock::time_point kInicio{std::chrono::hours(1)};

// One line of a case: at `ms` from the start, `acao` happens and the
// answers are `espera`.
struct Linha {
    int ms;
    const char* acao;
    const char* espera;
};

struct Caso {
    const char* nome;
    std::vector<Linha> linhas;
    // An address's cases: whether its model has an on-line check to ask the
    // serving link (a link's cases leave it be).
    bool verifica = true;
};

// A case is shown by its name, which says the rule.
inline void PrintTo(const Caso& c, std::ostream* os) {
    *os << c.nome;
}

inline std::string Junta(const std::vector<std::string>& partes) {
    std::string texto;
    for (const auto& p : partes)
        texto += (texto.empty() ? "" : " ") + p;
    return texto;
}

} // namespace casos

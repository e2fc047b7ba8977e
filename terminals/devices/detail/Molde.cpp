// The shape of a scale's frame as a pattern of its bytes.
#include "terminals/devices/detail/Molde.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace devices_detail {

namespace {

// The pattern as read, before it becomes states.
struct No {
    enum class Tipo { Classe, Sequencia, Alternativa, Repeticao } tipo = Tipo::Sequencia;
    std::bitset<256> classe;
    std::vector<No> filhos;
    int min = 1, max = 1; // Repeticao; max -1: without bound
};

// Recursive descent over one cursor, FI: Alternativas reads sequences, Sequencia reads atoms with
// their repeats, and Atomo calls Alternativas again for a group. FP is only a view, so the
// pattern's text must outlive the reader.
class Leitor {
public:
    explicit Leitor(std::string_view p) : FP(p) {}

    No Tudo() {
        No n = Alternativas();
        // Alternativas stops at the end or at a ')' it did not open. No group is open at this
        // level, so anything left over starts with a stray ')'.
        if (FI != FP.size()) Falha("unexpected ')'");
        return n;
    }

private:
    [[noreturn]] void Falha(const char* aPorque) const {
        throw std::invalid_argument("frame pattern \"" + std::string(FP) + "\": " + aPorque + " at " +
                                    std::to_string(FI));
    }
    bool Fim() const { return FI >= FP.size(); }
    // Does not check for the end: callers test Fim() or the size first.
    char Olha() const { return FP[FI]; }

    No Alternativas() {
        No alt;
        alt.tipo = No::Tipo::Alternativa;
        alt.filhos.push_back(Sequencia());
        while (!Fim() && Olha() == '|') {
            ++FI;
            alt.filhos.push_back(Sequencia());
        }
        // A single alternative is returned bare, so a choice node has at least two children and
        // "(ab)" gives the same tree as "ab".
        return alt.filhos.size() == 1 ? std::move(alt.filhos.front()) : alt;
    }

    No Sequencia() {
        No seq;
        seq.tipo = No::Tipo::Sequencia;
        // A sequence may stay without children, as in "()" or after the bar of "a|"; it then
        // matches no bytes at all.
        while (!Fim() && Olha() != '|' && Olha() != ')')
            seq.filhos.push_back(Repeticao(Atomo()));
        return seq;
    }

    No Atomo() {
        // Sequencia has already ruled out the end, '|' and ')', so this read stays in bounds.
        const char c = FP[FI++];
        No n;
        n.tipo = No::Tipo::Classe;
        switch (c) {
        case '(':
            n = Alternativas();
            if (Fim() || Olha() != ')') Falha("missing ')'");
            ++FI;
            return n;
        case '[':
            n.classe = Classe();
            return n;
        case '.':
            n.classe.set();
            return n;
        case '?':
        case '*':
        case '+':
        case '{':
            // Repeticao takes at most one repeat after an atom, so a second one, as in "a**", also
            // ends up here.
            Falha("nothing to repeat");
        case '\\':
            n.classe.set(Escape());
            return n;
        default:
            // The cast matters where char is signed: a byte such as 0xB0 would otherwise turn
            // negative and be no valid index into the 256 bits.
            n.classe.set(static_cast<unsigned char>(c));
            return n;
        }
    }

    unsigned char Escape() {
        if (Fim()) Falha("'\\' at the end");
        const char c = FP[FI++];
        switch (c) {
        case 'r':
            return '\r';
        case 'n':
            return '\n';
        case 't':
            return '\t';
        case 'x': {
            if (FI + 2 > FP.size()) Falha("short \\x");
            const std::string hex(FP.substr(FI, 2));
            FI += 2;
            size_t lidos = 0;
            const unsigned long v = std::stoul(hex, &lidos, 16);
            // stoul stops quietly at the first character that is not hexadecimal; for "4g" it
            // reads one digit, and the count gives that away.
            if (lidos != 2) Falha("bad \\x");
            return static_cast<unsigned char>(v);
        }
        default:
            return static_cast<unsigned char>(c);
        }
    }

    unsigned char Byte() {
        const char c = FP[FI++];
        return c == '\\' ? Escape() : static_cast<unsigned char>(c);
    }

    // Entered just after '['. The first unescaped ']' closes the class even when nothing stands
    // before it, so a ']' meant as a member needs a backslash.
    std::bitset<256> Classe() {
        std::bitset<256> classe;
        const bool negada = !Fim() && Olha() == '^';
        if (negada) ++FI;
        while (!Fim() && Olha() != ']') {
            const unsigned char de = Byte();
            unsigned char ate = de;
            // A '-' makes a range only if something other than ']' follows it: "[0-9]" is ten
            // bytes, while "[a-]" is 'a' and '-' themselves.
            if (FI + 1 < FP.size() && Olha() == '-' && FP[FI + 1] != ']') {
                ++FI;
                ate = Byte();
            }
            if (ate < de) Falha("range out of order");
            // The counter is wider than a byte on purpose: with ate at 255 an unsigned char would
            // wrap to 0 and the loop would not end.
            for (unsigned b = de; b <= ate; ++b)
                classe.set(b);
        }
        if (Fim()) Falha("missing ']'");
        ++FI;
        if (negada) classe.flip();
        // A class of no byte would leave states that lead nowhere, and a
        // start would be answered wrongly.
        if (classe.none()) Falha("empty class");
        return classe;
    }

    int Numero() {
        const size_t de = FI;
        while (!Fim() && Olha() >= '0' && Olha() <= '9')
            ++FI;
        if (FI == de) Falha("number expected");
        return std::stoi(std::string(FP.substr(de, FI - de)));
    }

    // Wraps the atom just read if a repeat follows, else hands it back unchanged. The bounds
    // become 0 and 1 for '?', 0 and -1 for '*', 1 and -1 for '+', 3 and 3 for "{3}", 2 and -1 for
    // "{2,}".
    No Repeticao(No aAtomo) {
        int min = 1, max = 1;
        if (Fim()) return aAtomo;
        switch (Olha()) {
        case '?':
            min = 0;
            break;
        case '*':
            min = 0;
            max = -1;
            break;
        case '+':
            max = -1;
            break;
        case '{':
            ++FI;
            min = max = Numero();
            if (!Fim() && Olha() == ',') {
                ++FI;
                max = !Fim() && Olha() == '}' ? -1 : Numero();
            }
            if (Fim() || Olha() != '}') Falha("missing '}'");
            if (max != -1 && max < min) Falha("repeat out of order");
            break;
        default:
            return aAtomo;
        }
        // Steps over the '?', '*', '+' or closing '}', which every case above leaves under the
        // cursor.
        ++FI;
        No rep;
        rep.tipo = No::Tipo::Repeticao;
        rep.min = min;
        rep.max = max;
        rep.filhos.push_back(std::move(aAtomo));
        return rep;
    }

    std::string_view FP;
    size_t FI = 0;
};

} // namespace

// Thompson's construction: each part of the pattern becomes states with
// one entry and loose ends, joined as the pattern says.
class CompiladorMolde {
public:
    explicit CompiladorMolde(Molde& aMolde) : FM(aMolde) {}

    void Compila(const No& aRaiz) {
        const Parte p = Parte_(aRaiz);
        // The accepting state consumes nothing and keeps both exits at -1, so neither Fecho nor
        // Percorre moves on from it. It takes up the last loose ends, which leaves no consuming
        // state without a target.
        FM.FAceita = Novo(false);
        Liga(p.saidas, FM.FAceita);
        FM.FInicio = p.entrada;
    }

private:
    // Loose ends: a state and which of its two exits.
    struct Parte {
        int entrada;
        std::vector<std::pair<int, bool>> saidas;
    };

    // Gives back an index, not a reference, because a later push_back may move the whole vector.
    int Novo(bool aConsome, const std::bitset<256>& aClasse = {}) {
        Molde::Estado e;
        e.consome = aConsome;
        e.classe = aClasse;
        FM.FEstados.push_back(e);
        return static_cast<int>(FM.FEstados.size()) - 1;
    }
    void Liga(const std::vector<std::pair<int, bool>>& aSaidas, int aAlvo) {
        for (const auto& [estado, segunda] : aSaidas)
            (segunda ? FM.FEstados[static_cast<size_t>(estado)].b
                     : FM.FEstados[static_cast<size_t>(estado)].a) = aAlvo;
    }
    // A state that consumes nothing, with one loose end: the neutral start to which Junta appends,
    // and the whole result for an empty sequence or a repeat of zero.
    Parte Vazia() {
        const int s = Novo(false);
        return {s, {{s, false}}};
    }
    Parte Junta(Parte aPrimeira, Parte aSegunda) {
        Liga(aPrimeira.saidas, aSegunda.entrada);
        return {aPrimeira.entrada, std::move(aSegunda.saidas)};
    }

    // Lays down new states on every call, so compiling the same node again gives an independent
    // copy. The repeats below depend on that.
    Parte Parte_(const No& n) {
        switch (n.tipo) {
        case No::Tipo::Classe: {
            const int s = Novo(true, n.classe);
            return {s, {{s, false}}};
        }
        case No::Tipo::Sequencia: {
            Parte p = Vazia();
            for (const No& f : n.filhos)
                p = Junta(std::move(p), Parte_(f));
            return p;
        }
        case No::Tipo::Alternativa: {
            Parte p = Parte_(n.filhos.front());
            for (size_t i = 1; i < n.filhos.size(); ++i) {
                Parte outra = Parte_(n.filhos[i]);
                // Each further alternative puts a new choice in front: for "a|b|c" the last choice
                // leads to 'c' and to the earlier choice between 'a' and 'b'. The loose ends are
                // pooled, so all branches continue at the same place.
                const int s = Novo(false);
                FM.FEstados[static_cast<size_t>(s)].a = p.entrada;
                FM.FEstados[static_cast<size_t>(s)].b = outra.entrada;
                p.saidas.insert(p.saidas.end(), outra.saidas.begin(), outra.saidas.end());
                p.entrada = s;
            }
            return p;
        }
        case No::Tipo::Repeticao:
            break;
        }
        const No& filho = n.filhos.front();
        Parte p = Vazia();
        // The compulsory copies, one after another. Counts multiply when nested: "(a{4}){5}" makes
        // 20 consuming states.
        for (int i = 0; i < n.min; ++i)
            p = Junta(std::move(p), Parte_(filho));
        if (n.max == -1) {
            // As many more as come: the loop returns to its choice.
            Parte corpo = Parte_(filho);
            const int s = Novo(false);
            FM.FEstados[static_cast<size_t>(s)].a = corpo.entrada;
            Liga(corpo.saidas, s);
            return Junta(std::move(p), Parte{s, {{s, true}}});
        }
        // Each optional copy has a choice before it whose second exit skips the copy. "a{1,3}" is
        // one compulsory 'a' and two that can be skipped, so it takes one to three bytes.
        for (int i = n.min; i < n.max; ++i) {
            Parte corpo = Parte_(filho);
            const int s = Novo(false);
            FM.FEstados[static_cast<size_t>(s)].a = corpo.entrada;
            corpo.saidas.emplace_back(s, true);
            p = Junta(std::move(p), Parte{s, std::move(corpo.saidas)});
        }
        return p;
    }

    Molde& FM;
};

Molde::Molde(std::string_view aPadrao) {
    Leitor leitor(aPadrao);
    CompiladorMolde(*this).Compila(leitor.Tudo());
}

// Extends the set with all states reachable without a byte. aEstados is both work list and result,
// growing while it is walked. Its initial states must already be marked in aVisto; the marks keep
// out duplicates and stop the walk from circling in loops.
void Molde::Fecho(std::vector<int>& aEstados, std::vector<char>& aVisto) const {
    for (size_t i = 0; i < aEstados.size(); ++i) {
        const Estado& e = FEstados[static_cast<size_t>(aEstados[i])];
        if (e.consome) continue;
        for (const int prox : {e.a, e.b})
            if (prox >= 0 && !aVisto[static_cast<size_t>(prox)]) {
                aVisto[static_cast<size_t>(prox)] = 1;
                aEstados.push_back(prox);
            }
    }
}

std::vector<int> Molde::Percorre(std::string_view aBytes) const {
    std::vector<char> visto(FEstados.size(), 0);
    std::vector<int> atuais{FInicio};
    visto[static_cast<size_t>(FInicio)] = 1;
    Fecho(atuais, visto);
    for (const char c : aBytes) {
        std::fill(visto.begin(), visto.end(), 0);
        std::vector<int> proximos;
        for (const int s : atuais) {
            const Estado& e = FEstados[static_cast<size_t>(s)];
            if (e.consome && e.classe.test(static_cast<unsigned char>(c)) &&
                !visto[static_cast<size_t>(e.a)]) {
                // Two live states may lead to the same target; marking it here keeps it in the set
                // once, so the set never outgrows the number of states.
                visto[static_cast<size_t>(e.a)] = 1;
                proximos.push_back(e.a);
            }
        }
        // Once no state is alive, no later byte can revive one, so the rest need not be read.
        if (proximos.empty()) return {};
        Fecho(proximos, visto);
        atuais = std::move(proximos);
    }
    return atuais;
}

bool Molde::Inicio(std::string_view aBytes) const {
    // Every state the pattern can be in leads on to its end (no class is
    // empty), so bytes that leave any state alive are a start.
    return !Percorre(aBytes).empty();
}

// The accepting state may be alive beside others: for "ab*" the byte "a" is a whole text and also
// the start of a longer one. Inicio is true in both cases, this one only for the whole.
bool Molde::Inteiro(std::string_view aBytes) const {
    const std::vector<int> estados = Percorre(aBytes);
    return std::find(estados.begin(), estados.end(), FAceita) != estados.end();
}

} // namespace devices_detail

// A terminal link's decisions, case by case in milliseconds: what a reply
// is and what an expired wait means, with no sockets, timers or waiting.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "terminals/server/detail/PoliticaVinculo.h"
#include "terminals/server/support/Casos.h"

using terminal_detail::PoliticaVinculo;

namespace {

using casos::Caso;
using casos::Junta;
using casos::kInicio;
using casos::Linha;
using casos::milliseconds;

// ---------------------------------------------------------------- one link

// Actions:
//   envia resposta|peso|online <timeout>   a command went out (negative: a pause)
//   tecla     a key of the model's terminals (the model cannot tell it
//             from a device's bytes, and the scale's driver does not read
//             it as a frame of its own)
//   tecla!    a key the model knows for one (never a device's bytes)
//   serial    bytes the model knows for a device's (never a key), which
//             the scale's driver does not read as a frame of its own
//   ack       an acknowledgement
//   lixo      bytes no terminal sends
//   peso      a frame the terminal's scale driver reads as its own
//   pedaco    the scale's bytes held for the rest of its frame (or the line
//             end of a frame read)
//   online    the model's on-line answer, told from a key
//   ambigua   a reply the model cannot tell from its on-line answer
//   esgota [inteira|velho]   the reply wait expired (a whole reply already in
//             the buffer; bytes in it older than the time-out)
//   verifica  a new link of the address spoke
//   conecta <ms> [cobra]  the link connected, to speak within <ms> (cobra:
//             its terminal owes the answer to a greeting)
//   cobra     a newer link of its address connected: the link is to speak
//   bytes <ms> [@N]  bytes came in, the receive wait being <ms> (arrived
//             at N ms, before they were handed in)
//   restam [@N]  the buffer was cut: the start of a reply that arrived at N
//             ms is left (nothing: none is)
//   falou [@N]  whether the link has spoken now (bytes on their way from
//             the server since N ms): falou or calado
//   assentou  the settle wait ended and the buffer was handled
//   fila cheia|vazia [fecha]  the queue is looked at (commands wait or
//             not; the link closes once everything went out)
//   liga <s> [candidata]  the keep-alive of <s> seconds is started
//   keepalive <s>  its wait expired (and the link asks, as the connection
//             does, whether the check rides on the reply awaited)
//   mais cheia|vazia  a command just went out (commands wait or not)
//   pede      an on-line check is queued: off line until its answer
//   olha      the link's timer looks: which waits are due, earliest first
//   desliga   the link is shut down
// Answers: espera<ms> (the wait a command starts), pede (ask the on-line
// check), of bytes trata (handle them now) or assenta<ms> (the settle wait
// starts; nothing: the one running stands), of the queue bombeia<ms> (the
// next command goes in ms) or fecha (close the link), of the keep-alive
// keepalive<ms> (its wait, armed again), checa (the on-line check is asked)
// or sonda (the check rides on the reply awaited), of a command just sent envia (the next goes at once),
// and of a reply or an expired wait, in this order: identifica prova calou teclou online offline peso
// pesofalhou avulsa (the scale's bytes with no weight awaited) tecla reler fimpausa limpa pede (ask the
// on-line check), then the wait: segue or arma<ms>
// (stopped: nothing). After every action but a look, when the timer looks next: ->N
// (N ms from the start; !N: a brief look, ahead of other terminals' work; nothing: stopped). A look answers
// the waits due (assento resposta fala fila keepalive; for the wait to speak, fala when the link is
// closed as silent, segura when bytes hold it; "olha @N": bytes on their way since N ms) and then the next
// look the same way.
class RoteiroVinculo {
public:
    std::string Faz(int aMs, const std::string& aAcao) {
        std::string r = Acao(aMs, aAcao);
        const auto em = FPolitica.OlharEm();
        if (!em) return r;
        const auto ms = std::chrono::duration_cast<milliseconds>(*em - kInicio).count();
        return r + (r.empty() ? "" : " ") + (FPolitica.OlharBreve() ? "!" : "->") + std::to_string(ms);
    }
    PoliticaVinculo& Politica() { return FPolitica; }

private:
    std::string Acao(int aMs, const std::string& aAcao) {
        const auto agora = kInicio + milliseconds(aMs);
        std::istringstream in(aAcao);
        std::string verbo, a, b;
        in >> verbo >> a >> b;
        using Aguarda = PoliticaVinculo::Aguarda;
        // "@N": bytes that arrived at N ms.
        const auto em = [&](const std::string& t) -> std::optional<std::chrono::steady_clock::time_point> {
            if (!t.starts_with("@")) return std::nullopt;
            return kInicio + milliseconds(std::stoi(t.substr(1)));
        };
        if (verbo == "olha") {
            std::vector<std::string> vencidas;
            using Prazo = PoliticaVinculo::Prazo;
            while (const auto p = FPolitica.Vence(agora))
                vencidas.push_back(*p == Prazo::Assento    ? "assento"
                                   : *p == Prazo::Resposta ? "resposta"
                                   : *p == Prazo::Fila     ? "fila"
                                   : *p == Prazo::Fala ? (FPolitica.SemFala(agora, em(a)) ? "fala" : "segura")
                                                       : "keepalive");
            return Junta(vencidas);
        }
        if (verbo == "restam") {
            FPolitica.Restam(em(a));
            return "";
        }
        if (verbo == "falou") return FPolitica.Falou(agora, em(a)) ? "falou" : "calado";
        if (verbo == "desliga") {
            FPolitica.Desliga();
            return "";
        }
        if (verbo == "envia") {
            const Aguarda g = a == "peso"     ? Aguarda::Peso
                              : a == "online" ? Aguarda::OnLine
                                              : Aguarda::Resposta;
            const int espera = FPolitica.Enviou(g, std::stoi(b), agora);
            return espera ? "espera" + std::to_string(espera) : "";
        }
        if (verbo == "verifica") return FPolitica.Verifica() ? "pede" : "";
        if (verbo == "conecta") {
            FPolitica.Conectou(std::stoi(a), b == "cobra", agora);
            return "";
        }
        if (verbo == "cobra") {
            FPolitica.CobraFala(agora);
            return "";
        }
        if (verbo == "bytes") {
            using Assento = PoliticaVinculo::Assento;
            const auto s = FPolitica.Chegaram(std::stoi(a), em(b).value_or(agora), agora);
            return s.acao == Assento::Trata  ? "trata"
                   : s.acao == Assento::Arma ? "assenta" + std::to_string(s.ms)
                                             : "";
        }
        if (verbo == "fila") {
            using Fila = PoliticaVinculo::Fila;
            if (b == "fecha") FPolitica.FechaAposEnvio();
            const Fila f = FPolitica.Proxima(a == "vazia", agora);
            return f == Fila::Bombeia ? "bombeia" + std::to_string(PoliticaVinculo::kPausaFilaMs)
                   : f == Fila::Fecha ? "fecha"
                                      : "";
        }
        if (verbo == "liga") {
            const int ms = FPolitica.LigaKeepAlive(std::stoi(a), b == "candidata", agora);
            return ms ? "keepalive" + std::to_string(ms) : "";
        }
        if (verbo == "keepalive") {
            const int s = std::stoi(a);
            if (!FPolitica.KeepAliveVence(s, agora))
                return "keepalive" + std::to_string(FPolitica.LigaKeepAlive(s, false, agora));
            return FPolitica.SondaNaEspera() ? "sonda" : "checa";
        }
        if (verbo == "pede") {
            FPolitica.PedeOnLine();
            return "";
        }
        if (verbo == "mais") return FPolitica.EnviaMais(a == "vazia") ? "envia" : "";
        if (verbo == "assentou") {
            FPolitica.Assentou();
            return "";
        }
        PoliticaVinculo::Decisao d;
        if (verbo == "esgota") {
            d = FPolitica.Esgotou(a == "inteira", a == "velho" ? agora - milliseconds(100000) : agora, agora);
        } else {
            PoliticaVinculo::Leitura l;
            l.reconhecida = verbo != "lixo";
            l.vazia = verbo == "ack";
            l.peso = verbo == "peso";
            l.tecla = verbo == "tecla!";
            l.serial = verbo == "serial";
            l.pedaco = verbo == "pedaco";
            // What the model's hook says.
            l.respostaOnLine = verbo == "online" || verbo == "ambigua";
            l.podeSerTecla = verbo == "ambigua";
            if (verbo != "tecla" && verbo != "tecla!" && verbo != "ack" && verbo != "lixo" &&
                verbo != "peso" && verbo != "serial" && verbo != "online" && verbo != "ambigua" &&
                verbo != "pedaco")
                ADD_FAILURE() << "unknown action " << aAcao;
            d = FPolitica.Resposta(l, agora);
        }
        std::vector<std::string> s;
        const std::pair<bool, const char*> flags[] = {{d.identifica, "identifica"},
                                                      {d.prova, "prova"},
                                                      {d.calou, "calou"},
                                                      {d.teclou, "teclou"},
                                                      {d.onLine, "online"},
                                                      {d.offLine, "offline"},
                                                      {d.peso, "peso"},
                                                      {d.pesoFalhou, "pesofalhou"},
                                                      {d.avulsa, "avulsa"},
                                                      {d.tecla, "tecla"},
                                                      {d.reler, "reler"},
                                                      {d.fimDaPausa, "fimpausa"},
                                                      {d.limpaBuffer, "limpa"},
                                                      {d.pedeOnLine, "pede"}};
        for (const auto& [on, nome] : flags)
            if (on) s.push_back(nome);
        if (d.espera == PoliticaVinculo::Espera::Segue) s.push_back("segue");
        if (d.espera == PoliticaVinculo::Espera::Arma) s.push_back("arma" + std::to_string(d.esperaMs));
        return Junta(s);
    }

    PoliticaVinculo FPolitica;
};

class PoliticaVinculoCasos : public ::testing::TestWithParam<Caso> {};

TEST_P(PoliticaVinculoCasos, AnswersAsTheRulesSay) {
    RoteiroVinculo r;
    for (const Linha& l : GetParam().linhas)
        EXPECT_EQ(r.Faz(l.ms, l.acao), l.espera) << "at " << l.ms << " ms: " << l.acao;
}

const Caso kCasosVinculo[] = {
    // ---- whether the link has spoken (answer time-out 1000 ms)
    {"bytes that may still be a reply hold a link as speaking from their arrival, not their handling, until "
     "the answer time-out from it; then it is silent again",
     {{0, "conecta 1000", ""},
      {0, "falou", "calado"},
      {150, "bytes 20 @100", "assenta20 !170"},
      {150, "falou", "falou !170"},
      {170, "assentou", ""},
      {170, "restam @100", ""},
      {1099, "falou", "falou"},
      {1100, "falou", "calado"},
      {1500, "bytes 20", "assenta20 !1520"},
      {1510, "falou", "calado !1520"},
      {1520, "assentou", ""},
      {1520, "restam @100", ""},
      {1520, "falou", "calado"}}},
    {"bytes of no terminal leave the link silent as soon as they are cut; a reply keeps it spoken for good, "
     "whatever follows",
     {{0, "conecta 1000", ""},
      {100, "bytes 20", "assenta20 !120"},
      {120, "assentou", ""},
      {120, "lixo", "teclou tecla"},
      {120, "restam", ""},
      {120, "falou", "calado"},
      {200, "bytes 20", "assenta20 !220"},
      {220, "assentou", ""},
      {220, "ack", "identifica"},
      {220, "restam @200", ""},
      {99999, "falou", "falou"}}},
    {"bytes on their way from the server count from their arrival, after those held: the oldest held decides",
     {{0, "conecta 1000", ""},
      {500, "falou @400", "falou"},
      {1399, "falou @400", "falou"},
      {1400, "falou @400", "calado"},
      {1400, "bytes 20 @300", "assenta20 !1420"},
      {1400, "falou @1350", "calado !1420"}}},
    {"the close of a silent link waits for bytes that arrived by the time it was due, until the answer "
     "time-out from their arrival, once; then it is closed whatever came meanwhile",
     {{0, "conecta 1000 cobra", "->1000"},
      {900, "bytes 20", "assenta20 !920"},
      {920, "assentou", "->1000"},
      {920, "restam @900", "->1000"},
      {1000, "olha", "segura ->1900"},
      {1500, "restam", "->1900"},
      {1600, "bytes 0", "trata ->1900"},
      {1600, "restam @1600", "->1900"},
      {1900, "olha", "fala"}}},
    {"bytes that arrived after the link was due do not put its close off, nor do they when they are still on "
     "their way",
     {{0, "conecta 1000 cobra", "->1000"},
      {1001, "bytes 20", "assenta20 ->1000"},
      {1001, "olha", "fala !1021"},
      {1021, "assentou", ""},
      {1021, "restam", ""},
      {2000, "conecta 1000 cobra", "->3000"},
      {3005, "olha @3001", "fala"}}},
    {"bytes on their way from a busy server that arrived in time put the close off as those held do, and "
     "past the answer time-out from their arrival until the server cuts them: the start of a reply is "
     "nothing then",
     {{0, "conecta 1000 cobra", "->1000"},
      {1000, "olha @950", "segura ->1950"},
      {1950, "olha @950", "segura"},
      {1960, "bytes 20 @950", "assenta20 !1980"},
      {1980, "assentou", ""},
      {1980, "restam @950", "->1000"},
      {1980, "olha", "fala"}}},
    {"a whole reply that arrived in time is a reply however late the server hands it in",
     {{0, "conecta 1000 cobra", "->1000"},
      {1500, "olha @400", "segura"},
      {1500, "bytes 20 @400", "assenta20 !1520"},
      {1520, "assentou", ""},
      {1520, "ack", "identifica"},
      {1520, "restam", ""},
      {99999, "falou", "falou"}}},
    {"a whole reply that arrived in time is a reply however late the server cuts it",
     {{0, "conecta 1000 cobra", "->1000"},
      {1900, "bytes 200 @100", "assenta200 ->1000"},
      {1900, "olha", "segura !2100"},
      {2100, "assentou", ""},
      {2100, "tecla", "identifica teclou tecla"},
      {2100, "restam", ""},
      {99999, "falou", "falou"}}},
    {"the start of a reply settling when the link was due, late, is nothing once cut; bytes that came after "
     "it was due hold nothing however they keep coming",
     {{0, "conecta 1000 cobra", "->1000"},
      {1500, "bytes 20 @400", "assenta20 ->1000"},
      {1500, "olha", "segura !1520"},
      {1520, "assentou", ""},
      {1520, "restam @400", "->1000"},
      {1521, "bytes 20 @1521", "assenta20 ->1000"},
      {1521, "olha @1521", "fala !1541"}}},
    {"a reply while the close is put off lifts it; a newer link's connect does not arm it again",
     {{0, "conecta 1000 cobra", "->1000"},
      {990, "bytes 20", "assenta20 ->1000"},
      {1000, "olha", "segura !1010"},
      {1010, "assentou", "->1990"},
      {1010, "restam @990", "->1990"},
      {1500, "cobra", "->1990"},
      {1600, "bytes 0 @1590", "trata ->1990"},
      {1600, "ack", "identifica"},
      {1600, "restam", ""},
      {5000, "cobra", ""}}},
    {"a greeted link that has not spoken within its time is due to close; its first reply lifts that",
     {{0, "conecta 1000 cobra", "->1000"},
      {999, "olha", "->1000"},
      {1000, "olha", "fala"},
      {1000, "conecta 1000 cobra", "->2000"},
      {1500, "ack", "identifica"},
      {2000, "olha", ""}}},
    {"a link whose terminal speaks only when keyed is due to close only once a newer link of its address "
     "came, within its time from its own connect (overdue: at once); a link that spoke never is",
     {{0, "conecta 1000", ""},
      {6000, "cobra", "->6000"},
      {6000, "olha", "fala"},
      {7000, "conecta 1000", ""},
      {7200, "cobra", "->8000"},
      {7300, "tecla", "identifica teclou tecla"},
      {9000, "cobra", ""}}},
    {"bytes at 0 with a receive wait of 30 ms settle until 30 ms; bytes within it do not extend it",
     {{0, "bytes 30", "assenta30 !30"},
      {10, "bytes 30", "!30"},
      {29, "bytes 30", "!30"},
      {30, "assentou", ""},
      {40, "bytes 30", "assenta30 !70"}}},
    {"with no receive wait, bytes are handled as they come",
     {{0, "bytes 0", "trata"},
      {5, "bytes 0", "trata"},
      {10, "bytes 30", "assenta30 !40"},
      {20, "bytes 0", "trata"},
      {30, "bytes 30", "assenta30 !60"}}},
    {"a command answered at 40 ms: the next goes 10 ms after, none while the answer is awaited",
     {{0, "envia resposta 1000", "espera1000 ->1000"},
      {0, "fila cheia", "->1000"},
      {40, "tecla", "identifica teclou tecla"},
      {40, "fila cheia", "bombeia10 !50"},
      {40, "fila vazia", ""}}},
    {"a pause holds the queue until its end, then the next command goes",
     {{0, "envia resposta -500", "espera500 ->500"},
      {100, "ack", "identifica arma400 ->500"},
      {100, "fila cheia", "->500"},
      {500, "esgota", "fimpausa"},
      {500, "fila cheia", "bombeia10 !510"}}},
    {"a link to close closes once the last command went out and its answer came",
     {{0, "fila cheia fecha", "bombeia10 !10"},
      {10, "olha", "fila"},
      {10, "envia resposta 1000", "espera1000 ->1010"},
      {10, "fila vazia fecha", "->1010"},
      {50, "tecla", "identifica teclou tecla"},
      {50, "fila vazia fecha", "fecha"}}},
    {"a link to close whose last answer never comes closes at the time-out",
     {{0, "envia resposta 1000", "espera1000 ->1000"},
      {0, "fila vazia fecha", "->1000"},
      {1000, "esgota", ""},
      {1000, "fila vazia fecha", "fecha"}}},
    {"the keep-alive runs for its seconds, not on a link that has not spoken, nor at 0",
     {{0, "liga 30", "keepalive30000 ->30000"}, {0, "liga 30 candidata", ""}, {0, "liga 0", ""}}},
    {"keep-alive of 30 s counts from the terminal's last reply: one at 5 s puts the check off until 35 s, "
     "however often the queue stops",
     {{0, "liga 30", "keepalive30000 ->30000"},
      {5000, "envia resposta 1000", "espera1000 ->6000"},
      {5010, "ack", "identifica ->35010"},
      {5010, "liga 30", "keepalive30000 ->35010"},
      {20000, "liga 30", "keepalive15010 ->35010"},
      {35009, "olha", "->35010"},
      {35010, "olha", "keepalive"},
      {35010, "keepalive 30", "checa"}}},
    {"a keep-alive set again after its time passed unlooked is due at once, never in the past",
     {{0, "liga 30", "keepalive30000 ->30000"}, {40000, "liga 30", "->40000"}, {40000, "olha", "keepalive"}}},
    {"commands the terminal leaves unanswered do not put the keep-alive off",
     {{0, "liga 30", "keepalive30000 ->30000"},
      {20000, "envia resposta 1000", "espera1000 ->21000"},
      {21000, "esgota", "->30000"},
      {25000, "envia resposta 0", "->30000"},
      {30000, "olha", "keepalive"},
      {30000, "keepalive 30", "checa"}}},
    {"the keep-alive due while a reply is awaited rides on it: the terminal silent since 0 s is off line at "
     "17 s, within the keep-alive and one time-out, and checked again 15 s later",
     {{0, "liga 15", "keepalive15000 ->15000"},
      {12000, "envia resposta 5000", "espera5000 ->15000"},
      {15000, "olha", "keepalive ->17000"},
      {15000, "keepalive 15", "sonda ->17000"},
      {15000, "liga 15", "->17000"},
      {17000, "esgota", "offline ->32000"},
      {17010, "mais cheia", "->32000"}}},
    {"the keep-alive riding on a reply the terminal gives: on line, nothing to report",
     {{0, "liga 15", "keepalive15000 ->15000"},
      {12000, "envia resposta 5000", "espera5000 ->15000"},
      {15000, "olha", "keepalive ->17000"},
      {15000, "keepalive 15", "sonda ->17000"},
      {16000, "ack", "identifica ->31000"}}},
    {"the keep-alive due while a weight is awaited asks the on-line check: the scale's silence is no "
     "terminal's",
     {{0, "liga 15", "keepalive15000 ->15000"},
      {14000, "envia peso 5000", "espera5000 ->15000"},
      {15000, "olha", "keepalive ->19000"},
      {15000, "keepalive 15", "checa ->19000"},
      {15000, "pede", "->19000"},
      {19000, "esgota", "pesofalhou limpa"},
      {19010, "envia online 5000", "espera5000 ->24010"},
      {24010, "esgota", "offline limpa ->39010"}}},
    {"no keep-alive wait while an on-line check is asked or awaited; its end counts as heard",
     {{0, "liga 15", "keepalive15000 ->15000"},
      {15000, "olha", "keepalive"},
      {15000, "keepalive 15", "checa"},
      {15000, "pede", ""},
      {15000, "liga 15", ""},
      {15005, "keepalive 15", "keepalive0"},
      {15010, "envia online 5000", "espera5000 ->20010"},
      {20010, "esgota", "offline limpa ->35010"}}},
    {"keep-alive with nothing sent on the link yet: the check is due", {{30000, "keepalive 30", "checa"}}},
    {"commands go out together until one awaits its reply, or while the on-line answer is awaited",
     {{0, "envia resposta 0", ""},
      {0, "mais cheia", "envia"},
      {0, "mais vazia", ""},
      {0, "envia resposta 1000", "espera1000 ->1000"},
      {0, "mais cheia", "->1000"},
      {10, "tecla", "identifica teclou tecla"},
      {20, "pede", ""},
      {30, "envia resposta 0", ""},
      {30, "mais cheia", ""}}},
    {"a reply read at an expired wait ends its settle wait: later bytes settle afresh",
     {{0, "envia resposta 1000", "espera1000 ->1000"},
      {990, "bytes 30", "assenta30 ->1000"},
      {1000, "esgota inteira", "reler"},
      {1000, "tecla", "identifica teclou tecla"},
      {1005, "bytes 30", "assenta30 !1035"}}},
    {"the on-line answer ends the check, on line",
     {{0, "envia online 1000", "espera1000 ->1000"},
      {40, "online", "identifica online"},
      {50, "tecla", "teclou tecla"}}},
    {"no on-line answer within the time-out: off line, what came goes, and a later reply is a key",
     {{0, "envia online 1000", "espera1000 ->1000"},
      {1000, "esgota", "offline limpa"},
      {1100, "tecla", "identifica teclou tecla"}}},
    {"awaiting the on-line answer, a key arrives at 30 ms: a key, and the check waits on afresh for its "
     "answer",
     {{0, "envia online 1000", "espera1000 ->1000"},
      {30, "tecla", "identifica teclou tecla arma1000 ->1030"},
      {900, "online", "online"}}},
    {"awaiting the on-line answer, a reply that may be a key arrives at 30 ms: on line, a key, and the "
     "answer "
     "after it no key",
     {{0, "envia online 1000", "espera1000 ->1000"},
      {30, "ambigua", "identifica teclou online tecla"},
      {60, "ambigua", "tecla"},
      {80, "online", ""},
      {100, "online", ""}}},
    {"the answer a key already gave is no key nor news, within the time-out or long after it",
     {{0, "envia online 1000", "espera1000 ->1000"},
      {30, "ambigua", "identifica teclou online tecla"},
      {1029, "online", ""},
      {1031, "online", ""},
      {60000, "online", ""},
      {60010, "ambigua", "tecla"}}},
    {"an on-line answer after its check timed out is no key: the terminal is reported back on line, once, "
     "and a reply awaited meanwhile is still awaited",
     {{0, "envia online 1000", "espera1000 ->1000"},
      {1000, "esgota", "offline limpa"},
      {1010, "envia resposta 1000", "espera1000 ->2010"},
      {1200, "online", "identifica online segue ->2010"},
      {1300, "online", "segue ->2010"},
      {1400, "mais cheia", "->2010"},
      {1500, "tecla", "teclou tecla"}}},
    {"an on-line answer while a weight is awaited is no weight: the weight waits on",
     {{0, "envia online 1000", "espera1000 ->1000"},
      {1000, "esgota", "offline limpa"},
      {1010, "envia peso 1000", "espera1000 ->2010"},
      {1200, "online", "identifica online segue ->2010"},
      {1300, "peso", "peso"}}},
    {"a key the model knows for one, typed while the weight is awaited, is a key: the weight waits on",
     {{0, "envia peso 1000", "espera1000 ->1000"},
      {300, "tecla!", "identifica teclou tecla segue ->1000"},
      {400, "tecla!", "tecla segue ->1000"},
      {500, "peso", "peso"}}},
    {"a key the model knows for one while the scale stays silent: a key, then the weight fails",
     {{0, "envia peso 1000", "espera1000 ->1000"},
      {300, "tecla!", "identifica teclou tecla segue ->1000"},
      {1000, "esgota", "pesofalhou limpa"}}},
    {"acknowledgements keep the on-line check and the weight waiting",
     {{0, "envia online 1000", "espera1000 ->1000"},
      {10, "ack", "identifica segue ->1000"},
      {20, "online", "online"},
      {30, "envia peso 1000", "espera1000 ->1030"},
      {40, "ack", "segue ->1030"},
      {50, "ack", "segue ->1030"},
      {60, "peso", "peso"}}},
    {"no weight within the time-out: a failed weighing, and a later reply is a key",
     {{0, "envia peso 1000", "espera1000 ->1000"},
      {1000, "esgota", "pesofalhou limpa"},
      {1100, "tecla", "identifica teclou tecla"}}},
    {"a frame of the scale's own with no weight awaited is no key: a weight nobody asked for, and the "
     "on-line "
     "check waits on for its answer",
     {{0, "peso", "identifica peso avulsa"},
      {10, "envia online 1000", "espera1000 ->1010"},
      {20, "peso", "peso avulsa segue ->1010"},
      {30, "online", "online"}}},
    {"awaiting the weight, a reply its scale's driver cannot read is a key and the weight waits on; the "
     "scale's frame after it is the weight",
     {{0, "envia peso 1000", "espera1000 ->1000"},
      {300, "tecla", "identifica teclou tecla segue ->1000"},
      {400, "tecla", "tecla segue ->1000"},
      {500, "peso", "peso"}}},
    {"the scale's frame after its weighing timed out is no key but a weight nobody asked for; a key after it "
     "is a key",
     {{0, "envia peso 1000", "espera1000 ->1000"},
      {1000, "esgota", "pesofalhou limpa"},
      {1200, "peso", "identifica peso avulsa"},
      {1300, "tecla", "teclou tecla"}}},
    {"a device's bytes the model tells that are no frame of the scale: no weight while one is awaited (a "
     "piece of a frame was read as the weight), which waits on for a frame; with none, never a key and no "
     "answer to what waits",
     {{0, "serial", "identifica avulsa"},
      {10, "envia peso 1000", "espera1000 ->1010"},
      {20, "serial", "segue ->1010"},
      {25, "peso", "peso"},
      {30, "envia resposta 1000", "espera1000 ->1030"},
      {40, "serial", "avulsa segue ->1030"},
      {50, "ack", ""}}},
    {"a piece of the scale's frame is nothing yet, neither weight nor key, and answers no command: the "
     "weight comes once the frame is whole",
     {{0, "envia peso 1000", "espera1000 ->1000"},
      {100, "pedaco", "identifica segue ->1000"},
      {200, "pedaco", "segue ->1000"},
      {300, "peso", "peso"},
      {400, "envia resposta 1000", "espera1000 ->1400"},
      {500, "pedaco", "segue ->1400"},
      {600, "ack", ""}}},
    {"an ordinary command's reply ends its wait, an acknowledgement too",
     {{0, "envia resposta 1000", "espera1000 ->1000"},
      {20, "ack", "identifica"},
      {30, "envia resposta 1000", "espera1000 ->1030"},
      {40, "tecla", "teclou tecla"},
      {50, "envia resposta 0", ""}}},
    {"a pause holds the queue for its rest whatever comes, then goes on",
     {{0, "envia resposta -500", "espera500 ->500"},
      {100, "ack", "identifica arma400 ->500"},
      {500, "esgota", "fimpausa"}}},
    {"the main thread held past the time-out with the answer here: it is read, nothing timed out",
     {{0, "envia online 1000", "espera1000 ->1000"},
      {1200, "esgota inteira", "reler"},
      {1200, "online", "identifica online"}}},
    {"bytes that waited as long as the answer would have go, fresh ones stay",
     {{0, "envia resposta 1000", "espera1000 ->1000"},
      {1000, "esgota", ""},
      {1010, "envia resposta 1000", "espera1000 ->2010"},
      {2010, "esgota velho", "limpa"}}},
    {"bytes of no terminal are keys but neither identify nor prove",
     {{0, "verifica", "pede"},
      {0, "envia online 1000", "espera1000 ->1000"},
      {10, "lixo", "teclou tecla arma1000 ->1010"},
      {20, "tecla", "identifica prova tecla arma1000 ->1020"}}},
    {"a takeover check asks the on-line check once, and a reply proves the terminal there",
     {{0, "verifica", "pede"},
      {0, "verifica", ""},
      {0, "envia online 1000", "espera1000 ->1000"},
      {40, "online", "identifica prova online"},
      {50, "verifica", "pede"}}},
    {"a takeover check rides on the wait under way: its silence says the link is gone",
     {{0, "envia resposta 1000", "espera1000 ->1000"},
      {10, "verifica", "->1000"},
      {1000, "esgota", "calou"},
      {1010, "tecla", "identifica teclou tecla"}}},
    {"a takeover check during a weight asks the on-line check: the scale's silence is not the terminal's, "
     "even after it acknowledged the request",
     {{0, "envia peso 1000", "espera1000 ->1000"},
      {10, "ack", "identifica segue ->1000"},
      {30, "verifica", "pede ->1000"},
      {30, "verifica", "->1000"},
      {1000, "esgota", "pesofalhou limpa"},
      {1010, "envia online 1000", "espera1000 ->2010"},
      {2010, "esgota", "calou offline limpa"}}},
    {"a takeover check during a weight is answered by any reply of the terminal since, an acknowledgement "
     "included",
     {{0, "envia peso 1000", "espera1000 ->1000"},
      {30, "verifica", "pede ->1000"},
      {40, "ack", "identifica prova segue ->1000"},
      {1000, "esgota", "pesofalhou limpa"},
      {1010, "envia online 1000", "espera1000 ->2010"},
      {1020, "online", "online"}}},
    {"bytes of no terminal that end the wait a takeover check rides on ask the on-line check, whose silence "
     "settles it",
     {{0, "envia resposta 1000", "espera1000 ->1000"},
      {10, "verifica", "->1000"},
      {20, "lixo", "teclou tecla pede"},
      {30, "envia online 1000", "espera1000 ->1030"},
      {1030, "esgota", "calou offline limpa"}}},
    {"the same when such bytes are read at the wait's expiry",
     {{0, "envia resposta 1000", "espera1000 ->1000"},
      {10, "verifica", "->1000"},
      {1200, "esgota inteira", "reler"},
      {1200, "lixo", "teclou tecla pede"},
      {1210, "verifica", ""}}},
    {"a takeover check during a pause asks the on-line check",
     {{0, "envia resposta -500", "espera500 ->500"},
      {100, "ack", "identifica arma400 ->500"},
      {150, "verifica", "pede ->500"}}},
    {"the timer looks first at the pump, which looking at the queue again does not put off",
     {{0, "fila cheia", "bombeia10 !10"},
      {5, "fila cheia", "bombeia10 !10"},
      {9, "olha", "!10"},
      {10, "olha", "fila"},
      {10, "envia resposta 1000", "espera1000 ->1010"},
      {10, "fila cheia", "->1010"}}},
    {"the main thread held up: every wait due is carried out, earliest first",
     {{0, "liga 30", "keepalive30000 ->30000"},
      {0, "envia resposta 1000", "espera1000 ->1000"},
      {990, "bytes 30", "assenta30 ->1000"},
      {1500, "olha", "resposta assento ->30000"}}},
    {"a link shut down has nothing to look at",
     {{0, "liga 30", "keepalive30000 ->30000"},
      {0, "envia resposta 1000", "espera1000 ->1000"},
      {0, "bytes 30", "assenta30 !30"},
      {5, "desliga", ""},
      {40000, "olha", ""}}},
};

INSTANTIATE_TEST_SUITE_P(Casos, PoliticaVinculoCasos, ::testing::ValuesIn(kCasosVinculo));

TEST(PoliticaVinculo, OnLineStateFollowsTheChecks) {
    PoliticaVinculo p;
    EXPECT_TRUE(p.Conectado());
    p.PedeOnLine();
    EXPECT_FALSE(p.Conectado());
    p.Enviou(PoliticaVinculo::Aguarda::OnLine, 1000, kInicio);
    EXPECT_TRUE(p.Esperando());
    p.Esgotou(false, kInicio, kInicio + milliseconds(1000));
    EXPECT_FALSE(p.Conectado());
    EXPECT_FALSE(p.Esperando());
    p.SemOnLine();
    EXPECT_TRUE(p.Conectado());
}

} // namespace

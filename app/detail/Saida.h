// What a dialog step sends to its terminal: sent at once on the main
// thread, collected while the step runs on a session's worker and sent on
// the main thread when the step is over.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TRUDuMTer;

namespace app_detail {

using OperacaoTerminal = std::function<void(TRUDuMTer&)>;

// The operations of one step, in order.
struct Saida {
    std::vector<OperacaoTerminal> operacoes;
};

// While it lives, what the calling thread's dialog sends goes into aSaida.
class CapturaSaida {
public:
    explicit CapturaSaida(Saida& aSaida);
    ~CapturaSaida();
    CapturaSaida(const CapturaSaida&) = delete;
    CapturaSaida& operator=(const CapturaSaida&) = delete;

private:
    Saida* FAnterior;
};

// Sends now (main thread, no capture) or collects into the capture.
void EnviaTerminal(OperacaoTerminal aOperacao);
// Main thread: sends what a step collected, in order. An operation that
// fails (the terminal is gone) is logged with aIP and ends the sending.
void AplicaSaida(Saida& aSaida, TRUDuMTer& aComponente, const std::string& aIP);

} // namespace app_detail

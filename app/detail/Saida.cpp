// What a dialog step sends to its terminal (see Saida.h).
#include "app/detail/Saida.h"

#include "app/uDMComanda.h"

namespace app_detail {

namespace {

// Per thread, so a worker's capture leaves other threads' sends alone; each CapturaSaida puts back
// the one before it, so captures nest and must end in reverse order.
thread_local Saida* gCaptura = nullptr;

} // namespace

CapturaSaida::CapturaSaida(Saida& aSaida) : FAnterior(gCaptura) {
    gCaptura = &aSaida;
}

CapturaSaida::~CapturaSaida() {
    gCaptura = FAnterior;
}

void EnviaTerminal(OperacaoTerminal aOperacao) {
    if (gCaptura) {
        gCaptura->operacoes.push_back(std::move(aOperacao));
        return;
    }
    // Without a capture, an operation is dropped when the module or its terminal component is
    // null.
    if (DMComanda && DMComanda->RUDUMicroTerminal) aOperacao(*DMComanda->RUDUMicroTerminal);
}

void AplicaSaida(Saida& aSaida, TRUDuMTer& aComponente, const std::string& aIP) {
    for (OperacaoTerminal& op : aSaida.operacoes) {
        try {
            op(aComponente);
        } catch (const std::exception& e) {
            aComponente.GravaLog("Terminal " + aIP + ": " + e.what(), false);
            break;
        }
    }
    // Reached after a logged failure too: the operations behind the failed one are discarded, not
    // kept for a later call.
    aSaida.operacoes.clear();
}

} // namespace app_detail

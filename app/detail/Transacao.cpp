// One database transaction around a dialog step (see Transacao.h).
#include "app/detail/Transacao.h"

#include "app/detail/Sessoes.h"
#include "data/access/Uni.h"
#include "platform/Exception.h"
#include "platform/ScopeExit.h"

namespace app_detail {

Transacao::Transacao(TUniConnection& aConexao) : FConexao(aConexao) {
    FConexao.StartTransaction();
}

Transacao::~Transacao() {
    if (!FAberta) return;
    try {
        FConexao.Rollback();
    } catch (...) {
        // Only a dead link fails to roll back, and its server rolls the
        // transaction back by itself; the step's own error is the one to tell.
        platform::KeepFirstError();
    }
}

void Transacao::Confirma() {
    // A step whose terminal was already shown the error screen (it waited
    // past the command time-out) commits nothing: the waiter keys it again.
    if (!Sessoes::PodeConfirmar())
        throw Exception("passo abandonado por falta de resposta: o terminal já mostra o erro");
    // Whatever the commit's outcome, nothing is left to roll back here: a
    // commit whose answer was lost may have been carried out.
    FAberta = false;
    FConexao.Commit();
    // Its answer came after the step was given up: the terminal shows the
    // error screen, and what the step does next must not be shown.
    if (!Sessoes::Confirmou()) throw ConfirmadaTarde();
}

} // namespace app_detail

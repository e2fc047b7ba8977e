// One database transaction around a dialog step that writes more than one
// row: all of it is stored, or none of it.
#pragma once

#include "platform/Exception.h"

class TUniConnection;

namespace app_detail {

// Raised by a commit whose answer came after its step was given up: it was
// carried out, but the terminal already shows the error screen, and the step
// must show nothing more.
class ConfirmadaTarde : public Exception {
public:
    ConfirmadaTarde() : Exception("confirmado depois do prazo do passo: o terminal já mostra o erro") {}
    const char* ClassName() const noexcept override { return "ConfirmadaTarde"; }
};

// Starts a transaction on the connection in the constructor; Confirma
// commits it. Left any other way (an exception, a return before Confirma)
// it is rolled back, so a step cut by an outage or a crash leaves nothing
// half done: the server rolls back on its own what a lost link left open.
// A rollback that fails (the link is gone) keeps the first error. In a
// step that the session pool gave up (its terminal already shows the error
// screen, Sessoes.h), Confirma raises instead of committing; and a commit
// whose answer comes after the step was given up raises ConfirmadaTarde.
// The thread of the connection only.
class Transacao {
public:
    explicit Transacao(TUniConnection& aConexao);
    ~Transacao();
    Transacao(const Transacao&) = delete;
    Transacao& operator=(const Transacao&) = delete;

    void Confirma();

private:
    TUniConnection& FConexao;
    bool FAberta = true;
};

} // namespace app_detail

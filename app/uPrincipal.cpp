// The main object's start-up and server handlers.
#include "app/uPrincipal.h"

#include "app/UFuncoes.h"
#include "app/uDMComanda.h"
#include "platform/InstanceLock.h"

TFPrincipal* FPrincipal = nullptr;

TFPrincipal::TFPrincipal() {
    FPrincipal = this;
}

TFPrincipal::~TFPrincipal() {
    // The dialogs go before the component stops reporting to them.
    if (DMComanda) DMComanda->RUDUMicroTerminal->Desativar();
    MicroTerminal.reset();
    if (FPrincipal == this) FPrincipal = nullptr;
}

bool TFPrincipal::FormCreate() {
    FInstancia = std::make_unique<platform::InstanceLock>(mtdetail::kNomeInstancia);
    if (!FInstancia->Held()) {
        mtdetail::MostraMensagem(mtdetail::kJaExecutando);
        return false;
    }
    ConectarBanco();
    btnAtivarClick();
    return true;
}

void TFPrincipal::btnAtivarClick() {
    MicroTerminal.reset();
    MicroTerminal = std::make_unique<TMicroTerminal>();
    MicroTerminal->Inicializar();
    AtualizaBotoes();
}

void TFPrincipal::btnDesativarClick() {
    if (MicroTerminal) MicroTerminal->Desativar();
    AtualizaBotoes();
}

void TFPrincipal::FormClose() {
    DMComanda->RUDUMicroTerminal->Desativar();
    AtualizaBotoes();
}

void TFPrincipal::AtualizaBotoes() {
    FAtivarHabilitado = !DMComanda->RUDUMicroTerminal->Ativo();
}

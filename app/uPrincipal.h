// The main window's start-up and server logic, run without a window: the
// single-instance guard, the database connection at start, and starting and
// stopping the terminal server.
#pragma once

#include <memory>

#include "app/MicroTerminal.h"

namespace platform {
class InstanceLock;
}

// The program's main object (the window itself comes with the desktop).
//
// Life cycle: FormCreate takes the single-instance name, connects the
// database and activates the terminal server; FormClose deactivates it. The
// terminal manager is owned here and replaced by every btnAtivarClick.
// Main thread only.
class TFPrincipal {
public:
    TFPrincipal();
    ~TFPrincipal();
    TFPrincipal(const TFPrincipal&) = delete;
    TFPrincipal& operator=(const TFPrincipal&) = delete;

    // Returns false when another instance runs (after reporting "Vorlane
    // MicroTerminal Já Está Sendo Executado!"): the program must end.
    bool FormCreate();
    // Builds a fresh terminal manager and activates the server; the
    // component's refusal reaches the caller.
    void btnAtivarClick();
    void btnDesativarClick();
    void FormClose();

    // What the two buttons would show.
    bool btnAtivarEnabled() const { return FAtivarHabilitado; }
    bool btnDesativarEnabled() const { return !FAtivarHabilitado; }

    std::unique_ptr<TMicroTerminal> MicroTerminal;

private:
    void AtualizaBotoes();

    std::unique_ptr<platform::InstanceLock> FInstancia;
    bool FAtivarHabilitado = true;
};

extern TFPrincipal* FPrincipal;

namespace mtdetail {
// The name only one running copy of the program holds.
inline constexpr const char* kNomeInstancia = "VorlaneMicroTerminal";
inline constexpr const char* kJaExecutando = "Vorlane MicroTerminal Já Está Sendo Executado!";
} // namespace mtdetail

// The main window: the list of terminals, the buttons that start and stop
// the terminal server, the menu that opens the configuration window, and
// the icon in the notification area it hides behind; with the single-
// instance guard and the database connection at start.
#pragma once

#include <memory>
#include <string>

#include "app/MicroTerminal.h"
#include "gui/Controls.h"

namespace platform {
class InstanceLock;
}
class TDataSource;
class TDBGridC;
class TAppEvents;
class TRxTrayIcon;

// Life cycle: the constructor builds the window's components (the window
// stays hidden); FormCreate takes the single-instance name, activates the
// terminal server and has the database connected on a session; Mostra shows the window and
// puts the icon into the notification area (the windowed program only; the
// headless one never shows it). Closing the window (or FormClose)
// deactivates the server. The terminal manager is owned here and replaced
// by every btnAtivarClick. Main thread only.
//
// The window hides itself 3 s after it is shown, and when minimized, only
// while its icon is in the notification area: without one there would be
// no way back, so it stays and says so in the log. When the area goes away
// while the window is hidden, the window comes back.
class TFPrincipal : public TForm {
public:
    TFPrincipal();
    ~TFPrincipal() override;
    const char* ClassName() const noexcept override { return "TFPrincipal"; }

    // Returns false when another instance runs (after reporting "Vorlane
    // MicroTerminal Já Está Sendo Executado!"): the program must end.
    bool FormCreate();
    // Builds a fresh terminal manager and activates the server; the
    // component's refusal reaches the caller.
    void btnAtivarClick();
    void btnDesativarClick();
    void FormClose();
    // Shows the window and its tray icon (the windowed program).
    void Mostra();

    // ---- handlers of the window
    void Configurao1Click();
    void Sair1Click();
    void FormShow();
    void Timer1Timer();
    void AppEventsMinimize();
    void RxTrayIcon1DblClick();

    // What the two buttons show.
    bool btnAtivarEnabled() const;
    bool btnDesativarEnabled() const;

    std::unique_ptr<TMicroTerminal> MicroTerminal;

    // ---- components (owned by the window)
    TImage* Image1 = nullptr;
    TPanel* pnFundo = nullptr;
    TPanel* pnPrincipal = nullptr;
    TImage* imgLogoCliente = nullptr;
    TGroupBox* GroupBox1 = nullptr;
    TDBGridC* DBGridC1 = nullptr;
    TButton* btnAtivar = nullptr;
    TButton* btnDesativar = nullptr;
    TMainMenu* MainMenu1 = nullptr;
    TMenuItem* Configurao1 = nullptr;
    TMenuItem* Sair1 = nullptr;
    TAppEvents* AppEvents = nullptr;
    TRxTrayIcon* RxTrayIcon1 = nullptr;
    TTimer* Timer1 = nullptr;
    TDataSource* DSMicroTerminal = nullptr;

private:
    void AtualizaBotoes();
    void ConfiguraCamposTerminais();
    // Hides the window behind the tray icon, or keeps it (and logs why).
    void EscondeNaBandeja();

    std::unique_ptr<platform::InstanceLock> FInstancia;
    bool FSemBandejaAvisado = false;
};

extern TFPrincipal* FPrincipal;

namespace app_detail {
// The lock only one running copy of the program holds, the same for every
// copy the user starts whatever its environment (platform::InstanceLock::
// OfUser: ".VorlaneMicroTerminal.lock" in the user's home folder).
inline constexpr const char* kNomeInstancia = "VorlaneMicroTerminal";
inline constexpr const char* kJaExecutando = "Vorlane MicroTerminal Já Está Sendo Executado!";
inline constexpr const char* kTituloPrincipal = "Vorlane MicroTerminal - V22";
inline constexpr const char* kSemBandeja =
    "Sem área de notificação: a janela principal fica na tela (não haveria como trazê-la de volta).";
inline constexpr const char* kBandejaVoltou = "Área de notificação disponível: ícone recolocado.";
inline constexpr const char* kBandejaSumiu = "A área de notificação sumiu: a janela principal volta à tela.";
// The pictures a deployer may put beside the program.
inline constexpr const char* kArquivoFundo = "fundo.png";
inline constexpr const char* kArquivoLogo = "logo.png";
inline constexpr const char* kArquivoIcone = "icone.png";
} // namespace app_detail

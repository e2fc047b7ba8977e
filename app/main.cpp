// The order-taking server's entry point: one instance per machine, the
// database from "arquivo.ini", the terminal server on the port of
// "MicroTerminal.ini". With a display (X11 or Wayland) it opens the main
// window and runs on the window system's loop; without one it runs
// headless on the dispatcher's loop, its messages going to standard error
// and the log. Both serve terminals the same way.
#include <exception>
#include <string>

#include "app/uDMComanda.GuiaComanda.h"
#include "app/uDMComanda.h"
#include "app/uPrincipal.h"
#include "framework/FormatSettings.h"
#include "gui/Application.h"
#include "platform/Dispatcher.h"
#include "platform/Process.h"

int main() {
    // A standard output nobody reads (a full pipe) must not hold the
    // program: not at start, not at its stop.
    platform::UnblockStandardStreams();
    platform::Dispatcher& loop = platform::Dispatcher::Instance();
    loop.BindToCurrentThread();
    // A service manager's stop (SIGTERM), Ctrl+C (SIGINT), the close of
    // the session that started it or a rotation script (SIGHUP) and the
    // quit key (SIGQUIT) end the program as its own exit does: the loop
    // returns, the terminals are let go, the sessions closed and the log
    // written out. One that comes before the loop runs ends it as soon as
    // it would start.
    bool parar = false;
    bool emLaco = false;
    bool janelaAberta = false;
    platform::HandleStopSignals([&](int sinal) {
        app_detail::RegistraAviso("MicroTerminal: sinal " + std::to_string(sinal) + " recebido, encerrando");
        parar = true;
        if (!emLaco) return;
        if (janelaAberta)
            gui::QuitGuiLoop();
        else
            loop.Quit();
    });
    // A worker, a socket and a timer per terminal: the usual soft limit of
    // 1024 descriptors is not the program's to keep when more are allowed.
    platform::RaiseOpenFileLimit();
    SetDefaultFormatSettings(TFormatSettings::Brazil());
    const bool janela = gui::DisplayAvailable();
    platform::WriteStandardError(janela ? "MicroTerminal: com janela (tela encontrada)"
                                        : "MicroTerminal: sem janela (nenhuma tela X11 ou Wayland)");
    try {
        // Without a display the windows are made off screen and never shown.
        gui::EnsureWidgetApplication();
        TDMComanda comanda;
        // Order tickets print through the data module's report; freed before it.
        auto guia = TGuiaComanda::Instala(comanda);
        TDMPedidoVenda pedidoVenda(comanda);
        if (janela)
            app_detail::SetExibeMensagem([](const std::string& texto) { gui::ShowMessage(texto); },
                                         [](const std::string& texto) { gui::ShowMessageModeless(texto); });
        TFPrincipal principal;
        if (!principal.FormCreate()) return 1;
        platform::WriteStandardError("MicroTerminal: servidor de terminais na porta " +
                                     comanda.RUDUMicroTerminal->Port());
        janelaAberta = janela;
        emLaco = true;
        if (parar) {
            // Stopped while starting: nothing more to run.
        } else if (janela) {
            if (gui::ApplicationSettings::ShowMainForm()) principal.Mostra();
            gui::RunGuiLoop();
        } else {
            loop.Run();
        }
        emLaco = false;
        // The window's close: the terminals' last screens, then the links.
        principal.FormClose();
        // The log's last word: the stop ran to its end (a log that ends
        // without it was cut short).
        app_detail::RegistraAviso("MicroTerminal: encerrado");
        app_detail::SetExibeMensagem({});
        platform::HandleStopSignals({});
        return 0;
    } catch (const std::exception& e) {
        // The terminal server could not start (model, port): nothing to serve.
        platform::WriteStandardError(e.what());
        return 1;
    }
}

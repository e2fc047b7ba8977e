// The order-taking server's entry point: one instance per machine, the
// database from "arquivo.ini", the terminal server on the port of
// "MicroTerminal.ini", everything on the main thread's event loop. Messages
// the program would show in a window go to standard error and to its log.
#include <exception>
#include <iostream>

#include "app/uDMComanda.GuiaComanda.h"
#include "app/uDMComanda.h"
#include "app/uPrincipal.h"
#include "platform/Dispatcher.h"
#include "platform/FormatSettings.h"

int main() {
    platform::Dispatcher& loop = platform::Dispatcher::Instance();
    loop.BindToCurrentThread();
    SetDefaultFormatSettings(TFormatSettings::Brazil());
    try {
        TDMComanda comanda;
        // Order tickets print through the data module's report; freed before it.
        auto guia = TGuiaComanda::Instala(comanda);
        TDMPedidoVenda pedidoVenda(comanda);
        TFPrincipal principal;
        if (!principal.FormCreate()) return 1;
        std::cerr << "MicroTerminal: servidor de terminais na porta " << comanda.RUDUMicroTerminal->Port()
                  << std::endl;
        loop.Run();
        principal.FormClose();
        return 0;
    } catch (const std::exception& e) {
        // The terminal server could not start (model, port): nothing to serve.
        std::cerr << e.what() << std::endl;
        return 1;
    }
}

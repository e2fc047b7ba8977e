// The order ticket of the data module: the report dudGuiaComanda over the
// query QGuiaComanda, printed for one order line on a named printer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/Exception.h"

class TComponent;
class TDMComanda;
class TUniQuery;
class TdudDBDataset;
class TdudReport;

// A ticket that could not be prepared or printed; the message says why, in
// the words the program's log uses.
MT_DECLARE_EXCEPTION(EGuiaComanda, Exception);

// The order ticket ("COMANDA") printed for each new order line.
//
// Life cycle: the constructor restores the report from its stored template
// and binds the adapter "GuiaComanda" to the query; the query itself is not
// owned and must outlive the ticket. Instala links the ticket to
// TProdutoPedido.Imprimir and sends the report library's messages to the
// program's log; both links are dropped when the ticket is freed.
//
// Errors: Imprimir raises EGuiaComanda when the ticket is not printed (the
// query fails, the report cannot be prepared, the printer is not known to
// the print service or refuses the job); it never falls back to another
// printer and never shows a window. Main thread only, like the dialogs that
// store the lines.
class TGuiaComanda {
public:
    explicit TGuiaComanda(TUniQuery& AQuery);
    ~TGuiaComanda();
    TGuiaComanda(const TGuiaComanda&) = delete;
    TGuiaComanda& operator=(const TGuiaComanda&) = delete;

    // Makes the ticket over the data module's QGuiaComanda and links it to
    // TProdutoPedido.Imprimir. Keep the result until the data module goes.
    static std::unique_ptr<TGuiaComanda> Instala(TDMComanda& ADM);

    // Opens the ticket query for the line and prepares the ticket's pages.
    void Preparar(int Sequencia);
    // Prepares the line's ticket and prints it on the named printer without
    // a dialog. An empty name prints on the print service's default printer.
    void Imprimir(int Sequencia, const std::string& Impressora);

    TdudReport& dudGuiaComanda() { return *FReport; }
    TdudDBDataset& dudDBGuiaComanda() { return *FAdapter; }
    TUniQuery& QGuiaComanda() { return FQuery; }

private:
    void AbreConsulta(int Sequencia);
    void PreparaRelatorio();
    void Envia(const std::string& Impressora);

    TUniQuery& FQuery;
    // Holds the report and its adapter, as the data module's form does, so
    // that the template finds the adapter by name.
    std::unique_ptr<TComponent> FModulo;
    TdudReport* FReport = nullptr;
    TdudDBDataset* FAdapter = nullptr;
    bool FLigada = false;
    // The library's message handler from before Instala.
    std::function<void(const std::string&, const std::string&)> FMensagens;
};

namespace app_detail {

// Whether the print service knows a printer of that name (as the report
// engine compares names). A name not found makes the engine's printer list
// read the service again, so queues added while the program runs are seen.
bool ImpressoraExiste(const std::string& aNome);

} // namespace app_detail

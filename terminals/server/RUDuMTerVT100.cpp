// VT100 terminal protocol.
#include "terminals/server/RUDuMTerVT100.h"

#include "terminals/components/RUDuUtil.Base.h"

namespace {
// A std::string rather than a literal, so that + can join it to the literals that follow.
const std::string kEsc = "\x1b";
}

TRUDuMTerVT100::TRUDuMTerVT100(TRUDuMTer* aOwner) : TRUDuMTerClass(aOwner) {
    fpModeloStr = "VT100";
}

void TRUDuMTerVT100::ComandoBackSpace(TRUDuMTerComandos& Comandos) {
    Comandos.New("\x08", 0);
}

// The terminal has one fixed beep; the duration is not sent.
void TRUDuMTerVT100::ComandoBeep(TRUDuMTerComandos& Comandos, int) {
    Comandos.New(kEsc + "[TB", 0);
}

void TRUDuMTerVT100::ComandoDeslocarCursor(TRUDuMTerComandos& Comandos, int aValue) {
    // One command per column; zero or a negative value queues nothing.
    for (int i = 0; i < aValue; ++i)
        Comandos.New(kEsc + "[C", 0);
}

void TRUDuMTerVT100::ComandoDeslocarLinha(TRUDuMTerComandos& Comandos, int aValue) {
    // At most one of the two loops runs: 2 queues two line feeds, -2 queues two cursor-up
    // sequences, 0 queues nothing.
    for (int i = 0; i < aValue; ++i)
        Comandos.New("\x0a", 0);
    for (int i = 0; i < -aValue; ++i)
        Comandos.New(kEsc + "[A", 0);
}

void TRUDuMTerVT100::ComandoEnviarParaParalela(TRUDuMTerComandos& Comandos, const std::string& aDados) {
    Comandos.New(kEsc + "[?24l", 0);
    // Opens printer pass-through; the data must stay between this and the closing [4i, or it would
    // show on the screen.
    Comandos.New(kEsc + "[5i", 0);
    Comandos.New(aDados, 0);
    Comandos.New(kEsc + "[4i", 0);
}

void TRUDuMTerVT100::ComandoEnviarParaSerial(TRUDuMTerComandos& Comandos, const std::string& aDados,
                                             uint8_t aSerial) {
    // Any port number other than 2 takes the [?24h branch.
    Comandos.New(kEsc + (aSerial == 2 ? "[?24r" : "[?24h"), 0);
    Comandos.New(kEsc + "[5i" + aDados + kEsc + "[4i", 0);
}

void TRUDuMTerVT100::ComandoEnviarTexto(TRUDuMTerComandos& Comandos, const std::string& aTexto) {
    Comandos.New(aTexto, 0);
}

void TRUDuMTerVT100::ComandoPosicionarCursor(TRUDuMTerComandos& Comandos, int aLinha, int aColuna) {
    Comandos.New(kEsc + "[" + IntToStrZero(aLinha, 2) + ";" + IntToStrZero(aColuna, 2) + "H", 0);
}

void TRUDuMTerVT100::ComandoLimparDisplay(TRUDuMTerComandos& Comandos) {
    // [J erases from the cursor to the end of the screen, so the cursor goes home first.
    Comandos.New(kEsc + "[H" + kEsc + "[J", 0);
}

void TRUDuMTerVT100::ComandoLimparLinha(TRUDuMTerComandos& Comandos, int aLinha) {
    // [K erases from the cursor rightwards, so column 1 comes first; the cursor stays there.
    ComandoPosicionarCursor(Comandos, aLinha, 1);
    Comandos.New(kEsc + "[K", 0);
}

// VT100 terminal protocol: escape sequences, nothing waits for an answer.
#pragma once

#include "terminals/server/RUDuMTerClass.h"

// Model `mtrVT100`. Every command is queued with time-out 0; replies follow
// the base rules. The model has no on-line command.
class TRUDuMTerVT100 : public TRUDuMTerClass {
public:
    explicit TRUDuMTerVT100(TRUDuMTer* aOwner);

    void ComandoBackSpace(TRUDuMTerComandos& Comandos) override;
    void ComandoBeep(TRUDuMTerComandos& Comandos, int aTempo) override;
    void ComandoDeslocarCursor(TRUDuMTerComandos& Comandos, int aValue) override;
    void ComandoDeslocarLinha(TRUDuMTerComandos& Comandos, int aValue) override;
    void ComandoEnviarParaParalela(TRUDuMTerComandos& Comandos, const std::string& aDados) override;
    void ComandoEnviarParaSerial(TRUDuMTerComandos& Comandos, const std::string& aDados,
                                 uint8_t aSerial) override;
    void ComandoEnviarTexto(TRUDuMTerComandos& Comandos, const std::string& aTexto) override;
    void ComandoPosicionarCursor(TRUDuMTerComandos& Comandos, int aLinha, int aColuna) override;
    void ComandoLimparDisplay(TRUDuMTerComandos& Comandos) override;
    void ComandoLimparLinha(TRUDuMTerComandos& Comandos, int aLinha) override;
};

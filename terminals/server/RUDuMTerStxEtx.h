// STX-ETX terminal protocol (STX, command letter, data, ETX) and its SB100
// variant, whose terminals acknowledge every command.
#pragma once

#include "terminals/server/RUDuMTerClass.h"

// Model `mtrStxEtx`. Commands go out without waiting unless the variant sets
// `fpRetornaACK`; the on-line check always waits.
class TRUDuMTerStxEtx : public TRUDuMTerClass {
public:
    explicit TRUDuMTerStxEtx(TRUDuMTer* aOwner);

    void ComandoBeep(TRUDuMTerComandos& Comandos, int aTempo) override;
    void ComandoDeslocarCursor(TRUDuMTerComandos& Comandos, int aValue) override;
    void ComandoDeslocarLinha(TRUDuMTerComandos& Comandos, int aValue) override;
    void ComandoEnviarParaParalela(TRUDuMTerComandos& Comandos, const std::string& aDados) override;
    void ComandoEnviarParaSerial(TRUDuMTerComandos& Comandos, const std::string& aDados,
                                 uint8_t aSerial) override;
    void ComandoEnviarTexto(TRUDuMTerComandos& Comandos, const std::string& aTexto) override;
    void ComandoOnline(TRUDuMTerComandos& Comandos) override;
    void ComandoPosicionarCursor(TRUDuMTerComandos& Comandos, int aLinha, int aColuna) override;
    void ComandoLimparDisplay(TRUDuMTerComandos& Comandos) override;
    // The terminal answers the check with the text "ON"; any other reply
    // may be a key as well as an answer.
    TRUDuMTerRespostaOnLine RespostaOnLine(const std::string& aResposta) const override;
    // With no terminator set, a reply ends at its ETX, and CR and LF bytes
    // behind it (or at the buffer's start) go: frames glued together are
    // cut apart, and a scale's line end is no key. Acknowledgements, bytes
    // with no ETX yet, and everything when a terminator is set, are cut as
    // the base cuts them.
    std::string ExtrairResposta(std::string& ABuffer, bool LendoPeso) override;

    bool RetornaACK() const { return fpRetornaACK; }

protected:
    static std::string PrepararCmd(char aLetra, const std::string& aDados);
    // The owner's time-out when the terminal acknowledges commands, else 0.
    int TimeOutDef() const;

    bool fpRetornaACK = false;
};

// Model `mtrSB100`: every command waits for the terminal's ACK; lines 0..3
// and columns 0..39 on the wire. No parallel output.
class TRUDuMTerSB100 : public TRUDuMTerStxEtx {
public:
    explicit TRUDuMTerSB100(TRUDuMTer* aOwner);

    void ComandoBeep(TRUDuMTerComandos& Comandos, int aTempo) override;
    void ComandoDeslocarLinha(TRUDuMTerComandos& Comandos, int aValue) override;
    void ComandoEnviarParaParalela(TRUDuMTerComandos& Comandos, const std::string& aDados) override;
    void ComandoEnviarTexto(TRUDuMTerComandos& Comandos, const std::string& aTexto) override;
    void ComandoOnline(TRUDuMTerComandos& Comandos) override;
    void ComandoPosicionarCursor(TRUDuMTerComandos& Comandos, int aLinha, int aColuna) override;
    void ComandoLimparDisplay(TRUDuMTerComandos& Comandos) override;
};

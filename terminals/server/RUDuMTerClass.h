// Terminal protocol interface: turns display operations into byte commands
// on a connection's queue and cuts and interprets the terminal's replies.
#pragma once

#include <cstdint>
#include <string>

#include "terminals/server/RUDuMTerComandos.h"

class TRUDuMTer;

// What a reply is to the on-line check (see TRUDuMTerClass::RespostaOnLine):
// the model's own answer (never a key), a key (never the answer), or either,
// when the model cannot tell its answer from a key.
enum class TRUDuMTerRespostaOnLine { Resposta, Tecla, RespostaOuTecla };

// Base of the terminal protocols, and the protocol of model `mtrNenhum`,
// which refuses every operation that needs a real terminal model.
//
// Life cycle: created and owned by a TRUDuMTer (the constructor raises
// without one) and replaced when the component's `Modelo` changes. It reads
// the owner's settings (TimeOut, DisplayColunas, terminators) when a command
// is built. Operations a model does not support raise Exception with
// "Metodo: <name>, não implementada em: <model>" and queue nothing.
// Main thread only.
class TRUDuMTerClass {
public:
    explicit TRUDuMTerClass(TRUDuMTer* aOwner);
    virtual ~TRUDuMTerClass() = default;
    TRUDuMTerClass(const TRUDuMTerClass&) = delete;
    TRUDuMTerClass& operator=(const TRUDuMTerClass&) = delete;

    // Display and device commands; each appends to `Comandos`.
    virtual void ComandoBackSpace(TRUDuMTerComandos& Comandos);
    virtual void ComandoBeep(TRUDuMTerComandos& Comandos, int aTempo);
    virtual void ComandoBoasVindas(TRUDuMTerComandos& Comandos);
    virtual void ComandoDeslocarCursor(TRUDuMTerComandos& Comandos, int aValue);
    virtual void ComandoDeslocarLinha(TRUDuMTerComandos& Comandos, int aValue);
    virtual void ComandoEco(TRUDuMTerComandos& Comandos, const std::string& aValue);
    virtual void ComandoEnviarParaParalela(TRUDuMTerComandos& Comandos, const std::string& aDados);
    virtual void ComandoEnviarParaSerial(TRUDuMTerComandos& Comandos, const std::string& aDados,
                                         uint8_t aSerial);
    virtual void ComandoEnviarTexto(TRUDuMTerComandos& Comandos, const std::string& aTexto);
    virtual void ComandoOnline(TRUDuMTerComandos& Comandos);
    virtual void ComandoPosicionarCursor(TRUDuMTerComandos& Comandos, int aLinha, int aColuna);
    virtual void ComandoLimparDisplay(TRUDuMTerComandos& Comandos);
    virtual void ComandoLimparLinha(TRUDuMTerComandos& Comandos, int aLinha);

    // Replies: the text a raw reply stands for (empty for acknowledgements),
    // and the next whole reply cut from the front of the receive buffer
    // (empty while the buffer holds no whole reply yet).
    virtual std::string InterpretarResposta(const std::string& aRecebido);
    virtual std::string ExtrairResposta(std::string& ABuffer, bool LendoPeso);
    // Whether a whole reply is one this model's terminals send: what tells
    // a terminal from any other client of the port. The base takes an
    // acknowledgement, or keys and scale bytes (printable text, backspace,
    // Enter, Escape) framed or not by STX and ETX and ended or not by the
    // terminator.
    virtual bool RespostaReconhecida(const std::string& aResposta) const;
    // What a reply is to the on-line check. Asked about every reply, whether
    // a check waits or not: Resposta is never delivered as a key, whenever
    // it comes (a late one reports the terminal back on line), so it is
    // only for the model's own answer, never for anything a terminal may
    // send as a key. RespostaOuTecla answers a check that waits and is
    // delivered as a key too; with no check waiting it is a key. The base
    // cannot tell the answer from a key: any reply is either.
    virtual TRUDuMTerRespostaOnLine RespostaOnLine(const std::string& aResposta) const;
    // Whether a whole reply is certainly a key, never bytes of a device on
    // the terminal's serial port: a key typed while a weight is awaited is
    // then a key, and the weight waits on. The base cannot tell (false):
    // its terminals forward a device's bytes as they come, and the scale's
    // driver tells its frames from keys (TRUDuBAL::QuadroProprio).
    virtual bool RespostaTecla(const std::string& aResposta) const;
    // Whether a whole reply is certainly bytes of a device on the
    // terminal's serial port, never a key. The base cannot tell (false).
    virtual bool RespostaSerial(const std::string& aResposta) const;
    // Whether its terminals forward a device's bytes as they come, among
    // their keys (a scale's frame then arrives in replies of any size, and
    // only the scale's driver tells it from a key), rather than in frames
    // of their own (RespostaSerial). The base: among the keys.
    virtual bool SerialEntreTeclas() const { return true; }

    // Whether this model's terminals answer the welcome (ComandoBoasVindas)
    // as soon as they connect: a link that has not spoken within the
    // answer time-out is then no terminal's. The base: no, its terminals
    // speak only when keyed.
    virtual bool RespondeBoasVindas() const { return false; }

    // Keeps backspace and bytes 32..126 of a reply, for echoing it.
    std::string LimparConteudoParaEnviarEcho(const std::string& aString) const;

    const std::string& ModeloStr() const { return fpModeloStr; }
    TRUDuMTer* Owner() const { return fpOwner; }

protected:
    [[noreturn]] void DisparaErroNaoImplementado(const std::string& aMetodo) const;
    // The owner's reply time-out, for commands that await an answer.
    int TimeOut() const;

    std::string fpModeloStr;
    TRUDuMTer* fpOwner;
};

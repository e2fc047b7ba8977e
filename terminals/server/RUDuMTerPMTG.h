// PMTG terminal protocol: frames of a 16-bit command code, a 16-bit data
// length and the data, little-endian, in both directions.
#pragma once

#include "terminals/server/RUDuMTerClass.h"

// Model `mtrPMTG`, the application's default. Every host frame waits for the
// terminal's answer (up to the owner's TimeOut); keys arrive as code-29
// frames, serial-port data as code-61 frames, the on-line answer as code 2.
// With this model a `KeepAlive` of 0 (none set) stands for pmtg::kKeepAliveS.
class TRUDuMTerPMTG : public TRUDuMTerClass {
public:
    explicit TRUDuMTerPMTG(TRUDuMTer* aOwner);

    // Largest number of data bytes one serial or parallel frame carries: the
    // frame has room for 256, but its count byte can only say up to 255.
    static constexpr size_t kBytesPorBloco = 255;

    void ComandoBackSpace(TRUDuMTerComandos& Comandos) override;
    void ComandoBeep(TRUDuMTerComandos& Comandos, int aTempo) override;
    void ComandoBoasVindas(TRUDuMTerComandos& Comandos) override;
    bool RespondeBoasVindas() const override { return true; }
    void ComandoDeslocarCursor(TRUDuMTerComandos& Comandos, int aValue) override;
    void ComandoDeslocarLinha(TRUDuMTerComandos& Comandos, int aValue) override;
    void ComandoEco(TRUDuMTerComandos& Comandos, const std::string& aValue) override;
    void ComandoEnviarParaParalela(TRUDuMTerComandos& Comandos, const std::string& aDados) override;
    void ComandoEnviarParaSerial(TRUDuMTerComandos& Comandos, const std::string& aDados,
                                 uint8_t aSerial) override;
    void ComandoEnviarTexto(TRUDuMTerComandos& Comandos, const std::string& aTexto) override;
    void ComandoOnline(TRUDuMTerComandos& Comandos) override;
    void ComandoPosicionarCursor(TRUDuMTerComandos& Comandos, int aLinha, int aColuna) override;
    void ComandoLimparDisplay(TRUDuMTerComandos& Comandos) override;
    void ComandoLimparLinha(TRUDuMTerComandos& Comandos, int aLinha) override;
    std::string InterpretarResposta(const std::string& aRecebido) override;
    std::string ExtrairResposta(std::string& ABuffer, bool LendoPeso) override;
    // A frame of the terminal's own codes: a key, serial data, the on-line
    // answer, or the answer to one of the host's commands.
    bool RespostaReconhecida(const std::string& aResposta) const override;
    // The on-line answer's own frame, not a key that came before it.
    TRUDuMTerRespostaOnLine RespostaOnLine(const std::string& aResposta) const override;
    // A key frame: the scale's bytes come in serial-data frames.
    bool RespostaTecla(const std::string& aResposta) const override;
    // A serial-data frame: never a key.
    bool RespostaSerial(const std::string& aResposta) const override;
    bool SerialEntreTeclas() const override { return false; }

    // Frame builders, also used by the terminal simulator.
    static std::string PrepararCmd(uint16_t aCodigo, const std::string& aDados);
    static std::string PrepararCmd(uint16_t aCodigo, int32_t aValor);
    static std::string PrepararCmd(uint16_t aCodigo, bool aValor);
};

// Command codes of the frames, both directions, and the keep-alive the
// model's terminals are checked with when none is set (seconds).
namespace pmtg {
inline constexpr int kKeepAliveS = 15;
inline constexpr uint16_t kOnline = 1;
inline constexpr uint16_t kOnlineResposta = 2;
inline constexpr uint16_t kBoasVindas = 3;
inline constexpr uint16_t kTecla = 29;
inline constexpr uint16_t kBackSpace = 33;
inline constexpr uint16_t kLimparDisplay = 39;
inline constexpr uint16_t kPosicionarCursor = 41;
inline constexpr uint16_t kDeslocar = 43;
inline constexpr uint16_t kTexto = 51;
inline constexpr uint16_t kLimparLinha = 55;
inline constexpr uint16_t kPrepararSerial = 57;
inline constexpr uint16_t kDadosSerial = 61;
inline constexpr uint16_t kEnviarSerial = 63;
inline constexpr uint16_t kEnviarParalela = 73;
inline constexpr uint16_t kBeep = 93;
} // namespace pmtg

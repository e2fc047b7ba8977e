// The scale model drivers: one class per family of scales, each replacing
// the base driver's request, read or interpretation where its scales
// differ. TRUDuBAL::SetModelo creates them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "terminals/devices/RUDuBAL.h"

// The driver class of a model (the base driver for 0, 16 and unknown values).
std::unique_ptr<TRUDuBALClass> NovoDriverBAL(TRUDuBALModelo aModelo, TRUDuBAL* AOwner);

// ---- self-checkout family and Toledo

// Self-checkout scales: cleaning of marker texts and one-byte commands.
class TRUDuBALSelfCheckout : public TRUDuBALClass {
public:
    using TRUDuBALClass::TRUDuBALClass;
    void AtivarTara();
    void DesativarTara();
    void ZerarDispositivo();
    void LigarDisplay();
    void DesligarDisplay();

protected:
    // "+III,III" -> "IIIII", "-III,III" -> "NNNNN", "+SSS,SSS" -> "SSSSS";
    // a "+" goes, a "-" stays so that a negative weight keeps its sign.
    static std::string CorrigirRespostaPeso(const std::string& aResposta);

private:
    void Comando(const char* aByte, const char* aRotulo);
};

// Toledo: recognises the reply layout (Eth, A, B, P03, C) of each reply by
// where its control bytes stand. The divisor for whole-number weights is
// decided by each reply's own status bit (layouts A and P03), never kept
// from an earlier reply.
class TRUDuBALToledo : public TRUDuBALSelfCheckout {
public:
    explicit TRUDuBALToledo(TRUDuBAL* AOwner);
    void LeSerial(int MillisecTimeOut) override;
    // Notes the layout and the divisor of the reply read.
    double InterpretarRepostaPeso(const std::string& aResposta) override;
    // Eth, A and P03 by their layout; B and C by a weight field six
    // characters wide ("000500", "00.500"; a sign may stand in front), one
    // that carries its unit ("2,350kg"), or a status ("IIIII", "+SSS,SSS").
    TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
    std::vector<std::string> Moldes() const override;
    bool EnviarPrecoKg(double aValor, int aMillisecTimeOut) override;
    const std::string& Protocolo() const { return fpProtocolo; }
    int Decimais() const { return fpDecimais; }

private:
    bool ProtocoloEthDetectado(long P, const std::string& R) const;
    bool ProtocoloADetectado(long P, const std::string& R) const;
    bool ProtocoloBDetectado(long P, const std::string& R) const;
    bool ProtocoloP03Detectado(long P, const std::string& R) const;
    // A reading with what it found: the layout's name (nullptr when it
    // names none), the divisor and, for Eth, the frame itself.
    struct Leitura : TRUDuBALLeitura {
        const char* protocolo = nullptr;
        int decimais = 1000;
        std::string resposta;
    };
    Leitura Ler(const std::string& R) const;

    std::string fpProtocolo = "Não Definido";
    int fpDecimais = 1000;
};

// ---- single-reply drivers

#define MT_BAL_DRIVER(Name, Body)                                                                            \
    class Name : public TRUDuBALClass {                                                                      \
    public:                                                                                                  \
        explicit Name(TRUDuBAL* AOwner);                                                                     \
        Body                                                                                                 \
    }

MT_BAL_DRIVER(TRUDuBALFilizola, double LePeso(int MillisecTimeOut) override;
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALUrano, double LePeso(int MillisecTimeOut) override;
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALMagna, void SolicitarPeso() override;
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALDigitron, TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALUranoPOP, double LePeso(int MillisecTimeOut) override;
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALRinnert, double LePeso(int MillisecTimeOut) override;
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALMuller, double LePeso(int MillisecTimeOut) override;
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALSaturno, static std::string SanitizarRespostaPeso(const std::string& aResposta);
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALAFTS, TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALMicheletti, TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALAlfa, TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALToledo9091_8530_8540,
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALWeightechWT1000, double LePeso(int MillisecTimeOut) override;
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALMarelCG62XL, double LePeso(int MillisecTimeOut) override;
              double InterpretarRepostaPeso(const std::string& aResposta) override;
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALWeightechWT3000_ABS, double LePeso(int MillisecTimeOut) override;
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALDigitron_UL, TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDubalWeightechWT27R_ETH,
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALCapital, TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALMarte, void SolicitarPeso() override;);

// Magellan: the divisor of a long reply comes from that reply's status bit.
class TRUDuBALMagellan : public TRUDuBALClass {
public:
    explicit TRUDuBALMagellan(TRUDuBAL* AOwner);
    void SolicitarPeso() override;
    TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
    std::vector<std::string> Moldes() const override;
};

class TRUDuBALUranoUDC : public TRUDuBALUrano {
public:
    explicit TRUDuBALUranoUDC(TRUDuBAL* AOwner);
    void SolicitarPeso() override;
};

class TRUDuBALSiciliano : public TRUDuBALClass {
public:
    explicit TRUDuBALSiciliano(TRUDuBAL* AOwner);
    void LeSerial(int MillisecTimeOut) override;
    // Notes the protocol of the reply read.
    double InterpretarRepostaPeso(const std::string& aResposta) override;
    TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
    std::vector<std::string> Moldes() const override;
    const std::string& Protocolo() const { return fpProtocolo; }

private:
    std::string fpProtocolo = "Não Definido";
};

// ---- read loops and status replies

// Reads N replies and keeps the weight only when the last three agree.
class TRUDuBALLeiturasConcordantes : public TRUDuBALClass {
public:
    TRUDuBALLeiturasConcordantes(TRUDuBAL* AOwner, int aLeituras, const char* aSeparador);
    void LeSerial(int MillisecTimeOut) override;

private:
    int fLeituras;
    const char* fSeparador;
};

class TRUDuBALToledo2180 : public TRUDuBALLeiturasConcordantes {
public:
    explicit TRUDuBALToledo2180(TRUDuBAL* AOwner);
    TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
    std::vector<std::string> Moldes() const override;
};

class TRUDuBALToledoTi420 : public TRUDuBALLeiturasConcordantes {
public:
    explicit TRUDuBALToledoTi420(TRUDuBAL* AOwner);
    TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
    std::vector<std::string> Moldes() const override;
};

class TRUDuBALLucasTec : public TRUDuBALLeiturasConcordantes {
public:
    explicit TRUDuBALLucasTec(TRUDuBAL* AOwner);
    TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
    std::vector<std::string> Moldes() const override;
    static double StrToPeso(const std::string& aChave, const std::string& aTexto);
};

MT_BAL_DRIVER(TRUDuBALToledo2090, void SolicitarPeso() override;
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
// Lider: reads the device like every other driver (no request is sent;
// the scale sends on its own).
MT_BAL_DRIVER(TRUDuBALLider, double LePeso(int MillisecTimeOut) override;
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
// Libratek: its own reply positions (7, 9) hold while it is selected; the
// component's positions come back with the next model.
MT_BAL_DRIVER(TRUDuBALLibratek, double LePeso(int MillisecTimeOut) override;
              void LeSerial(int MillisecTimeOut) override;
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALLibratekWT3000IR, double InterpretarRepostaPeso(const std::string& aResposta) override;
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALToledo2090N, double InterpretarRepostaPeso(const std::string& aResposta) override;
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALToledoBCS21, TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALPrecision, void SolicitarPeso() override;
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
MT_BAL_DRIVER(TRUDuBALLenkeLK2500, void SolicitarPeso() override;
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);
// Weigh TRU-Test: "," and "." both mark decimals; the process's regional
// settings are left alone.
MT_BAL_DRIVER(TRUDuBALWeighTRUTest, void SolicitarPeso() override;
              void LeSerial(int MillisecTimeOut) override; double LePeso(int MillisecTimeOut) override;
              TRUDuBALLeitura LerQuadro(const std::string& aResposta) const override;
              std::vector<std::string> Moldes() const override;);

#undef MT_BAL_DRIVER

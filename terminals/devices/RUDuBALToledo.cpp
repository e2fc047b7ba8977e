// Toledo scale driver and the self-checkout family it belongs to.
#include <algorithm>
#include <cmath>

#include "platform/Threads.h"
#include "terminals/components/RUDuUtil.Base.h"
#include "terminals/components/RUDuUtil.Strings.h"
#include "terminals/devices/RUDuBALModelos.h"
#include "terminals/devices/detail/DeviceTexts.h"
#include "terminals/devices/detail/Peso.h"

using namespace devices_detail;
namespace texts = devices_detail::texts;

namespace {
constexpr char STX = 2, ETX = 3, CR = 13, ACK = 6;

// 1-based character (0 when outside the text).
char Em(const std::string& s, long p) {
    return p >= 1 && static_cast<size_t>(p) <= s.size() ? s[static_cast<size_t>(p - 1)] : '\0';
}
} // namespace

// ------------------------------------------------------------ self-checkout

std::string TRUDuBALSelfCheckout::CorrigirRespostaPeso(const std::string& aResposta) {
    std::string w = Aparado(aResposta);
    if (w.empty()) return w;
    w = Trocar(w, "+III,III", "IIIII");
    w = Trocar(w, "-III,III", "NNNNN");
    w = Trocar(w, "+SSS,SSS", "SSSSS");
    return Trocar(w, "+", "");
}

void TRUDuBALSelfCheckout::Comando(const char* aByte, const char* aRotulo) {
    fpDevice->EnviaString(aByte);
    GravarLog(" - " + Hora() + aRotulo);
}

void TRUDuBALSelfCheckout::AtivarTara() {
    Comando("T", " Ativar Tara");
}
void TRUDuBALSelfCheckout::DesativarTara() {
    Comando("T", " Desativar Tara");
}
void TRUDuBALSelfCheckout::ZerarDispositivo() {
    Comando("Z", " Zerar Dispositivo");
}
void TRUDuBALSelfCheckout::LigarDisplay() {
    Comando("L", " LigarDisplay");
}
void TRUDuBALSelfCheckout::DesligarDisplay() {
    Comando("L", " DesligarDisplay");
}

// ------------------------------------------------------------ Toledo

TRUDuBALToledo::TRUDuBALToledo(TRUDuBAL* AOwner) : TRUDuBALSelfCheckout(AOwner) {
    fpModeloStr = "Toledo";
}

bool TRUDuBALToledo::ProtocoloEthDetectado(long P, const std::string& R) const {
    return Copia(R, P + 1, 2) == "02" && Em(R, P + 60) == ETX;
}

bool TRUDuBALToledo::ProtocoloADetectado(long P, const std::string& R) const {
    return Em(R, P + 21) == CR;
}

bool TRUDuBALToledo::ProtocoloBDetectado(long P, const std::string& R) const {
    return Pos(std::string(1, ETX), R, std::max(P + 1, 1L)) > 0;
}

bool TRUDuBALToledo::ProtocoloP03Detectado(long, const std::string& R) const {
    if (R.empty()) return false;
    if (Em(R, 1) == STX && Em(R, 17) == CR) return true;
    const long F = Pos(std::string(1, STX), R);
    long C = Pos(std::string(1, CR), R, std::max(F, 1L));
    if (C == 0) C = static_cast<long>(R.size()) + 1;
    return C - F == 16;
}

namespace {
// The first occurrence of c after position P (1-based), or len+1.
long Fim(const std::string& R, char c, long P) {
    const long e = Pos(std::string(1, c), R, std::max(P + 1, 1L));
    return e > 0 ? e : static_cast<long>(R.size()) + 1;
}
long UltimoSTX(const std::string& R) {
    return PosUltimo(std::string(1, STX), R);
}
} // namespace

std::string TRUDuBALToledo::InterpretarProtocoloEth(const std::string& R) {
    const long P = UltimoSTX(R);
    const long E = Fim(R, ETX, P);
    if (Pos(std::string(1, ETX), R, std::max(P + 1, 1L)) > 0) fpProtocolo = "Protocolo Eth";
    fpUltimaResposta = Copia(R, P, E - std::max(P, 1L));
    return Aparado(Copia(R, P + 6, 6));
}

std::string TRUDuBALToledo::InterpretarProtocoloA(const std::string& R) {
    const long P = UltimoSTX(R);
    fpProtocolo = "Protocolo A";
    if (static_cast<unsigned char>(Em(R, 9)) & 8) fpDecimais = 100;
    return Aparado(Copia(R, P + 2, 6));
}

std::string TRUDuBALToledo::InterpretarProtocoloB(const std::string& R) {
    const long P = UltimoSTX(R);
    if (Pos(std::string(1, ETX), R, std::max(P + 1, 1L)) > 0) fpProtocolo = "Protocolo B";
    const long E = Fim(R, ETX, P);
    return Aparado(Copia(R, P + 1, E - P - 1));
}

std::string TRUDuBALToledo::InterpretarProtocoloP03(const std::string& R) {
    fpProtocolo = "Protocolo P03";
    const long F = Pos(std::string(1, STX), R);
    long C = Pos(std::string(1, CR), R, std::max(F, 1L));
    if (C == 0) C = static_cast<long>(R.size());
    const std::string frame = Copia(R, F, C - std::max(F, 1L) + 1);
    if (static_cast<unsigned char>(Em(frame, 2)) & 8) fpDecimais = 100;
    return Copia(frame, 5, 6);
}

std::string TRUDuBALToledo::InterpretarProtocoloC(const std::string& R) {
    const long P = UltimoSTX(R);
    if (Pos(std::string(1, CR), R, std::max(P + 1, 1L)) > 0) fpProtocolo = "Protocolo C";
    const long E = Fim(R, CR, P);
    return Trocar(Aparado(Copia(R, P + 1, E - P - 1)), "kg", "");
}

double TRUDuBALToledo::InterpretarRepostaPeso(const std::string& aResposta) {
    const std::string& R = aResposta;
    if (R.empty()) return 0;
    // Each reply says its own divisor: a status bit of one reply does not
    // rescale the next.
    fpDecimais = 1000;
    const long P = UltimoSTX(R);
    std::string W;
    if (ProtocoloEthDetectado(P, R))
        W = InterpretarProtocoloEth(R);
    else if (ProtocoloADetectado(P, R))
        W = InterpretarProtocoloA(R);
    else if (ProtocoloBDetectado(P, R))
        W = InterpretarProtocoloB(R);
    else if (ProtocoloP03Detectado(P, R))
        W = InterpretarProtocoloP03(R);
    else
        W = InterpretarProtocoloC(R);
    W = CorrigirRespostaPeso(W);
    if (W.empty()) return 0;
    double v = 0;
    if (ConverterPadrao(W, fpDecimais, v)) return v;
    return CodigoLetra(W, 0, true);
}

bool TRUDuBALToledo::QuadroProprio(const std::string& aResposta) const {
    const std::string& R = aResposta;
    if (R.empty()) return false;
    constexpr const char* kLetras = "INSCE";
    const long P = UltimoSTX(R);
    if (ProtocoloEthDetectado(P, R)) return CampoDePeso(Copia(R, P + 6, 6), 1, kLetras);
    if (ProtocoloADetectado(P, R)) return CampoDePeso(Copia(R, P + 2, 6), 1, kLetras);
    const bool b = ProtocoloBDetectado(P, R);
    if (!b && ProtocoloP03Detectado(P, R)) {
        const long F = Pos(std::string(1, STX), R);
        long C = Pos(std::string(1, CR), R, std::max(F, 1L));
        if (C == 0) C = static_cast<long>(R.size());
        return CampoDePeso(Copia(Copia(R, F, C - std::max(F, 1L) + 1), 5, 6), 1, kLetras);
    }
    // B and C: the weight field between the frame's marks, six digits wide
    // ("000500", "00.500"), a sign or a unit beside it, or a status marker.
    const long E = Fim(R, b ? ETX : CR, P);
    std::string W = Aparado(Copia(R, P + 1, E - P - 1));
    if (!b) W = Trocar(W, "kg", "");
    constexpr size_t kLarguraMaxima = 8; // "+III,III", "-00.500"
    return W.size() <= kLarguraMaxima && CampoDePeso(W, kCampoMinimo, kLetras);
}

void TRUDuBALToledo::LeSerial(int MillisecTimeOut) {
    fpUltimoPesoLido = 0;
    fpUltimaResposta.clear();
    try {
        fpUltimaResposta = fpDevice->LeString(MillisecTimeOut, 0, {});
        GravarLog(" - " + Hora() + " RX <- " + fpUltimaResposta);
        fpUltimoPesoLido = Interpretar(fpUltimaResposta);
    } catch (const std::exception&) {
        fpUltimoPesoLido = peso::kSemResposta;
    }
    LogarResultado(" - Resposta: ", fpUltimaResposta, " - Protocolo: " + fpProtocolo);
}

bool TRUDuBALToledo::EnviarPrecoKg(double aValor, int aMillisecTimeOut) {
    // Six digits of cents are all the frame has: a longer price would go out
    // cut (10000.00 as 1000.00) and a negative one with its sign inside.
    const std::string centavos =
        std::isfinite(aValor) && aValor >= 0 ? FloatToIntStr(aValor, 2) : std::string();
    if (centavos.empty() || centavos.size() > 6) throw Exception(RUDuStr(texts::kPrecoForaDaFaixa));
    const std::string digitos = PadLeft(centavos, 6, '0');
    const std::string frame = std::string(1, STX) + digitos + std::string(1, ETX);
    GravarLog(" - " + Hora() + " TX -> " + frame);
    fpDevice->Limpar();
    fpDevice->EnviaString(frame);
    platform::Sleep(200);
    return fpDevice->LeString(aMillisecTimeOut, 0, {}) == std::string(1, ACK);
}

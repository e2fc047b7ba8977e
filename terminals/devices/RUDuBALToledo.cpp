// Toledo scale driver and the self-checkout family it belongs to.
#include <algorithm>
#include <cmath>

#include "platform/Threads.h"
#include "terminals/components/RUDuUtil.Base.h"
#include "terminals/components/RUDuUtil.Strings.h"
#include "terminals/devices/RUDuBALModelos.h"
#include "terminals/devices/detail/DeviceTexts.h"
#include "terminals/devices/detail/Molde.h"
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

double TRUDuBALToledo::InterpretarRepostaPeso(const std::string& aResposta) {
    const Leitura l = Ler(aResposta);
    if (l.protocolo) fpProtocolo = l.protocolo;
    // Each reply says its own divisor: a status bit of one reply does not
    // rescale the next.
    fpDecimais = l.decimais;
    if (!l.resposta.empty()) fpUltimaResposta = l.resposta;
    return l.peso;
}

TRUDuBALLeitura TRUDuBALToledo::LerQuadro(const std::string& aResposta) const {
    return Ler(aResposta);
}

TRUDuBALToledo::Leitura TRUDuBALToledo::Ler(const std::string& R) const {
    Leitura l;
    if (R.empty()) return l;
    const long P = UltimoSTX(R);
    std::string W;
    long fim = 0;         // the frame's last byte: only control bytes follow it
    bool leiaute = true;  // the layout fixes the field where it stands
    bool unidade = false; // C: the weight carries its unit
    if (ProtocoloEthDetectado(P, R)) {
        const long E = Fim(R, ETX, P);
        if (Pos(std::string(1, ETX), R, std::max(P + 1, 1L)) > 0) l.protocolo = "Protocolo Eth";
        l.resposta = Copia(R, P, E - std::max(P, 1L));
        W = Aparado(Copia(R, P + 6, 6));
        fim = E;
    } else if (ProtocoloADetectado(P, R)) {
        l.protocolo = "Protocolo A";
        if (static_cast<unsigned char>(Em(R, 9)) & 8) l.decimais = 100;
        W = Aparado(Copia(R, P + 2, 6));
        fim = P + 21;
    } else if (ProtocoloBDetectado(P, R)) {
        if (Pos(std::string(1, ETX), R, std::max(P + 1, 1L)) > 0) l.protocolo = "Protocolo B";
        const long E = Fim(R, ETX, P);
        W = Aparado(Copia(R, P + 1, E - P - 1));
        fim = E;
        leiaute = false;
    } else if (ProtocoloP03Detectado(P, R)) {
        l.protocolo = "Protocolo P03";
        const long F = Pos(std::string(1, STX), R);
        long C = Pos(std::string(1, CR), R, std::max(F, 1L));
        if (C == 0) C = static_cast<long>(R.size());
        const std::string frame = Copia(R, F, C - std::max(F, 1L) + 1);
        if (static_cast<unsigned char>(Em(frame, 2)) & 8) l.decimais = 100;
        W = Copia(frame, 5, 6);
        fim = C;
    } else {
        if (Pos(std::string(1, CR), R, std::max(P + 1, 1L)) > 0) l.protocolo = "Protocolo C";
        const long E = Fim(R, CR, P);
        W = Aparado(Copia(R, P + 1, E - P - 1));
        unidade = W.size() > 2 && W.compare(W.size() - 2, 2, "kg") == 0;
        W = Trocar(W, "kg", "");
        fim = E;
        leiaute = false;
    }
    W = CorrigirRespostaPeso(W);
    if (W.empty()) return l;
    const bool inteiro = SoControlesApos(R, fim);
    double v = 0;
    if (ConverterPadrao(W, l.decimais, v)) {
        l.peso = v;
        // B and C: six characters wide, a sign in front aside ("000500",
        // "00.500", "-00.500"), or with its unit ("2,350kg"); a key text of
        // another width ("12345", a bar code) is no weight of this scale.
        const std::string_view numero =
            W.front() == '-' ? std::string_view(W).substr(1) : std::string_view(W);
        l.quadro = inteiro && (leiaute || unidade || (numero.size() == 6 && Numero(numero)));
        return l;
    }
    l.peso = CodigoLetra(W, 0, true);
    // A status fills the field ("IIIII", "+SSS,SSS"); a lone letter is a key.
    l.quadro = inteiro && Status(W);
    return l;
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

// Each layout as the scale sends it: B and C a weight field between STX and
// ETX or CR (six characters wide, a sign aside, or with its unit, or a
// status), Eth its 59 characters after STX, A and P03 their fixed widths
// with status bytes of any value, P03 without its STX fifteen characters.
std::vector<std::string> TRUDuBALToledo::Moldes() const {
    const std::string status = R"([INS+\-., ]{5,9})";
    return {
        Moldado(R"(\x02( *[+\-]?[0-9.,]{6} *|)" + status + R"()\x03)"),
        Moldado(R"(\x02( *[+\-]?[0-9.,]{6} *| *[+\-]?[0-9.,]{4,7}kg *|)" + status + R"()\r)"),
        Moldado(R"(\x0202[\x20-\x7e]{57}\x03)"),
        Moldado(R"(\x02[^\x03][0-9 ]{6}[^\x03][0-9 ]{12}\r)"),
        Moldado(R"(\x02.[\x20-\x7e]{14}\r)"),
        Moldado(R"([\x20-\x7e]{4}[0-9 .,+\-]{6}[\x20-\x7e]{5})"),
    };
}

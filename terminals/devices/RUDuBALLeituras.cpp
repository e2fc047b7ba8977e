// Scale model drivers with their own read loops or status replies.
#include <algorithm>
#include <vector>

#include "platform/Threads.h"
#include "terminals/devices/RUDuBALModelos.h"
#include "terminals/devices/detail/Peso.h"

using namespace devices_detail;

namespace {
constexpr char STX = 2, ETX = 3, CR = 13, SOH = 1;
const std::string kSTX(1, STX), kETX(1, ETX), kCR(1, CR);

char Em(const std::string& s, long p) {
    return p >= 1 && static_cast<size_t>(p) <= s.size() ? s[static_cast<size_t>(p - 1)] : '\0';
}
long Tam(const std::string& s) {
    return static_cast<long>(s.size());
}
char Minuscula(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
// Last occurrence, without regard to case.
long RightPos(const std::string& Sub, const std::string& S) {
    return PosUltimo(Maiusculas(Sub), Maiusculas(S));
}
} // namespace

// ------------------------------------------------------------ readings that must agree

TRUDuBALLeiturasConcordantes::TRUDuBALLeiturasConcordantes(TRUDuBAL* AOwner, int aLeituras,
                                                           const char* aSeparador)
    : TRUDuBALClass(AOwner), fLeituras(aLeituras), fSeparador(aSeparador) {}

void TRUDuBALLeiturasConcordantes::LeSerial(int MillisecTimeOut) {
    fpUltimoPesoLido = 0;
    fpUltimaResposta.clear();
    std::vector<double> leituras;
    try {
        for (int i = 0; i < fLeituras; ++i) {
            fpUltimaResposta = fpDevice->LeString(MillisecTimeOut, 0, kCR);
            GravarLog(" - " + Hora() + " RX <- " + fpUltimaResposta);
            leituras.push_back(Interpretar(fpUltimaResposta));
        }
        const size_t n = leituras.size();
        fpUltimoPesoLido = n >= 3 && leituras[n - 1] == leituras[n - 2] && leituras[n - 2] == leituras[n - 3]
                               ? leituras[n - 1]
                               : -1;
    } catch (const std::exception&) {
        fpUltimoPesoLido = peso::kSemResposta;
    }
    LogarResultado(fSeparador, fpUltimaResposta);
}

TRUDuBALToledo2180::TRUDuBALToledo2180(TRUDuBAL* AOwner)
    : TRUDuBALLeiturasConcordantes(AOwner, 5, " - Resposta: ") {
    fpModeloStr = "Toledo 2180";
}

TRUDuBALToledoTi420::TRUDuBALToledoTi420(TRUDuBAL* AOwner)
    : TRUDuBALLeiturasConcordantes(AOwner, 5, " - Resposta: ") {
    fpModeloStr = "Toledo Ti420";
}

TRUDuBALLucasTec::TRUDuBALLucasTec(TRUDuBAL* AOwner)
    : TRUDuBALLeiturasConcordantes(AOwner, 4, " , Resposta: ") {
    fpModeloStr = "LucasTec";
}

namespace {
double Toledo2180(const std::string& R) {
    if (R.empty()) return 0;
    const long A = Pos("`", R);
    const std::string T = A == 0 ? std::string("I") : Copia(R, A + 1, 6);
    double v = 0;
    return LerDecimalPontoOuVirgula(T, v) ? v : 0;
}
} // namespace

double TRUDuBALToledo2180::InterpretarRepostaPeso(const std::string& R) {
    return Toledo2180(R);
}

double TRUDuBALToledoTi420::InterpretarRepostaPeso(const std::string& R) {
    return Toledo2180(R);
}

double TRUDuBALLucasTec::StrToPeso(const std::string& aChave, const std::string& aTexto) {
    const long P = Pos(Maiusculas(aChave), Maiusculas(aTexto));
    if (P == 0) return 0;
    const std::string U = Aparado(aTexto.substr(0, static_cast<size_t>(P - 1)));
    const auto blank = U.rfind(' ');
    if (blank == std::string::npos) return 0;
    double v = 0;
    return ConverterPadrao(U.substr(blank), 1000, v) ? v : 0;
}

double TRUDuBALLucasTec::InterpretarRepostaPeso(const std::string& R) {
    if (R.empty()) return 0;
    const auto stx = R.find(STX);
    std::string S = stx == std::string::npos ? R : R.substr(stx + 1);
    if (S.find("kg B ") == std::string::npos) S = "I";
    if (S.size() < 2) return 0;
    const double L = StrToPeso("kg L", S), T = StrToPeso("kg T", S), B = StrToPeso("kg B", S);
    if (B >= T) return L > 0 ? L : B;
    return -2;
}

// ------------------------------------------------------------ Toledo 2090

TRUDuBALToledo2090::TRUDuBALToledo2090(TRUDuBAL* AOwner) : TRUDuBALClass(AOwner) {
    fpModeloStr = "Toledo 2090";
}

void TRUDuBALToledo2090::SolicitarPeso() {
    EnviarRequisicao("\x05", true, false);
}

double TRUDuBALToledo2090::InterpretarRepostaPeso(const std::string& R) {
    if (R.empty()) return -9;
    std::vector<std::string> linhas;
    std::string cur;
    for (size_t i = 0; i < R.size(); ++i) {
        if (R[i] == '\r' || R[i] == '\n') {
            linhas.push_back(cur);
            cur.clear();
            if (R[i] == '\r' && i + 1 < R.size() && R[i + 1] == '\n') ++i;
        } else {
            cur += R[i];
        }
    }
    if (!cur.empty()) linhas.push_back(cur);
    if (linhas.size() < 2) return -9;
    const std::string& L = linhas[1];
    if (!((Em(L, 1) == STX || Em(L, 2) == STX) && (L.size() == 16 || L.size() == 17))) return -9;
    const double divisor = L.size() == 16 ? 1000 : 100;
    const std::string T = Copia(L, 5, 7);
    if (T.empty()) return -9;
    double v = 0;
    if (!ConverterPadrao(T, divisor, v)) return -9;
    switch (Minuscula(Em(L, 3))) {
    case 'r':
        // The scale's negative mark: the negative-weight code, whatever the
        // digits (a negated "1.000" would read as the unstable code).
        return v == 0 ? 0 : peso::kNegativo;
    case 's':
        return -10;
    default:
        return v;
    }
}

// ------------------------------------------------------------ Lider

TRUDuBALLider::TRUDuBALLider(TRUDuBAL* AOwner) : TRUDuBALClass(AOwner) {
    fpModeloStr = "Lider";
}

double TRUDuBALLider::LePeso(int MillisecTimeOut) {
    return AguardarRespostaPeso(MillisecTimeOut, false);
}

double TRUDuBALLider::InterpretarRepostaPeso(const std::string& R) {
    if (R.empty()) return 0;
    long A = RightPos("E" + kSTX, R);
    if (A == 0) A = RightPos("I" + kSTX, R);
    std::string S;
    if (A > 0) {
        S = R.substr(0, static_cast<size_t>(A + 1));
        const long F = RightPos(std::string(1, SOH), S);
        if (F > 0) S = S.substr(static_cast<size_t>(F - 1));
    } else {
        S = R;
    }
    if (!S.empty() && S[0] == SOH) S.erase(0, 1);
    if (!S.empty() && S.back() == STX) S.pop_back();
    for (char& c : S)
        if (c == ' ') c = '0';
    const char C = S.empty() ? ' ' : S.back();
    if (C == 'E' || C == 'I') S.pop_back();
    if (C == 'E') {
        double v = 0;
        return LerDecimalPontoOuVirgula(S, v) ? v : 0;
    }
    return C == 'I' ? -1 : 0;
}

// ------------------------------------------------------------ Libratek

TRUDuBALLibratek::TRUDuBALLibratek(TRUDuBAL* AOwner) : TRUDuBALClass(AOwner) {
    fpModeloStr = "Libratek";
    SetPosIni(7);
    SetPosFim(9);
    fPosicoesProprias = true;
}

double TRUDuBALLibratek::LePeso(int MillisecTimeOut) {
    fpUltimoPesoLido = 0;
    fpUltimaResposta.clear();
    const uint64_t deadline = platform::TickCount64() + static_cast<uint64_t>(std::max(MillisecTimeOut, 0));
    while (fpUltimoPesoLido <= 0 && platform::TickCount64() < deadline)
        LeSerial(static_cast<int>(deadline - platform::TickCount64()));
    return fpUltimoPesoLido;
}

void TRUDuBALLibratek::LeSerial(int MillisecTimeOut) {
    fpUltimoPesoLido = 0;
    fpUltimaResposta.clear();
    std::string T;
    try {
        const std::string R = fpDevice->LeString(MillisecTimeOut, 0, {});
        fpUltimaResposta = R;
        GravarLog("- " + Hora() + " RX <- " + R);
        T = Aparado(Copia(R, PosIni(), PosFim()));
        const std::string prefixo = R.substr(0, 2);
        if (prefixo == "ST") {
            double v = 0;
            fpUltimoPesoLido = LerDecimalPontoOuVirgula(T, v) ? PesoValido(v) : peso::kSemResposta;
        } else if (prefixo == "OL") {
            fpUltimoPesoLido = Em(R, 7) == '-' ? -2 : -10;
        } else if (prefixo == "US") {
            fpUltimoPesoLido = -1;
        }
    } catch (const std::exception&) {
        fpUltimoPesoLido = peso::kSemResposta;
    }
    LogarResultado(" , Resposta: ", T);
}

TRUDuBALLibratekWT3000IR::TRUDuBALLibratekWT3000IR(TRUDuBAL* AOwner) : TRUDuBALClass(AOwner) {
    fpModeloStr = "Libratek WT3000IR";
}

double TRUDuBALLibratekWT3000IR::InterpretarRepostaPeso(const std::string& R) {
    std::string T = Aparado(R.substr(0, 19));
    T = Aparado(Trocar(T, ".", "."));
    const std::string prefixo = R.substr(0, 2);
    double v = -9;
    if (prefixo == "ST") {
        // A weight field that is no number is a failed reading, like any
        // other reply this scale does not send.
        if (!LerDecimalPontoOuVirgula(Copia(T, 8, 8), v)) v = peso::kSemResposta;
    } else if (prefixo == "OL") {
        v = Em(R, 7) == '-' ? -2 : -10;
    } else if (prefixo == "US") {
        v = -1;
    }
    fpUltimoPesoLido = v;
    return v;
}

// ------------------------------------------------------------ Toledo 2090N and BCS21

TRUDuBALToledo2090N::TRUDuBALToledo2090N(TRUDuBAL* AOwner) : TRUDuBALClass(AOwner) {
    fpModeloStr = "Toledo 2090N";
}

double TRUDuBALToledo2090N::InterpretarRepostaPeso(const std::string& R) {
    const long A = Pos(kSTX, R);
    long E = Pos(kETX, R, std::max(A + 1, 1L));
    if (E == 0) E = Tam(R) + 1;
    fpUltimaResposta = Copia(R, A, E - std::max(A, 1L));
    const std::string W = Aparado(Copia(R, A + 4, 6));
    const std::string tara = Aparado(Copia(R, A + 10, 6));
    if (W.empty()) return 0;
    double v = 0, t = 0;
    if (!ConverterPadrao(W, 1000, v)) return 0;
    if (!LerDecimal(tara, SeparadorDecimal(), t)) return 0;
    const char c = Minuscula(Em(R, 3));
    if (t <= 0) {
        if (c == 'x') return -1;
        if (c == 'r') return -2;
        if (c == 's') return -10;
        return v;
    }
    if (c == 'y') return -1;
    if (c == 's') return 0;
    return v;
}

TRUDuBALToledoBCS21::TRUDuBALToledoBCS21(TRUDuBAL* AOwner) : TRUDuBALClass(AOwner) {
    fpModeloStr = "Toledo BCS21";
}

double TRUDuBALToledoBCS21::InterpretarRepostaPeso(const std::string& R) {
    if (R.empty()) return 0;
    const long P = PosUltimo(kSTX, R);
    long C = Pos(kCR, R, P + 1);
    if (C == 0) C = Tam(R) + 1;
    const std::string T = Aparado(Copia(R, P + 1, C - P - 1));
    const std::string p = Maiusculas(T.substr(0, 2));
    if (p == "S+") {
        double v = 0;
        return LerDecimalPontoOuVirgula(Copia(T, 3, 8), v) ? v : -9;
    }
    if (p == "S-") return -2;
    if (p == "D+" || p == "D-") return -1;
    return 0;
}

// ------------------------------------------------------------ scales that send on their own

TRUDuBALPrecision::TRUDuBALPrecision(TRUDuBAL* AOwner) : TRUDuBALClass(AOwner) {
    fpModeloStr = "Precision";
}
void TRUDuBALPrecision::SolicitarPeso() {}

TRUDuBALLenkeLK2500::TRUDuBALLenkeLK2500(TRUDuBAL* AOwner) : TRUDuBALClass(AOwner) {
    fpModeloStr = "Lenke LK2500";
}
void TRUDuBALLenkeLK2500::SolicitarPeso() {}

namespace {
// The frame from the first STX up to (not including) the next CR; A is the
// STX's position.
std::string Quadro(const std::string& R, long& A) {
    A = Pos(kSTX, R);
    long E = Pos(kCR, R, std::max(A, 1L));
    if (E == 0) E = Tam(R) + 1;
    return A == 0 ? R.substr(0, static_cast<size_t>(std::min(E, Tam(R)))) : Copia(R, A, E - A);
}

double PesoSemSubstituicao(const std::string& W, bool& ok) {
    double v = 0;
    const char sep = SeparadorDecimal();
    ok = true;
    if (W.find(sep) != std::string::npos) {
        if (LerDecimal(W, sep, v)) return Leitura(v);
    } else {
        int64_t n = 0;
        if (LerInteiro(W, n)) return Leitura(static_cast<double>(n) / 1000);
    }
    ok = false;
    return 0;
}
} // namespace

double TRUDuBALPrecision::InterpretarRepostaPeso(const std::string& R) {
    long A = 0;
    const std::string F = Quadro(R, A);
    std::string W = Aparado(Copia(F, A + 2, 6));
    const char f0 = Em(F, 1);
    if (std::string("HILMT").find(f0) != std::string::npos && f0 != '\0') W = "-" + W;
    if (Aparado(Copia(F, A + 2, 6)).empty()) return 0;
    bool ok = false;
    const double v = PesoSemSubstituicao(W, ok);
    if (!ok) return 0;
    switch (Minuscula(f0)) {
    case 'g':
    case 'f':
        return 0;
    case 'a':
    case '@':
        return -1;
    case 'h':
    case 't':
    case 'm':
    case 'l':
    case 'i':
        return -2;
    default:
        return v;
    }
}

double TRUDuBALLenkeLK2500::InterpretarRepostaPeso(const std::string& R) {
    long A = 0;
    const std::string F = Quadro(R, A);
    std::string W = Aparado(Copia(F, A, 8));
    if (W.empty()) return 0;
    if (F.find("MN") != std::string::npos) W = "-" + W;
    bool ok = false;
    const double v = PesoSemSubstituicao(W, ok);
    if (!ok) return 0;
    const std::string st = Maiusculas(Copia(F, 9, 2));
    if (st == "MP") return -1;
    if (st == "MN") return -2;
    return v;
}

// ------------------------------------------------------------ Weigh TRU-Test

TRUDuBALWeighTRUTest::TRUDuBALWeighTRUTest(TRUDuBAL* AOwner) : TRUDuBALClass(AOwner) {
    fpModeloStr = "Weigh TRU-Test";
}

void TRUDuBALWeighTRUTest::SolicitarPeso() {
    EnviarRequisicao("{RW}", false, true);
}

double TRUDuBALWeighTRUTest::LePeso(int MillisecTimeOut) {
    return AguardarRespostaPeso(MillisecTimeOut, true);
}

void TRUDuBALWeighTRUTest::LeSerial(int) {
    fpUltimoPesoLido = 0;
    fpUltimaResposta.clear();
    std::string S;
    try {
        const int n = fpDevice->BytesParaLer() & 0xFF;
        const std::string R = fpDevice->LeString(200, n, {});
        fpUltimaResposta = R;
        S = Trocar(Trocar(R, "[", ""), "]", "");
        GravarLog(" - " + Hora() + " RX <- " + R);
        if (S.empty())
            fpUltimoPesoLido = -9;
        else if (S[0] == 'U')
            fpUltimoPesoLido = -1;
        else
            fpUltimoPesoLido = Interpretar(S);
    } catch (const std::exception&) {
        LogarResultado(" , Resposta: ", S);
        fpUltimoPesoLido = peso::kSemResposta;
    }
}

double TRUDuBALWeighTRUTest::InterpretarRepostaPeso(const std::string& R) {
    if (R.empty()) return 0;
    // "." and "," both mark the decimals here; the program's regional
    // settings stay as they are.
    const std::string S = Trocar(Trocar(R, "[", ""), "]", "");
    double v = 0;
    return LerDecimalPontoOuVirgula(S, v) ? v : 0;
}

// ------------------------------------------------------------ frames of each model's own

namespace {
// Toledo 2180 and Ti420: the weight behind the grave accent.
bool CampoAposAcento(const std::string& R) {
    const long A = Pos("`", R);
    return A > 0 && CampoDePeso(Copia(R, A + 1, 6), kCampoMinimo, "");
}
// Libratek: a reply begins with its status ("ST", "OL", "US") and the
// fields behind it.
bool StatusLibratek(const std::string& R) {
    const std::string p = R.substr(0, 2);
    return R.size() >= 6 && (p == "ST" || p == "OL" || p == "US");
}
} // namespace

bool TRUDuBALToledo2180::QuadroProprio(const std::string& R) const {
    return CampoAposAcento(R);
}

bool TRUDuBALToledoTi420::QuadroProprio(const std::string& R) const {
    return CampoAposAcento(R);
}

bool TRUDuBALLucasTec::QuadroProprio(const std::string& R) const {
    return R.find("kg B ") != std::string::npos;
}

bool TRUDuBALToledo2090::QuadroProprio(const std::string& R) const {
    // Its second line: STX first or second, sixteen or seventeen long.
    const auto fim = R.find_first_of("\r\n");
    if (fim == std::string::npos) return false;
    size_t ini = fim + 1;
    if (R[fim] == '\r' && ini < R.size() && R[ini] == '\n') ++ini;
    const std::string L = R.substr(ini, R.find_first_of("\r\n", ini) - ini);
    return (Em(L, 1) == STX || Em(L, 2) == STX) && (L.size() == 16 || L.size() == 17) &&
           CampoDePeso(Copia(L, 5, 7), kCampoMinimo, "");
}

bool TRUDuBALLider::QuadroProprio(const std::string& R) const {
    long A = RightPos("E" + kSTX, R);
    if (A == 0) A = RightPos("I" + kSTX, R);
    std::string S = A > 0 ? R.substr(0, static_cast<size_t>(A + 1)) : R;
    const long F = A > 0 ? RightPos(std::string(1, SOH), S) : 0;
    if (F > 0) S = S.substr(static_cast<size_t>(F - 1));
    if (!S.empty() && S[0] == SOH) S.erase(0, 1);
    if (!S.empty() && S.back() == STX) S.pop_back();
    if (S.empty() || (S.back() != 'E' && S.back() != 'I')) return false;
    S.pop_back();
    return CampoDePeso(S, kCampoMinimo, "");
}

bool TRUDuBALLibratek::QuadroProprio(const std::string& R) const {
    return StatusLibratek(R);
}

bool TRUDuBALLibratekWT3000IR::QuadroProprio(const std::string& R) const {
    return StatusLibratek(R);
}

bool TRUDuBALToledo2090N::QuadroProprio(const std::string& R) const {
    const long A = Pos(kSTX, R);
    return Tam(R) >= A + 15 && CampoDePeso(Copia(R, A + 4, 6), kCampoMinimo, "") &&
           CampoDePeso(Copia(R, A + 10, 6), kCampoMinimo, "");
}

bool TRUDuBALToledoBCS21::QuadroProprio(const std::string& R) const {
    const long P = PosUltimo(kSTX, R);
    long C = Pos(kCR, R, P + 1);
    if (C == 0) C = Tam(R) + 1;
    const std::string T = Aparado(Copia(R, P + 1, C - P - 1));
    const std::string p = Maiusculas(T.substr(0, 2));
    return T.size() >= kCampoMinimo && (p == "S+" || p == "S-" || p == "D+" || p == "D-");
}

bool TRUDuBALPrecision::QuadroProprio(const std::string& R) const {
    long A = 0;
    const std::string F = Quadro(R, A);
    return CampoDePeso(Copia(F, A + 2, 6), kCampoMinimo, "");
}

bool TRUDuBALLenkeLK2500::QuadroProprio(const std::string& R) const {
    long A = 0;
    const std::string F = Quadro(R, A);
    return CampoDePeso(Copia(F, A, 8), kCampoMinimo, "");
}

// No keypad has the brackets around the weight.
bool TRUDuBALWeighTRUTest::QuadroProprio(const std::string& R) const {
    const auto a = R.find('['), f = R.rfind(']');
    return a != std::string::npos && f != std::string::npos && a < f &&
           CampoDePeso(Trocar(Trocar(R, "[", ""), "]", ""), 1, "");
}

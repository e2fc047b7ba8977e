// Scale model drivers with their own read loops or status replies.
#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/Threads.h"
#include "terminals/devices/RUDuBALModelos.h"
#include "terminals/devices/detail/Molde.h"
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
// Toledo 2180 and Ti420: the weight behind the grave accent.
TRUDuBALLeitura Toledo2180(const std::string& R) {
    if (R.empty()) return {};
    const long A = Pos("`", R);
    const std::string T = A == 0 ? std::string("I") : Copia(R, A + 1, 6);
    double v = 0;
    const bool lido = LerDecimalPontoOuVirgula(T, v);
    return {lido ? v : 0, lido && A > 0};
}
} // namespace

TRUDuBALLeitura TRUDuBALToledo2180::LerQuadro(const std::string& R) const {
    return Toledo2180(R);
}

TRUDuBALLeitura TRUDuBALToledoTi420::LerQuadro(const std::string& R) const {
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

// Its fields, each with its unit and letter: "kg B " is in every frame.
TRUDuBALLeitura TRUDuBALLucasTec::LerQuadro(const std::string& R) const {
    if (R.empty()) return {};
    const bool quadro = R.find("kg B ") != std::string::npos;
    const auto stx = R.find(STX);
    std::string S = stx == std::string::npos ? R : R.substr(stx + 1);
    if (S.find("kg B ") == std::string::npos) S = "I";
    if (S.size() < 2) return {};
    const double L = StrToPeso("kg L", S), T = StrToPeso("kg T", S), B = StrToPeso("kg B", S);
    if (B >= T) return {L > 0 ? L : B, quadro};
    return {-2, quadro};
}

// ------------------------------------------------------------ Toledo 2090

TRUDuBALToledo2090::TRUDuBALToledo2090(TRUDuBAL* AOwner) : TRUDuBALClass(AOwner) {
    fpModeloStr = "Toledo 2090";
}

void TRUDuBALToledo2090::SolicitarPeso() {
    EnviarRequisicao("\x05", true, false);
}

// Its second line: STX first or second, sixteen or seventeen long, the
// status letter at 3 and seven of the weight at 5.
TRUDuBALLeitura TRUDuBALToledo2090::LerQuadro(const std::string& R) const {
    if (R.empty()) return {-9, false};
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
    if (linhas.size() < 2) return {-9, false};
    const std::string& L = linhas[1];
    if (!((Em(L, 1) == STX || Em(L, 2) == STX) && (L.size() == 16 || L.size() == 17))) return {-9, false};
    const double divisor = L.size() == 16 ? 1000 : 100;
    const std::string T = Copia(L, 5, 7);
    if (T.empty()) return {-9, false};
    double v = 0;
    if (!ConverterPadrao(T, divisor, v)) return {-9, false};
    switch (Minuscula(Em(L, 3))) {
    case 'r':
        // The scale's negative mark: the negative-weight code, whatever the
        // digits (a negated "1.000" would read as the unstable code).
        return {v == 0 ? 0 : peso::kNegativo, true};
    case 's':
        return {-10, true};
    default:
        return {v, true};
    }
}

// ------------------------------------------------------------ Lider

TRUDuBALLider::TRUDuBALLider(TRUDuBAL* AOwner) : TRUDuBALClass(AOwner) {
    fpModeloStr = "Lider";
}

double TRUDuBALLider::LePeso(int MillisecTimeOut) {
    return AguardarRespostaPeso(MillisecTimeOut, false);
}

// The weight up to its status letter (E: stable, I: unstable), between SOH
// and STX. A whole number is grams, as every driver reads one ("001250" is
// 1.25 kg): the dialog takes every weight in kilograms, and a plate of
// 1.25 kg was stored as 1250 kg.
TRUDuBALLeitura TRUDuBALLider::LerQuadro(const std::string& R) const {
    if (R.empty()) return {};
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
    const bool forma = (C == 'E' || C == 'I') && Aparado(S).size() >= kCampoMinimo;
    if (C == 'E') {
        double v = 0;
        const bool lido = ConverterPadrao(S, 1000, v);
        return {lido ? v : 0, lido && forma};
    }
    return {C == 'I' ? -1.0 : 0.0, C == 'I' && forma && Numero(S)};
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
        fpUltimoPesoLido = LerQuadro(R).peso;
    } catch (const std::exception&) {
        fpUltimoPesoLido = peso::kSemResposta;
    }
    LogarResultado(" , Resposta: ", T);
}

// Its status first ("ST", "OL", "US"), the weight at its own positions
// (whole grams without a decimal mark, as every driver reads them: the
// terminal read "001500" as 1.5 kg and the serial read as 1500).
TRUDuBALLeitura TRUDuBALLibratek::LerQuadro(const std::string& R) const {
    const std::string prefixo = R.substr(0, 2);
    const bool forma = R.size() >= 6;
    if (prefixo == "ST") {
        double v = 0;
        const bool lido = ConverterPadrao(Aparado(Copia(R, PosIni(), PosFim())), 1000, v);
        return {lido ? PesoValido(v) : peso::kSemResposta, lido && forma};
    }
    if (prefixo == "OL") return {Em(R, 7) == '-' ? -2.0 : -10.0, forma};
    if (prefixo == "US") return {-1, forma};
    return {};
}

TRUDuBALLibratekWT3000IR::TRUDuBALLibratekWT3000IR(TRUDuBAL* AOwner) : TRUDuBALClass(AOwner) {
    fpModeloStr = "Libratek WT3000IR";
}

double TRUDuBALLibratekWT3000IR::InterpretarRepostaPeso(const std::string& R) {
    fpUltimoPesoLido = LerQuadro(R).peso;
    return fpUltimoPesoLido;
}

TRUDuBALLeitura TRUDuBALLibratekWT3000IR::LerQuadro(const std::string& R) const {
    const std::string T = Aparado(R.substr(0, 19));
    const std::string prefixo = R.substr(0, 2);
    const bool forma = R.size() >= 6;
    if (prefixo == "ST") {
        // A weight field that is no number is a failed reading, like any
        // other reply this scale does not send.
        double v = 0;
        if (!LerDecimalPontoOuVirgula(Copia(T, 8, 8), v)) return {peso::kSemResposta, false};
        return {v, forma};
    }
    if (prefixo == "OL") return {Em(R, 7) == '-' ? -2.0 : -10.0, forma};
    if (prefixo == "US") return {-1, forma};
    return {-9, false};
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
    return LerQuadro(R).peso;
}

// After STX: the status letter at 3, six of the weight at 4 and six of the
// tare at 10.
TRUDuBALLeitura TRUDuBALToledo2090N::LerQuadro(const std::string& R) const {
    const long A = Pos(kSTX, R);
    const std::string W = Aparado(Copia(R, A + 4, 6));
    const std::string tara = Aparado(Copia(R, A + 10, 6));
    if (W.empty()) return {};
    double v = 0, t = 0;
    if (!ConverterPadrao(W, 1000, v)) return {};
    if (!LerDecimalComMarca(tara, t)) return {};
    const bool forma = Tam(R) >= A + 15;
    // Counted from the STX like the fields: a terminal hands the frame over
    // without it.
    const char c = Minuscula(Em(R, A + 2));
    if (t <= 0) {
        if (c == 'x') return {-1, forma};
        if (c == 'r') return {-2, forma};
        if (c == 's') return {-10, forma};
        return {v, forma};
    }
    if (c == 'y') return {-1, forma};
    if (c == 's') return {0, forma};
    return {v, forma};
}

TRUDuBALToledoBCS21::TRUDuBALToledoBCS21(TRUDuBAL* AOwner) : TRUDuBALClass(AOwner) {
    fpModeloStr = "Toledo BCS21";
}

// After the last STX: the status ("S+", "S-", "D+", "D-") and the weight,
// up to the CR.
TRUDuBALLeitura TRUDuBALToledoBCS21::LerQuadro(const std::string& R) const {
    if (R.empty()) return {};
    const long P = PosUltimo(kSTX, R);
    long C = Pos(kCR, R, P + 1);
    if (C == 0) C = Tam(R) + 1;
    const std::string T = Aparado(Copia(R, P + 1, C - P - 1));
    const std::string p = Maiusculas(T.substr(0, 2));
    const bool forma = T.size() >= kCampoMinimo;
    if (p == "S+") {
        double v = 0;
        const bool lido = LerDecimalPontoOuVirgula(Copia(T, 3, 8), v);
        return {lido ? v : -9, lido && forma};
    }
    if (p == "S-") return {-2, forma};
    if (p == "D+" || p == "D-") return {-1, forma};
    return {};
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
    ok = true;
    if (W.find_first_of(".,") != std::string::npos) {
        if (LerDecimalPontoOuVirgula(W, v)) return v;
    } else {
        int64_t n = 0;
        if (LerInteiro(W, n)) return Leitura(static_cast<double>(n) / 1000);
    }
    ok = false;
    return 0;
}
} // namespace

// The status character, then six of the weight; eight bytes from the STX
// (or from the status, which then is a letter, never a digit).
TRUDuBALLeitura TRUDuBALPrecision::LerQuadro(const std::string& R) const {
    long A = 0;
    const std::string F = Quadro(R, A);
    std::string W = Aparado(Copia(F, A + 2, 6));
    const char f0 = Em(F, 1);
    if (std::string("HILMT").find(f0) != std::string::npos && f0 != '\0') W = "-" + W;
    if (Aparado(Copia(F, A + 2, 6)).empty()) return {};
    bool ok = false;
    const double v = PesoSemSubstituicao(W, ok);
    if (!ok) return {};
    const bool forma = F.size() == 8 && (A > 0 || std::isalpha(static_cast<unsigned char>(f0)) || f0 == '@');
    switch (Minuscula(f0)) {
    case 'g':
    case 'f':
        return {0, forma};
    case 'a':
    case '@':
        return {-1, forma};
    case 'h':
    case 't':
    case 'm':
    case 'l':
    case 'i':
        return {-2, forma};
    default:
        return {v, forma};
    }
}

// Seven of the weight and two of the status ("MP", "MN" or blanks) after
// the STX.
TRUDuBALLeitura TRUDuBALLenkeLK2500::LerQuadro(const std::string& R) const {
    long A = 0;
    const std::string F = Quadro(R, A);
    // Counted from the STX (F begins with it): a terminal hands the frame
    // over without it.
    const long stx = A > 0 ? 1 : 0;
    std::string W = Aparado(Copia(F, stx + 1, 7));
    if (W.empty()) return {};
    const std::string corpo = F.substr(static_cast<size_t>(stx));
    const std::string st = Maiusculas(Copia(F, stx + 8, 2));
    const std::string cauda = Aparado(corpo.size() > 7 ? corpo.substr(7) : std::string());
    const bool forma = corpo.size() >= 7 && corpo.size() <= 9 && SoDigitos(Aparado(corpo.substr(0, 7))) &&
                       (cauda.empty() || cauda == "MP" || cauda == "MN");
    if (F.find("MN") != std::string::npos) W = "-" + W;
    bool ok = false;
    const double v = PesoSemSubstituicao(W, ok);
    if (!ok) return {};
    if (st == "MP") return {-1, forma};
    if (st == "MN") return {-2, forma};
    return {v, forma};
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

// The weight between brackets: no keypad has them.
TRUDuBALLeitura TRUDuBALWeighTRUTest::LerQuadro(const std::string& R) const {
    if (R.empty()) return {};
    // "." and "," both mark the decimals here; the program's regional
    // settings stay as they are.
    const std::string S = Trocar(Trocar(R, "[", ""), "]", "");
    double v = 0;
    const bool lido = LerDecimalPontoOuVirgula(S, v);
    const auto a = R.find('['), f = R.rfind(']');
    return {lido ? v : 0, lido && a != std::string::npos && f != std::string::npos && a < f};
}

// ------------------------------------------------------------ the shapes of their frames

std::vector<std::string> TRUDuBALToledo2180::Moldes() const {
    return {Moldado(R"(`[ 0-9.,+\-]{0,6}[\x20-\x7e]{0,20})")};
}

std::vector<std::string> TRUDuBALToledoTi420::Moldes() const {
    return {Moldado(R"(`[ 0-9.,+\-]{0,6}[\x20-\x7e]{0,20})")};
}

std::vector<std::string> TRUDuBALLucasTec::Moldes() const {
    return {Moldado(R"(\x02[\x20-\x7e]{0,60}kg B [\x20-\x7e]{0,10})")};
}

// A first line, then the second with its STX first or second.
std::vector<std::string> TRUDuBALToledo2090::Moldes() const {
    return {Moldado(R"([\x20-\x7e]{0,40}(\r\n?|\n)[\x20-\x7e]?\x02[\x20-\x7e]{14,15})")};
}

std::vector<std::string> TRUDuBALLider::Moldes() const {
    return {Moldado(R"(\x01[ 0-9.,+\-]{0,10}[EI]\x02)")};
}

std::vector<std::string> TRUDuBALLibratek::Moldes() const {
    return {Moldado(R"((ST|OL|US)[\x20-\x7e]{0,24}\x03?)")};
}

std::vector<std::string> TRUDuBALLibratekWT3000IR::Moldes() const {
    return {Moldado(R"((ST|OL|US)[\x20-\x7e]{0,24}\x03?)")};
}

std::vector<std::string> TRUDuBALToledo2090N::Moldes() const {
    return {Moldado(R"(\x02[\x20-\x7e]{3}[ 0-9.,+\-]{12}\x03?)")};
}

std::vector<std::string> TRUDuBALToledoBCS21::Moldes() const {
    return {Moldado(R"(\x02[SDsd][+\-][ 0-9.,]{0,10}\r?)")};
}

std::vector<std::string> TRUDuBALPrecision::Moldes() const {
    return {Moldado(R"(\x02[\x20-\x7e][ 0-9.,+\-]{6}\r)"), Moldado(R"([A-Za-z@][\x20-\x7e][ 0-9.,+\-]{6})")};
}

std::vector<std::string> TRUDuBALLenkeLK2500::Moldes() const {
    return {Moldado(R"(\x02[+\-]?[ 0-9]{7}(M[PN]| {1,2})?\r)")};
}

std::vector<std::string> TRUDuBALWeighTRUTest::Moldes() const {
    return {Moldado(R"(\[[ 0-9.,+\-]{0,10}\])")};
}

// Scale model drivers that cut the weight out of one reply, and the table
// of model classes.
#include "terminals/devices/RUDuBALModelos.h"

#include <algorithm>

#include "framework/NumberFormat.h"
#include "platform/Threads.h"
#include "terminals/devices/detail/Peso.h"

using namespace devices_detail;

namespace {
constexpr char STX = 2, ETX = 3, CR = 13, LF = 10, TAB = 9;
const std::string kSTX(1, STX), kETX(1, ETX), kCR(1, CR);

char Em(const std::string& s, long p) {
    return p >= 1 && static_cast<size_t>(p) <= s.size() ? s[static_cast<size_t>(p - 1)] : '\0';
}
long Tam(const std::string& s) {
    return static_cast<long>(s.size());
}
} // namespace

std::unique_ptr<TRUDuBALClass> NovoDriverBAL(TRUDuBALModelo aModelo, TRUDuBAL* AOwner) {
    switch (aModelo) {
    case balFilizola:
        return std::make_unique<TRUDuBALFilizola>(AOwner);
    case balToledo:
        return std::make_unique<TRUDuBALToledo>(AOwner);
    case balToledo2090:
        return std::make_unique<TRUDuBALToledo2090>(AOwner);
    case balToledo2180:
        return std::make_unique<TRUDuBALToledo2180>(AOwner);
    case balUrano:
        return std::make_unique<TRUDuBALUrano>(AOwner);
    case balLucasTec:
        return std::make_unique<TRUDuBALLucasTec>(AOwner);
    case balMagna:
        return std::make_unique<TRUDuBALMagna>(AOwner);
    case balDigitron:
        return std::make_unique<TRUDuBALDigitron>(AOwner);
    case balMagellan:
        return std::make_unique<TRUDuBALMagellan>(AOwner);
    case balUranoPOP:
        return std::make_unique<TRUDuBALUranoPOP>(AOwner);
    case balLider:
        return std::make_unique<TRUDuBALLider>(AOwner);
    case balRinnert:
        return std::make_unique<TRUDuBALRinnert>(AOwner);
    case balMuller:
        return std::make_unique<TRUDuBALMuller>(AOwner);
    case balSaturno:
        return std::make_unique<TRUDuBALSaturno>(AOwner);
    case balAFTS:
        return std::make_unique<TRUDuBALAFTS>(AOwner);
    case balLibratek:
        return std::make_unique<TRUDuBALLibratek>(AOwner);
    case balMicheletti:
        return std::make_unique<TRUDuBALMicheletti>(AOwner);
    case balAlfa:
        return std::make_unique<TRUDuBALAlfa>(AOwner);
    case balToledo9091_8530_8540:
        return std::make_unique<TRUDuBALToledo9091_8530_8540>(AOwner);
    case balWeightechWT1000:
        return std::make_unique<TRUDuBALWeightechWT1000>(AOwner);
    case balMarelCG62XL:
        return std::make_unique<TRUDuBALMarelCG62XL>(AOwner);
    case balWeightechWT3000_ABS:
        return std::make_unique<TRUDuBALWeightechWT3000_ABS>(AOwner);
    case balToledo2090N:
        return std::make_unique<TRUDuBALToledo2090N>(AOwner);
    case balToledoBCS21:
        return std::make_unique<TRUDuBALToledoBCS21>(AOwner);
    case balPrecision:
        return std::make_unique<TRUDuBALPrecision>(AOwner);
    case balDigitron_UL:
        return std::make_unique<TRUDuBALDigitron_UL>(AOwner);
    case balLibratekWT3000IR:
        return std::make_unique<TRUDuBALLibratekWT3000IR>(AOwner);
    case balToledoTi420:
        return std::make_unique<TRUDuBALToledoTi420>(AOwner);
    case balWeightechWT27R_ETH:
        return std::make_unique<TRUDubalWeightechWT27R_ETH>(AOwner);
    case balCapital:
        return std::make_unique<TRUDuBALCapital>(AOwner);
    case balMarte:
        return std::make_unique<TRUDuBALMarte>(AOwner);
    case balLenkeLK2500:
        return std::make_unique<TRUDuBALLenkeLK2500>(AOwner);
    case balWeighTRUTest:
        return std::make_unique<TRUDuBALWeighTRUTest>(AOwner);
    case balUranoUDC:
        return std::make_unique<TRUDuBALUranoUDC>(AOwner);
    case balSiciliano:
        return std::make_unique<TRUDuBALSiciliano>(AOwner);
    default:
        return std::make_unique<TRUDuBALClass>(AOwner);
    }
}

#define MT_MODELO(Classe, Texto)                                                                             \
    Classe::Classe(TRUDuBAL* AOwner) : TRUDuBALClass(AOwner) {                                               \
        fpModeloStr = Texto;                                                                                 \
    }

MT_MODELO(TRUDuBALFilizola, "Filizola")
MT_MODELO(TRUDuBALUrano, "Urano")
MT_MODELO(TRUDuBALMagna, "Magna")
MT_MODELO(TRUDuBALDigitron, "Digitron")
MT_MODELO(TRUDuBALMagellan, "Magellan")
MT_MODELO(TRUDuBALUranoPOP, "Urano")
MT_MODELO(TRUDuBALRinnert, "Rinnert")
MT_MODELO(TRUDuBALMuller, "Muller")
MT_MODELO(TRUDuBALSaturno, "Saturno")
MT_MODELO(TRUDuBALAFTS, "AFTS")
MT_MODELO(TRUDuBALMicheletti, "Micheletti")
MT_MODELO(TRUDuBALAlfa, "Alfa")
MT_MODELO(TRUDuBALToledo9091_8530_8540, "Toledo 9091 8530 8540")
MT_MODELO(TRUDuBALWeightechWT1000, "Weightech WT1000")
MT_MODELO(TRUDuBALMarelCG62XL, "Marel")
MT_MODELO(TRUDuBALWeightechWT3000_ABS, "Weightech WT3000_ABS")
MT_MODELO(TRUDuBALDigitron_UL, "Digitron_UL")
MT_MODELO(TRUDubalWeightechWT27R_ETH, "WeightechWT27R_ETH")
MT_MODELO(TRUDuBALCapital, "Capital")
MT_MODELO(TRUDuBALMarte, "Marte")
MT_MODELO(TRUDuBALSiciliano, "Siciliano")
#undef MT_MODELO

TRUDuBALUranoUDC::TRUDuBALUranoUDC(TRUDuBAL* AOwner) : TRUDuBALUrano(AOwner) {
    fpModeloStr = "UranoUDC";
}

// ---- requests and synchronous reads

void TRUDuBALUranoUDC::SolicitarPeso() {
    EnviarRequisicao("\x04");
}
void TRUDuBALMagna::SolicitarPeso() {
    EnviarRequisicao("P");
}
void TRUDuBALMagellan::SolicitarPeso() {
    EnviarRequisicao("W");
}
void TRUDuBALMarte::SolicitarPeso() {
    TRUDuBALClass::SolicitarPeso();
    EnviarRequisicao("D05", false, true);
}

double TRUDuBALFilizola::LePeso(int t) {
    return AguardarRespostaPeso(t, true);
}
double TRUDuBALUrano::LePeso(int t) {
    return AguardarRespostaPeso(t, true);
}
double TRUDuBALRinnert::LePeso(int t) {
    return AguardarRespostaPeso(t, true);
}
double TRUDuBALMuller::LePeso(int t) {
    return AguardarRespostaPeso(t, true);
}
double TRUDuBALWeightechWT1000::LePeso(int t) {
    return AguardarRespostaPeso(t, true);
}
double TRUDuBALMarelCG62XL::LePeso(int t) {
    return AguardarRespostaPeso(t, true);
}
double TRUDuBALWeightechWT3000_ABS::LePeso(int t) {
    return AguardarRespostaPeso(t, true);
}
double TRUDuBALUranoPOP::LePeso(int t) {
    fpUltimoPesoLido = -1;
    SolicitarPeso();
    platform::Sleep(600);
    LeSerial(t);
    return fpUltimoPesoLido;
}

// ---- interpretations

namespace {
// Up to 10 characters: standard conversion; longer: its first 6 read as a
// decimal number and divided by 1000.
double CurtoOuLongo(const std::string& T, double fallbackN) {
    double v = 0;
    if (T.size() < 11) {
        if (ConverterPadrao(T, 1000, v)) return v;
    } else if (LerDecimalPontoOuVirgula(T.substr(0, 6), v)) {
        return v / 1000;
    }
    return CodigoLetra(T, 0) == -2 ? -2 : fallbackN;
}
} // namespace

double TRUDuBALFilizola::InterpretarRepostaPeso(const std::string& R) {
    const long A = Pos(kSTX, R);
    long B = Pos(kETX, R, std::max(A, 1L));
    if (B == 0) B = Pos(kCR, R, std::max(A, 1L));
    if (B == 0) B = Tam(R) + 1;
    const std::string T = Aparado(Copia(R, A + 1, B - 1 - A));
    if (T.empty()) return 0;
    double v = 0;
    if (T.size() < 11) {
        if (ConverterPadrao(T, 1000, v)) return v;
    } else if (LerDecimalPontoOuVirgula(T.substr(0, 6), v)) {
        return v / 1000;
    }
    return CodigoLetra(T, 0);
}

double TRUDuBALUrano::InterpretarRepostaPeso(const std::string& R) {
    long A = Pos(":", R);
    if (A == 0) A = Pos("N0", R);
    const long pesoPos = Pos("PESO", R);
    std::string T;
    if (Em(R, pesoPos == 0 ? 1 : pesoPos - 2) == ' ')
        T = "I";
    else if (Em(R, A + 1) == '-')
        T = "N";
    else
        T = R;
    if (T.size() > 1) {
        const long G = Pos("g", T);
        T = G == 0 ? std::string() : Copia(T, A + 2, G - A - 3);
    }
    if (T.empty()) return 0;
    double v = 0;
    if (ConverterPadrao(T, 1000, v)) return v;
    const double c = CodigoLetra(T, 0);
    return c == -10 ? 0 : c;
}

double TRUDuBALUranoPOP::InterpretarRepostaPeso(const std::string& R) {
    std::string T;
    const long F = Pos("PESO L:", R);
    if (F >= 1) {
        T = Copia(R, F, 16);
        const long A = Pos(":", T);
        if (T.size() > 1) {
            const long G = Pos("g", T);
            T = Copia(T, A + 2, G - A - 3);
        }
    } else if (Pos("TARA:", R) == 0) {
        const long K = Pos("kg", R);
        if (K >= 1) T = Copia(R, K - 7, 6);
    }
    if (T.empty()) return 0;
    double v = 0;
    if (ConverterPadrao(T, 1000, v)) return v;
    const double c = CodigoLetra(T, 0);
    return c == -10 ? 0 : c;
}

double TRUDuBALMagna::InterpretarRepostaPeso(const std::string& R) {
    const long tab = PosUltimo(std::string(1, TAB), R);
    std::string T = Copia(R, tab, PosUltimo(kCR, R) - 1);
    const long F = Pos(" ", T);
    long K = Pos("k", T);
    if (K == 0) K = Tam(T);
    T = Copia(T, F, K - F);
    if (T.empty()) return 0;
    return CurtoOuLongo(T, 0);
}

double TRUDuBALDigitron::InterpretarRepostaPeso(const std::string& R) {
    if (R.empty()) return -9;
    std::string T = R.substr(0, 10);
    if (!T.empty() && T[0] == STX) T.erase(0, 1);
    const auto e = T.find(ETX);
    if (e != std::string::npos) T.resize(e);
    if (T.empty()) return -9;
    return PesoPadrao(T, 100, -9);
}

double TRUDuBALMagellan::InterpretarRepostaPeso(const std::string& R) {
    std::string T;
    // The divisor of a long reply is that reply's own status bit.
    double divisor = 1000;
    if (R.size() < 21) {
        const long A = Pos(kSTX, R);
        const char fim = R.find(ETX) != std::string::npos ? ETX : CR;
        long E = Pos(std::string(1, fim), R);
        if (E == 0) E = Tam(R) + 1;
        T = Aparado(Copia(R, A + 1, E - A - 1));
    } else {
        if (static_cast<unsigned char>(Em(R, 9)) & 8) divisor = 100;
        T = Aparado(Copia(R, 3, 6));
    }
    if (T.empty()) return 0;
    const char sep = SeparadorDecimal();
    std::string t = T;
    for (char& c : t)
        if (c == '.') c = sep;
    double v = 0;
    if (t.find(sep) != std::string::npos) {
        if (LerDecimal(t, sep, v)) return Leitura(v);
    } else {
        int64_t n = 0;
        if (LerInteiro(t, n)) return Leitura(static_cast<double>(n) / divisor);
    }
    return CodigoLetra(T, 0);
}

double TRUDuBALRinnert::InterpretarRepostaPeso(const std::string& R) {
    std::string T = R;
    const auto plus = T.find('+');
    if (plus != std::string::npos) T = T.substr(plus + 1, 7);
    if (!T.empty() && T.back() == ETX) T.pop_back();
    if (T.empty()) return 0;
    return PesoDecimal(T);
}

double TRUDuBALMuller::InterpretarRepostaPeso(const std::string& R) {
    std::string T = R;
    const auto plus = T.find('+');
    if (plus != std::string::npos) T = T.substr(plus + 1, 7);
    if (!T.empty() && T.back() == ETX) {
        T.pop_back();
    } else {
        // Digits and the decimal mark: dropping the mark would read 1.250
        // as 1250.
        std::string d;
        for (char c : T)
            if ((c >= '0' && c <= '9') || c == '.' || c == ',') d += c;
        T = d;
    }
    if (T.empty()) return 0;
    return PesoDecimal(T);
}

std::string TRUDuBALSaturno::SanitizarRespostaPeso(const std::string& aResposta) {
    std::string t = Aparado(aResposta);
    for (char& c : t) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0xB0 && b <= 0xB9) c = static_cast<char>('0' + (b - 0xB0));
    }
    t = Trocar(t, "\r", "");
    t = Trocar(t, "\n", "");
    t = Trocar(t, "[CR]", "");
    return Trocar(t, "[LF]", "");
}

double TRUDuBALSaturno::InterpretarRepostaPeso(const std::string& R) {
    std::string T = SanitizarRespostaPeso(R);
    if (Aparado(T).empty()) return 0;
    T = Maiusculas(T);
    const auto E = T.find('E'), O = T.find('O');
    if (E == std::string::npos && O == std::string::npos)
        T = T.substr(0, 9);
    else
        T = T.substr(0, E != std::string::npos ? E : O);
    if (T.empty()) return 0;
    double v = 0;
    if (LerDecimal(T, SeparadorDecimal(), v)) return Leitura(v);
    return CodigoLetra(T, 0);
}

double TRUDuBALAFTS::InterpretarRepostaPeso(const std::string& R) {
    if (R.empty()) return 0;
    std::string T = Aparado(Copia(R.substr(0, 10), 2, 7));
    std::reverse(T.begin(), T.end());
    return PesoDecimal(T);
}

double TRUDuBALMicheletti::InterpretarRepostaPeso(const std::string& R) {
    if (R.empty()) return 0;
    double v = 0;
    return LerDecimalPontoOuVirgula(Aparado(Copia(R, 4, 7)), v) ? v : 0;
}

double TRUDuBALAlfa::InterpretarRepostaPeso(const std::string& R) {
    if (R.empty()) return 0;
    const std::string T = Copia(R, 5, 6);
    if (T.empty()) return 0;
    double v = 0;
    if (T.find_first_of(".,") != std::string::npos) {
        if (LerDecimalPontoOuVirgula(T, v)) return v;
    } else {
        std::string d;
        for (char c : T)
            if (c >= '0' && c <= '9') d += c;
        int64_t n = 0;
        if (LerInteiro(d, n)) return static_cast<double>(n) / 100;
    }
    return CodigoLetra(R, 0);
}

double TRUDuBALToledo9091_8530_8540::InterpretarRepostaPeso(const std::string& R) {
    if (R.empty() || R.find(STX) == std::string::npos) return -9;
    const std::string T = Em(R, 4) == ' ' ? Copia(R, 5, 6) : Copia(R, 4, 6);
    int64_t n = 0;
    // The scale sends grams: the weight is kilograms like every other
    // driver's.
    return LerInteiro(T, n) ? Leitura(static_cast<double>(n) / 1000) : 0;
}

namespace {
double Weightech(const std::string& R, size_t tam, long ini, long cont) {
    std::string T = R;
    const auto lf = R.find(LF);
    if (lf != std::string::npos) T = R.substr(lf + 1, tam);
    if (T.size() != tam) return 0;
    if (T[0] == '1') return -1;
    double v = 0;
    return LerDecimalPontoOuVirgula(Copia(T, ini, cont), v) ? v : 0;
}
} // namespace

double TRUDuBALWeightechWT1000::InterpretarRepostaPeso(const std::string& R) {
    return Weightech(R, 25, 19, 7);
}

double TRUDuBALWeightechWT3000_ABS::InterpretarRepostaPeso(const std::string& R) {
    return Weightech(R, 16, 8, 7);
}

double TRUDuBALMarelCG62XL::InterpretarRepostaPeso(const std::string& R) {
    const long P = PosUltimo(kSTX, R);
    fpUltimaResposta = Copia(R, P, Tam(R));
    const std::string T = Aparado(Copia(R, P + 14, 9));
    if (R.empty()) return -9;
    double v = 0;
    if (T.find_first_of(".,") != std::string::npos) {
        if (LerDecimalPontoOuVirgula(T, v)) return v;
    } else {
        int64_t n = 0;
        if (LerInteiro(T, n)) return Leitura(static_cast<double>(n));
    }
    return CodigoLetra(T, -9);
}

double TRUDuBALDigitron_UL::InterpretarRepostaPeso(const std::string& R) {
    if (R.empty()) return -9;
    std::string T = R.substr(0, 8);
    for (char c : {'D', 'E', 'F', '@'})
        if (!T.empty() && T[0] == c) T.erase(0, 1);
    if (T.empty()) return -9;
    return PesoPadrao(T, 100, -9);
}

double TRUDubalWeightechWT27R_ETH::InterpretarRepostaPeso(const std::string& R) {
    if (R.empty()) return 0;
    const std::string Q = Aparado(R);
    if (!Q.empty() && Q[0] == 'I') return -1;
    const std::string Q9 = Q.size() < 9 ? std::string(9 - Q.size(), ' ') + Q : Q;
    if (Q9[8] == '-') return -2;
    const std::string T = Aparado(Copia(Q, 10, 6));
    if (T.size() != 6) return 0;
    if (Maiusculas(T) == "999999") return -10;
    double divisor = 1;
    if (T.find_first_of(".,") == std::string::npos && Minusculas(Aparado(Copia(Q, 4, 2))) != "kg")
        divisor = 1000;
    double v = 0;
    return LerDecimalPontoOuVirgula(T, v) ? v / divisor : 0;
}

double TRUDuBALCapital::InterpretarRepostaPeso(const std::string& R) {
    const long A = PosUltimo("E", R);
    const long C = Pos(kCR, R, A + 1);
    const std::string T = Aparado(C > 0 ? Copia(R, A + 1, C - A - 2) : Copia(R, A + 1, Tam(R)));
    if (T.empty()) return 0;
    double v = 0;
    return LerDecimalPontoOuVirgula(T, v) ? v : 0;
}

void TRUDuBALSiciliano::LeSerial(int MillisecTimeOut) {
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

double TRUDuBALSiciliano::InterpretarRepostaPeso(const std::string& R) {
    if (R.empty()) return 0;
    const long F = Pos(kSTX, R);
    const long E = Pos(kETX, R, std::max(F + 1, 1L));
    const bool ip09 = (Em(R, 1) == STX && Em(R, 15) == ETX) || (E > 0 ? E - F == 14 : Tam(R) + 1 - F == 14);
    const std::string frame = E > 0 ? Copia(R, F, E - std::max(F, 1L) + 1) : Copia(R, F, Tam(R));
    std::string T;
    if (ip09) {
        fpProtocolo = "Protocolo IP09";
        T = Em(frame, 5) == '-' ? "N" : Copia(frame, 6, 6);
    } else {
        fpProtocolo = "Protocolo IP10";
        if (frame.size() > 1) {
            const char sep = SeparadorDecimal();
            double tara = 0, bruto = 0;
            // Tare or gross that is no number: the reply cannot be read,
            // which is a failed reading, not an error of the caller.
            if (!LerDecimal(Copia(frame, 16, 6), sep, tara) || !LerDecimal(Copia(frame, 5, 6), sep, bruto))
                return peso::kSemResposta;
            if (bruto < tara || Em(frame, 4) == '-')
                T = "N";
            else
                T = FloatToStr(bruto - tara); // gross equal to tare: nothing on the plate
        }
    }
    return PesoDecimal(T);
}

// ---- frames of each model's own

bool TRUDuBALFilizola::QuadroProprio(const std::string& R) const {
    const long A = Pos(kSTX, R);
    long B = Pos(kETX, R, std::max(A, 1L));
    if (B == 0) B = Pos(kCR, R, std::max(A, 1L));
    if (B == 0) B = Tam(R) + 1;
    return CampoDePeso(Copia(R, A + 1, B - 1 - A), kCampoMinimo);
}

// The texts around the weight are the frame's own: no key holds them.
bool TRUDuBALUrano::QuadroProprio(const std::string& R) const {
    return Pos("PESO", R) > 0 && (Pos(":", R) > 0 || Pos("N0", R) > 0);
}

bool TRUDuBALUranoPOP::QuadroProprio(const std::string& R) const {
    return Pos("PESO L:", R) > 0 || Pos("TARA:", R) > 0 || Pos("kg", R) > 0;
}

bool TRUDuBALMagna::QuadroProprio(const std::string& R) const {
    const long tab = PosUltimo(std::string(1, TAB), R);
    const long cr = PosUltimo(kCR, R);
    if (tab == 0 || cr == 0) return false;
    std::string T = Copia(R, tab, cr - 1);
    const long F = Pos(" ", T);
    long K = Pos("k", T);
    if (K == 0) K = Tam(T);
    return CampoDePeso(Copia(T, F, K - F), kCampoMinimo, "N");
}

bool TRUDuBALDigitron::QuadroProprio(const std::string& R) const {
    std::string T = R.substr(0, 10);
    if (!T.empty() && T[0] == STX) T.erase(0, 1);
    const auto e = T.find(ETX);
    if (e != std::string::npos) T.resize(e);
    return CampoDePeso(T, kCampoMinimo);
}

bool TRUDuBALDigitron_UL::QuadroProprio(const std::string& R) const {
    std::string T = R.substr(0, 8);
    for (char c : {'D', 'E', 'F', '@'})
        if (!T.empty() && T[0] == c) T.erase(0, 1);
    return CampoDePeso(T, kCampoMinimo);
}

bool TRUDuBALMagellan::QuadroProprio(const std::string& R) const {
    if (R.size() >= 21) return CampoDePeso(Copia(R, 3, 6), 1);
    const long A = Pos(kSTX, R);
    long E = Pos(std::string(1, R.find(ETX) != std::string::npos ? ETX : CR), R);
    if (E == 0) E = Tam(R) + 1;
    return CampoDePeso(Copia(R, A + 1, E - A - 1), kCampoMinimo);
}

namespace {
// Rinnert and Muller: the seven characters after the sign, or the reply.
bool CampoAposSinal(const std::string& R) {
    std::string T = R;
    const auto plus = T.find('+');
    if (plus != std::string::npos) T = T.substr(plus + 1, 7);
    if (!T.empty() && T.back() == ETX) T.pop_back();
    return CampoDePeso(T, kCampoMinimo);
}
} // namespace

bool TRUDuBALRinnert::QuadroProprio(const std::string& R) const {
    return CampoAposSinal(R);
}

bool TRUDuBALMuller::QuadroProprio(const std::string& R) const {
    return CampoAposSinal(R);
}

// Digits sent with their high bit set come from no keypad.
bool TRUDuBALSaturno::QuadroProprio(const std::string& R) const {
    if (std::any_of(R.begin(), R.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b >= 0xB0 && b <= 0xB9;
        }))
        return true;
    std::string T = Maiusculas(SanitizarRespostaPeso(R));
    const auto E = T.find('E'), O = T.find('O');
    T = E == std::string::npos && O == std::string::npos ? T.substr(0, 9)
                                                         : T.substr(0, E != std::string::npos ? E : O);
    return CampoDePeso(T, kCampoMinimo);
}

bool TRUDuBALAFTS::QuadroProprio(const std::string& R) const {
    return R.size() >= 8 && CampoDePeso(Copia(R.substr(0, 10), 2, 7), kCampoMinimo);
}

bool TRUDuBALMicheletti::QuadroProprio(const std::string& R) const {
    return CampoDePeso(Copia(R, 4, 7), kCampoMinimo, "");
}

bool TRUDuBALAlfa::QuadroProprio(const std::string& R) const {
    return CampoDePeso(Copia(R, 5, 6), kCampoMinimo);
}

bool TRUDuBALToledo9091_8530_8540::QuadroProprio(const std::string& R) const {
    if (R.find(STX) == std::string::npos) return false;
    return CampoDePeso(Em(R, 4) == ' ' ? Copia(R, 5, 6) : Copia(R, 4, 6), kCampoMinimo, "");
}

namespace {
// Weightech: a line of exactly its width after the first LF (or the reply).
bool LinhaWeightech(const std::string& R, size_t tam) {
    const auto lf = R.find(LF);
    const std::string T = lf != std::string::npos ? R.substr(lf + 1, tam) : R;
    return T.size() == tam;
}
} // namespace

bool TRUDuBALWeightechWT1000::QuadroProprio(const std::string& R) const {
    return LinhaWeightech(R, 25);
}

bool TRUDuBALWeightechWT3000_ABS::QuadroProprio(const std::string& R) const {
    return LinhaWeightech(R, 16);
}

bool TRUDuBALMarelCG62XL::QuadroProprio(const std::string& R) const {
    const long P = PosUltimo(kSTX, R);
    return Tam(R) >= P + 22 && CampoDePeso(Copia(R, P + 14, 9), 1);
}

bool TRUDubalWeightechWT27R_ETH::QuadroProprio(const std::string& R) const {
    const std::string Q = Aparado(R);
    if (Q.size() < 15) return false;
    return Q[0] == 'I' || Q[8] == '-' || CampoDePeso(Copia(Q, 10, 6), 6, "");
}

bool TRUDuBALCapital::QuadroProprio(const std::string& R) const {
    const long A = PosUltimo("E", R);
    if (A == 0) return false;
    const long C = Pos(kCR, R, A + 1);
    return CampoDePeso(C > 0 ? Copia(R, A + 1, C - A - 2) : Copia(R, A + 1, Tam(R)), kCampoMinimo, "");
}

bool TRUDuBALSiciliano::QuadroProprio(const std::string& R) const {
    const long F = Pos(kSTX, R);
    const long E = Pos(kETX, R, std::max(F + 1, 1L));
    const bool ip09 = (Em(R, 1) == STX && Em(R, 15) == ETX) || (E > 0 ? E - F == 14 : Tam(R) + 1 - F == 14);
    const std::string frame = E > 0 ? Copia(R, F, E - std::max(F, 1L) + 1) : Copia(R, F, Tam(R));
    if (ip09) return Em(frame, 5) == '-' || CampoDePeso(Copia(frame, 6, 6), kCampoMinimo);
    return frame.size() >= 21 && CampoDePeso(Copia(frame, 5, 6), kCampoMinimo, "") &&
           CampoDePeso(Copia(frame, 16, 6), kCampoMinimo, "");
}

// Scale model drivers that cut the weight out of one reply, and the table
// of model classes.
#include "terminals/devices/RUDuBALModelos.h"

#include <algorithm>

#include "framework/NumberFormat.h"
#include "platform/Threads.h"
#include "terminals/devices/detail/Molde.h"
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

// ---- readings: each model's frame, and its weight or failure code

namespace {
bool TemMarca(const std::string& T) {
    return T.find_first_of(".,") != std::string::npos;
}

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

// The weight field between STX and ETX (or CR): four to six characters
// ("1250", "01250", "1.250"), or the long reply's eleven digits with the
// weight in their first six.
TRUDuBALLeitura TRUDuBALFilizola::LerQuadro(const std::string& R) const {
    const long A = Pos(kSTX, R);
    long B = Pos(kETX, R, std::max(A, 1L));
    if (B == 0) B = Pos(kCR, R, std::max(A, 1L));
    if (B == 0) B = Tam(R) + 1;
    const std::string T = Aparado(Copia(R, A + 1, B - 1 - A));
    if (T.empty()) return {};
    const bool inteiro = SoControlesApos(R, B);
    double v = 0;
    if (T.size() < 11) {
        if (ConverterPadrao(T, 1000, v)) return {v, inteiro && T.size() >= 4 && T.size() <= 6 && Numero(T)};
    } else if (LerDecimalPontoOuVirgula(T.substr(0, 6), v)) {
        return {v / 1000, inteiro && T.size() == 11 && SoDigitos(T)};
    }
    return {CodigoLetra(T, 0), inteiro && Status(T)};
}

// The texts around the weight are the frame's own: no key holds them.
TRUDuBALLeitura TRUDuBALUrano::LerQuadro(const std::string& R) const {
    long A = Pos(":", R);
    if (A == 0) A = Pos("N0", R);
    const long pesoPos = Pos("PESO", R);
    const bool marcas = pesoPos > 0 && A > 0;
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
    if (T.empty()) return {};
    double v = 0;
    if (ConverterPadrao(T, 1000, v)) return {v, marcas};
    const double c = CodigoLetra(T, 0);
    return {c == -10 ? 0 : c, marcas && c != 0 && c != -10};
}

TRUDuBALLeitura TRUDuBALUranoPOP::LerQuadro(const std::string& R) const {
    std::string T;
    const long F = Pos("PESO L:", R);
    const bool tara = Pos("TARA:", R) > 0;
    if (F >= 1) {
        T = Copia(R, F, 16);
        const long A = Pos(":", T);
        if (T.size() > 1) {
            const long G = Pos("g", T);
            T = Copia(T, A + 2, G - A - 3);
        }
    } else if (!tara) {
        const long K = Pos("kg", R);
        if (K >= 1) T = Copia(R, K - 7, 6);
    }
    // A tare on the display is the scale's own text too: no weight in it.
    if (T.empty()) return {0, F == 0 && tara};
    double v = 0;
    if (ConverterPadrao(T, 1000, v)) return {v, true};
    const double c = CodigoLetra(T, 0);
    return {c == -10 ? 0 : c, c != 0 && c != -10};
}

// The weight between the last TAB and CR.
TRUDuBALLeitura TRUDuBALMagna::LerQuadro(const std::string& R) const {
    const long tab = PosUltimo(std::string(1, TAB), R);
    const long cr = PosUltimo(kCR, R);
    std::string T = Copia(R, tab, cr - 1);
    const long F = Pos(" ", T);
    long K = Pos("k", T);
    if (K == 0) K = Tam(T);
    T = Copia(T, F, K - F);
    if (T.empty()) return {};
    const bool marcas = tab > 0 && cr > tab && SoControlesApos(R, cr);
    return {CurtoOuLongo(T, 0), marcas && (Numero(T, true) || Status(T, "N"))};
}

// Five digits (hundredths) or a status between STX and ETX.
TRUDuBALLeitura TRUDuBALDigitron::LerQuadro(const std::string& R) const {
    if (R.empty()) return {-9, false};
    std::string T = R.substr(0, 10);
    long fim = 0;
    if (!T.empty() && T[0] == STX) {
        T.erase(0, 1);
        fim = 1;
    }
    const auto e = T.find(ETX);
    if (e != std::string::npos) T.resize(e);
    if (T.empty()) return {-9, false};
    fim += Tam(T);
    const bool quadro = SoControlesApos(R, fim) && ((T.size() == 5 && SoDigitos(T)) || Status(T));
    return {PesoPadrao(T, 100, -9), quadro};
}

// Short: six characters between STX and ETX (or CR). Long: 21 bytes or
// more, the divisor in that reply's own status bit.
TRUDuBALLeitura TRUDuBALMagellan::LerQuadro(const std::string& R) const {
    std::string T;
    double divisor = 1000;
    bool forma = false;
    if (R.size() < 21) {
        const long A = Pos(kSTX, R);
        const char fim = R.find(ETX) != std::string::npos ? ETX : CR;
        long E = Pos(std::string(1, fim), R);
        if (E == 0) E = Tam(R) + 1;
        T = Aparado(Copia(R, A + 1, E - A - 1));
        forma = T.size() == 6 && SoControlesApos(R, E);
    } else {
        if (static_cast<unsigned char>(Em(R, 9)) & 8) divisor = 100;
        T = Aparado(Copia(R, 3, 6));
        forma = true;
    }
    if (T.empty()) return {};
    // "." and "," both mark the decimals, whatever the server's regional
    // settings: the scale writes its frame the same everywhere.
    double v = 0;
    if (T.find_first_of(".,") != std::string::npos) {
        if (LerDecimalPontoOuVirgula(T, v)) return {v, forma && Numero(T)};
    } else {
        int64_t n = 0;
        if (LerInteiro(T, n)) return {Leitura(static_cast<double>(n) / divisor), forma && Numero(T)};
    }
    return {CodigoLetra(T, 0), forma && Status(T)};
}

namespace {
// Rinnert and Muller: the seven characters after the sign, the weight with
// its decimal mark ("+01.250"), and the frame ends there. Muller's reply
// without an ETX keeps its digits and decimal mark only.
TRUDuBALLeitura CampoAposSinal(const std::string& R, bool aSoDigitos) {
    std::string T = R;
    const auto plus = T.find('+');
    if (plus != std::string::npos) T = T.substr(plus + 1, 7);
    const long fim = plus == std::string::npos ? 0 : static_cast<long>(plus + 1 + T.size());
    if (!T.empty() && T.back() == ETX) {
        T.pop_back();
    } else if (aSoDigitos) {
        // Digits and the decimal mark: dropping the mark would read 1.250
        // as 1250.
        std::string d;
        for (char c : T)
            if ((c >= '0' && c <= '9') || c == '.' || c == ',') d += c;
        T = d;
    }
    if (T.empty()) return {};
    const bool quadro = plus != std::string::npos && Aparado(R.substr(0, plus)).empty() &&
                        SoControlesApos(R, fim) && Aparado(T).size() == 6 && Numero(T) && TemMarca(T);
    return {PesoDecimal(T), quadro};
}
} // namespace

TRUDuBALLeitura TRUDuBALRinnert::LerQuadro(const std::string& R) const {
    return CampoAposSinal(R, false);
}

TRUDuBALLeitura TRUDuBALMuller::LerQuadro(const std::string& R) const {
    return CampoAposSinal(R, true);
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

// Digits sent with their high bit set come from no keypad; plain ones are
// its frame as six characters with the decimal mark ("01.250").
TRUDuBALLeitura TRUDuBALSaturno::LerQuadro(const std::string& R) const {
    const bool altos = std::any_of(R.begin(), R.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 0xB0 && b <= 0xB9;
    });
    std::string T = SanitizarRespostaPeso(R);
    if (Aparado(T).empty()) return {};
    T = Maiusculas(T);
    const auto E = T.find('E'), O = T.find('O');
    if (E == std::string::npos && O == std::string::npos)
        T = T.substr(0, 9);
    else
        T = T.substr(0, E != std::string::npos ? E : O);
    if (T.empty()) return {};
    // Its decimal mark read as the scale writes it ("01.250"), not as the
    // server's regional settings say: with "," set, as the program sets
    // it, no Saturno frame was read.
    double v = 0;
    if (LerDecimalPontoOuVirgula(T, v))
        return {v, altos || (Aparado(T).size() == 6 && Numero(T) && TemMarca(T))};
    return {CodigoLetra(T, 0), Status(T)};
}

// One character, then the weight written backwards with its decimal mark
// ("052.100": 1.250).
TRUDuBALLeitura TRUDuBALAFTS::LerQuadro(const std::string& R) const {
    if (R.empty()) return {};
    const std::string campo = Copia(R.substr(0, 10), 2, 7);
    std::string T = Aparado(campo);
    std::reverse(T.begin(), T.end());
    return {PesoDecimal(T), campo.size() == 7 && SoControlesApos(R, 8) && Numero(T) && TemMarca(T)};
}

// Three characters, then the weight with its decimal mark.
TRUDuBALLeitura TRUDuBALMicheletti::LerQuadro(const std::string& R) const {
    if (R.empty()) return {};
    const std::string campo = Copia(R, 4, 7);
    double v = 0;
    const bool lido = LerDecimalPontoOuVirgula(Aparado(campo), v);
    return {lido ? v : 0, lido && TemMarca(campo) && SoControlesApos(R, 3 + Tam(campo))};
}

// Four characters that are no number, then five or six of the weight
// (hundredths without a decimal mark); or a status all along.
TRUDuBALLeitura TRUDuBALAlfa::LerQuadro(const std::string& R) const {
    if (R.empty()) return {};
    const std::string T = Copia(R, 5, 6);
    if (T.empty()) return {};
    // Its four leading characters are no digits of a number.
    const std::string cabeca = Copia(R, 1, 4);
    const bool inteiro = !SoDigitos(cabeca) &&
                         std::all_of(cabeca.begin(), cabeca.end(),
                                     [](char c) { return static_cast<unsigned char>(c) >= 32; }) &&
                         Aparado(T).size() >= 5 && SoControlesApos(R, 4 + Tam(T));
    double v = 0;
    if (TemMarca(T)) {
        if (LerDecimalPontoOuVirgula(T, v)) return {v, inteiro && Numero(T)};
    } else {
        std::string d;
        for (char c : T)
            if (c >= '0' && c <= '9') d += c;
        int64_t n = 0;
        if (LerInteiro(d, n)) return {static_cast<double>(n) / 100, inteiro && SoDigitos(Aparado(T))};
    }
    return {CodigoLetra(R, 0), Status(R)};
}

// STX, two status characters, then six digits of grams.
TRUDuBALLeitura TRUDuBALToledo9091_8530_8540::LerQuadro(const std::string& R) const {
    if (R.empty() || R.find(STX) == std::string::npos) return {-9, false};
    const long ini = Em(R, 4) == ' ' ? 5 : 4;
    const std::string T = Copia(R, ini, 6);
    int64_t n = 0;
    if (!LerInteiro(T, n)) return {};
    const bool status = Em(R, 1) == STX && !SoDigitos(Copia(R, 2, 2)) && Aparado(Copia(R, 2, 2)).size() == 2;
    // The scale sends grams: the weight is kilograms like every other
    // driver's.
    return {Leitura(static_cast<double>(n) / 1000),
            status && SoDigitos(T) && T.size() == 6 && SoControlesApos(R, ini + 5)};
}

namespace {
// Weightech: a line of exactly its width after the first LF (or the reply),
// its first character the stability flag.
TRUDuBALLeitura Weightech(const std::string& R, size_t tam, long ini, long cont) {
    std::string T = R;
    const auto lf = R.find(LF);
    if (lf != std::string::npos) T = R.substr(lf + 1, tam);
    if (T.size() != tam) return {};
    const bool inteiro = lf == std::string::npos || SoControlesApos(R, static_cast<long>(lf + 1 + tam));
    if (T[0] == '1') return {-1, inteiro};
    double v = 0;
    const bool lido = LerDecimalPontoOuVirgula(Copia(T, ini, cont), v);
    return {lido ? v : 0, lido && inteiro};
}
} // namespace

TRUDuBALLeitura TRUDuBALWeightechWT1000::LerQuadro(const std::string& R) const {
    return Weightech(R, 25, 19, 7);
}

TRUDuBALLeitura TRUDuBALWeightechWT3000_ABS::LerQuadro(const std::string& R) const {
    return Weightech(R, 16, 8, 7);
}

double TRUDuBALMarelCG62XL::InterpretarRepostaPeso(const std::string& R) {
    fpUltimaResposta = Copia(R, PosUltimo(kSTX, R), Tam(R));
    return LerQuadro(R).peso;
}

// The weight 14 bytes behind the last STX, nine wide.
TRUDuBALLeitura TRUDuBALMarelCG62XL::LerQuadro(const std::string& R) const {
    if (R.empty()) return {-9, false};
    const long P = PosUltimo(kSTX, R);
    const std::string T = Aparado(Copia(R, P + 14, 9));
    const bool inteiro = Tam(R) >= P + 22;
    double v = 0;
    if (TemMarca(T)) {
        if (LerDecimalPontoOuVirgula(T, v)) return {v, inteiro};
    } else {
        int64_t n = 0;
        if (LerInteiro(T, n)) return {Leitura(static_cast<double>(n)), inteiro};
    }
    return {CodigoLetra(T, -9), false};
}

// A status letter, then five digits (hundredths).
TRUDuBALLeitura TRUDuBALDigitron_UL::LerQuadro(const std::string& R) const {
    if (R.empty()) return {-9, false};
    std::string T = R.substr(0, 8);
    long letras = 0;
    for (char c : {'D', 'E', 'F', '@'})
        if (!T.empty() && T[0] == c) {
            T.erase(0, 1);
            ++letras;
        }
    if (T.empty()) return {-9, false};
    const bool quadro = letras > 0 && T.size() == 5 && SoDigitos(T) && SoControlesApos(R, letras + 5);
    return {PesoPadrao(T, 100, -9), quadro};
}

// Fifteen characters: the unit at 4, the sign at 9, six of the weight at 10.
TRUDuBALLeitura TRUDubalWeightechWT27R_ETH::LerQuadro(const std::string& R) const {
    if (R.empty()) return {};
    const std::string Q = Aparado(R);
    const bool inteiro = Q.size() >= 15;
    if (!Q.empty() && Q[0] == 'I') return {-1, inteiro};
    const std::string Q9 = Q.size() < 9 ? std::string(9 - Q.size(), ' ') + Q : Q;
    if (Q9[8] == '-') return {-2, inteiro};
    const std::string T = Aparado(Copia(Q, 10, 6));
    if (T.size() != 6) return {};
    if (Maiusculas(T) == "999999") return {-10, inteiro};
    double divisor = 1;
    if (!TemMarca(T) && Minusculas(Aparado(Copia(Q, 4, 2))) != "kg") divisor = 1000;
    double v = 0;
    const bool lido = LerDecimalPontoOuVirgula(T, v);
    return {lido ? v / divisor : 0, lido && inteiro};
}

// The weight behind the last "E", up to the CR.
TRUDuBALLeitura TRUDuBALCapital::LerQuadro(const std::string& R) const {
    const long A = PosUltimo("E", R);
    const long C = Pos(kCR, R, A + 1);
    const std::string T = Aparado(C > 0 ? Copia(R, A + 1, C - A - 2) : Copia(R, A + 1, Tam(R)));
    if (T.empty()) return {};
    double v = 0;
    const bool lido = LerDecimalPontoOuVirgula(T, v);
    return {lido ? v : 0, lido && A > 0};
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

namespace {
// IP09: a frame of 13 bytes between STX and ETX; anything else is IP10.
bool SicilianoIP09(const std::string& R) {
    const long F = Pos(kSTX, R);
    const long E = Pos(kETX, R, std::max(F + 1, 1L));
    return (Em(R, 1) == STX && Em(R, 15) == ETX) || (E > 0 ? E - F == 14 : Tam(R) + 1 - F == 14);
}
} // namespace

double TRUDuBALSiciliano::InterpretarRepostaPeso(const std::string& R) {
    if (!R.empty()) fpProtocolo = SicilianoIP09(R) ? "Protocolo IP09" : "Protocolo IP10";
    return LerQuadro(R).peso;
}

// IP09: the weight with its decimal mark at 6, or the negative mark at 5 (a
// bar code of as many digits is neither). IP10: gross at 5 and tare at 16.
TRUDuBALLeitura TRUDuBALSiciliano::LerQuadro(const std::string& R) const {
    if (R.empty()) return {};
    const long F = Pos(kSTX, R);
    const long E = Pos(kETX, R, std::max(F + 1, 1L));
    const std::string frame = E > 0 ? Copia(R, F, E - std::max(F, 1L) + 1) : Copia(R, F, Tam(R));
    if (SicilianoIP09(R)) {
        if (Em(frame, 5) == '-') return {PesoDecimal("N"), true};
        const std::string T = Copia(frame, 6, 6);
        return {PesoDecimal(T), Numero(T) && TemMarca(T)};
    }
    if (frame.size() <= 1) return {};
    double tara = 0, bruto = 0;
    // Tare or gross that is no number: the reply cannot be read, which is a
    // failed reading, not an error of the caller. Either mark is its
    // decimal mark, whatever the server's regional settings.
    if (!LerDecimalComMarca(Copia(frame, 16, 6), tara) || !LerDecimalComMarca(Copia(frame, 5, 6), bruto))
        return {peso::kSemResposta, false};
    const bool inteiro = frame.size() >= 21;
    if (bruto < tara || Em(frame, 4) == '-') return {PesoDecimal("N"), inteiro};
    // Gross equal to tare: nothing on the plate.
    return {PesoDecimal(FloatToStr(bruto - tara)), inteiro};
}

// ------------------------------------------------------------ the shapes of their frames

// A weight field as the scales write it: a number six characters wide, a
// sign in front aside, or a status of their letters with the same marks.
namespace {
constexpr const char* kStatus = R"([INS+\-., ]{5,9})";
} // namespace

std::vector<std::string> TRUDuBALFilizola::Moldes() const {
    return {Moldado(std::string(R"(\x02( *[0-9.,]{4,6} *|[0-9]{11}|)") + kStatus + R"())")};
}

std::vector<std::string> TRUDuBALUrano::Moldes() const {
    return {Moldado(R"([A-Z ]{0,4}PESO[\x20-\x7e]{0,16})")};
}

std::vector<std::string> TRUDuBALUranoPOP::Moldes() const {
    return {Moldado(R"([A-Z ]{0,4}PESO[\x20-\x7e]{0,16})"), Moldado(R"( [ 0-9.,\-]{0,9}kg)")};
}

std::vector<std::string> TRUDuBALMagna::Moldes() const {
    return {Moldado(R"(\t[\x20-\x7e]{0,14}\r)")};
}

std::vector<std::string> TRUDuBALDigitron::Moldes() const {
    return {Moldado(std::string(R"(\x02([0-9]{5}|)") + kStatus + R"()\x03)")};
}

std::vector<std::string> TRUDuBALMagellan::Moldes() const {
    return {Moldado(std::string(R"(\x02( *[+\-]?[0-9.,]{6} *|)") + kStatus + R"()[\x03\r])"),
            Moldado(R"(\x02[^\x03][ 0-9.,+\-]{6}[^\x03][0-9 ]{12})")};
}

std::vector<std::string> TRUDuBALRinnert::Moldes() const {
    return {Moldado(R"( *\+[ 0-9.,]{6}\x03)")};
}

std::vector<std::string> TRUDuBALMuller::Moldes() const {
    return {Moldado(R"( *\+[ 0-9.,]{6}\x03?)")};
}

std::vector<std::string> TRUDuBALSaturno::Moldes() const {
    return {Moldado(std::string(R"(([0-9 ]{0,6}([.,][0-9 ]{0,6})?|[\xb0-\xb9 .,]{1,9}|)") + kStatus +
                    R"()([EO][\x20-\x7e]{0,8})?)")};
}

std::vector<std::string> TRUDuBALAFTS::Moldes() const {
    return {Moldado(R"([\x20-\x7e][0-9 .,+\-]{7})")};
}

std::vector<std::string> TRUDuBALMicheletti::Moldes() const {
    return {Moldado(R"([\x20-\x7e]{3}[ 0-9.,+\-]{0,7})")};
}

std::vector<std::string> TRUDuBALAlfa::Moldes() const {
    return {Moldado(R"([\x20-\x7e]{4}[ 0-9.,+\-]{0,6})"), Moldado(R"([INS+\-., ]{5,12})")};
}

std::vector<std::string> TRUDuBALToledo9091_8530_8540::Moldes() const {
    // Two status characters, not both digits.
    return {Moldado(R"(\x02([\x21-\x2f\x3a-\x7e][\x21-\x7e]|[0-9][\x21-\x2f\x3a-\x7e]) ?[0-9+\-]{6})")};
}

std::vector<std::string> TRUDuBALWeightechWT1000::Moldes() const {
    return {Moldado(R"([\x20-\x7e]{0,24}\n[\x20-\x7e]{25})")};
}

std::vector<std::string> TRUDuBALWeightechWT3000_ABS::Moldes() const {
    return {Moldado(R"(([\x20-\x7e]{0,24}\n)?[\x20-\x7e]{16})")};
}

std::vector<std::string> TRUDuBALMarelCG62XL::Moldes() const {
    return {Moldado(R"(\x02[\x20-\x7e]{13}[ 0-9.,+\-]{9})")};
}

std::vector<std::string> TRUDuBALDigitron_UL::Moldes() const {
    return {Moldado(R"([DEF@]{1,4}[0-9]{0,5})")};
}

std::vector<std::string> TRUDubalWeightechWT27R_ETH::Moldes() const {
    return {Moldado(R"([\x20-\x7e]{15})")};
}

std::vector<std::string> TRUDuBALCapital::Moldes() const {
    return {Moldado(R"(E[ 0-9.,+\-]{0,7}[\x20-\x7e]?\r?)")};
}

std::vector<std::string> TRUDuBALSiciliano::Moldes() const {
    // IP09: the weight with its decimal mark at 6, or the negative mark at
    // 5; IP10: gross and tare.
    return {
        Moldado(
            R"(\x02[\x20-\x7e]{3}(-[\x20-\x7e]{9}|[\x20-\x2c\x2e-\x7e][0-9 ]{0,5}[.,][0-9 ]{0,5}[\x20-\x7e]{3})\x03)"),
        Moldado(R"(\x02[\x20-\x7e]{20,24}\x03?)")};
}

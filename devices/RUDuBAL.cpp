// Scale component: model selector, weight request and reply interpretation
// of the generic driver.
#include "devices/RUDuBAL.h"

#include <cstdlib>

#include "platform/Exception.h"

// Asks a scale for its weight and turns the reply into a number. SolicitarPeso takes the request
// bytes from RequisicaoPeso and hands them to EnviarParaDispositivo, which passes them to the send
// callback; nothing here waits for the answer. The caller later gives the reply to
// InterpretarRepostaPeso, which cuts out the weight field and converts it. Port and callback must
// be set before the request, the field positions before the reply is interpreted. The selected
// model changes the reported name, not the request or the parsing.
const char* RUDuBALModeloStr(TRUDuBALModelo aModelo) {
    // Indexed by the enum value, so the order must match TRUDuBALModelo. Values 5 and 10 share a
    // text, so a name cannot be mapped back to one model.
    static const char* const names[] = {"Generica",
                                        "Filizola",
                                        "Toledo",
                                        "Toledo 2090",
                                        "Toledo 2180",
                                        "Urano",
                                        "LucasTec",
                                        "Magna",
                                        "Digitron",
                                        "Magellan",
                                        "Urano",
                                        "Lider",
                                        "Rinnert",
                                        "Muller",
                                        "Saturno",
                                        "AFTS",
                                        "Generica",
                                        "Libratek",
                                        "Micheletti",
                                        "Alfa",
                                        "Toledo 9091 8530 8540",
                                        "Weightech WT1000",
                                        "Marel",
                                        "Weightech WT3000_ABS",
                                        "Toledo 2090N",
                                        "Toledo BCS21",
                                        "Precision",
                                        "Digitron_UL",
                                        "Libratek WT3000IR",
                                        "Toledo Ti420",
                                        "WeightechWT27R_ETH",
                                        "Capital",
                                        "Marte",
                                        "Lenke LK2500",
                                        "Weigh TRU-Test",
                                        "UranoUDC",
                                        "Siciliano"};
    const auto i = static_cast<size_t>(aModelo);
    return i < sizeof names / sizeof names[0] ? names[i] : "Generica";
}

TRUDuBAL::TRUDuBAL(TComponent* AOwner) : TRUDuComponent(AOwner) {}
TRUDuBAL::~TRUDuBAL() = default;

// A subclass must override this to get its own type; model, port, callback and positions are not
// copied.
std::unique_ptr<TRUDuBAL> TRUDuBAL::NewUnowned() const {
    return std::make_unique<TRUDuBAL>(nullptr);
}

void TRUDuBAL::SetModelo(TRUDuBALModelo Value) {
    fsModelo = Value;
}

std::string TRUDuBAL::RequisicaoPeso() const {
    return std::string(1, '\x05');
}

void TRUDuBAL::EnviarParaDispositivo(const std::string& aDados) {
    if (fsPorta == "DLL" && fsHookEnviaString) {
        fsHookEnviaString(aDados);
        return;
    }
    throw Exception("Porta [" + fsPorta + "] sem transporte para a balança");
}

void TRUDuBAL::SolicitarPeso() {
    EnviarParaDispositivo(RequisicaoPeso());
}

namespace {

std::string TrimControls(const std::string& s) {
    size_t b = 0, e = s.size();
    // The cast keeps bytes from 128 up from turning negative where char is signed, which would
    // trim them like controls.
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return s.substr(b, e - b);
}

// The weight text conversion: "." and "," both mark the decimals; a text
// without them is a whole number of grams; letters I, N and S are the
// scale's status marks.
double ConverterPeso(const std::string& text, double divisor) {
    std::string t = text;
    bool decimal = false;
    for (char& c : t)
        if (c == '.' || c == ',') {
            c = '.';
            decimal = true;
        }
    if (!t.empty()) {
        char* end = nullptr;
        const double v = std::strtod(t.c_str(), &end);
        // The whole text must be consumed and hold a digit, so "inf" or "nan" is no weight. With
        // divisor 1000, "01250" gives 1.25, while "1,250" is already decimal and stays undivided.
        if (end && *end == '\0' && t.find_first_of("0123456789") != std::string::npos)
            return decimal ? v : v / divisor;
    }
    const std::string trimmed = TrimControls(text);
    switch (trimmed.empty() ? ' ' : trimmed[0]) {
    case 'I':
        return -1;
    case 'N':
        return -2;
    case 'S':
        return -10;
    default:
        // Empty or unreadable text gives the same 0 as a zero weight.
        return 0;
    }
}

} // namespace

double TRUDuBAL::InterpretarRepostaPeso(const std::string& aResposta) {
    if (aResposta.empty() || (fsPosIni == 0 && fsPosFim == 0)) return 0;
    // fsPosIni counts from 1; 0 also means the first character.
    const size_t start = fsPosIni > 0 ? static_cast<size_t>(fsPosIni - 1) : 0;
    if (start >= aResposta.size() || fsPosFim <= 0) return 0;
    // fsPosFim acts as a character count here: settings 2 and 5 take characters 2 to 6, and substr
    // stops at the end of a shorter reply.
    return ConverterPeso(TrimControls(aResposta.substr(start, static_cast<size_t>(fsPosFim))), 1000);
}

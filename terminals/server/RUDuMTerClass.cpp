// Terminal protocol interface: shared defaults of the four protocols.
#include "terminals/server/RUDuMTerClass.h"

#include <algorithm>
#include <string_view>

#include "platform/Exception.h"
#include "terminals/components/RUDuConsts.h"
#include "terminals/server/RUDuMTer.h"
#include "terminals/server/detail/MTerTexts.h"

namespace texts = terminal_detail::mtertexts;

// The owner is borrowed, never freed here, and its terminators, time-out and column count are read
// again on each call, so it must outlive this object. A null owner raises before anything can
// dereference it.
TRUDuMTerClass::TRUDuMTerClass(TRUDuMTer* aOwner) : fpOwner(aOwner) {
    if (!aOwner) throw Exception(texts::kDeveSerInstanciada);
    fpModeloStr = texts::kModeloNaoDefinidoStr;
}

// Always raises. The message joins the command's name to fpModeloStr, so a model that leaves that
// text as the constructor set it is reported as undefined.
void TRUDuMTerClass::DisparaErroNaoImplementado(const std::string& aMetodo) const {
    throw Exception(std::string(texts::kNaoImplementado1) + aMetodo + texts::kNaoImplementado2 + fpModeloStr);
}

int TRUDuMTerClass::TimeOut() const {
    return fpOwner->TimeOut();
}

// Sent as ordinary text, so a model needs only ComandoEnviarTexto to support it; without that, the
// error raised names ComandoEnviarTexto.
void TRUDuMTerClass::ComandoBackSpace(TRUDuMTerComandos& Comandos) {
    ComandoEnviarTexto(Comandos, std::string(1, '\x08'));
}

void TRUDuMTerClass::ComandoBeep(TRUDuMTerComandos&, int) {
    DisparaErroNaoImplementado("ComandoBeep");
}

// A model with no welcome queues nothing and does not raise, unlike most commands here.
void TRUDuMTerClass::ComandoBoasVindas(TRUDuMTerComandos&) {}

void TRUDuMTerClass::ComandoDeslocarCursor(TRUDuMTerComandos&, int) {
    DisparaErroNaoImplementado("ComandoDeslocarCursor");
}

void TRUDuMTerClass::ComandoDeslocarLinha(TRUDuMTerComandos&, int) {
    DisparaErroNaoImplementado("ComandoDeslocarLinha");
}

void TRUDuMTerClass::ComandoEco(TRUDuMTerComandos& Comandos, const std::string& aValue) {
    ComandoEnviarTexto(Comandos, LimparConteudoParaEnviarEcho(aValue));
}

void TRUDuMTerClass::ComandoEnviarParaParalela(TRUDuMTerComandos&, const std::string&) {
    DisparaErroNaoImplementado("ComandoEnviarParaParalela");
}

void TRUDuMTerClass::ComandoEnviarParaSerial(TRUDuMTerComandos&, const std::string&, uint8_t) {
    DisparaErroNaoImplementado("ComandoEnviarParaSerial");
}

void TRUDuMTerClass::ComandoEnviarTexto(TRUDuMTerComandos&, const std::string&) {
    DisparaErroNaoImplementado("ComandoEnviarTexto");
}

void TRUDuMTerClass::ComandoOnline(TRUDuMTerComandos&) {}

void TRUDuMTerClass::ComandoPosicionarCursor(TRUDuMTerComandos&, int, int) {
    DisparaErroNaoImplementado("ComandoPosicionarCursor");
}

void TRUDuMTerClass::ComandoLimparDisplay(TRUDuMTerComandos&) {
    DisparaErroNaoImplementado("ComandoLimparDisplay");
}

// Erases by overwriting: a row of spaces as wide as the display, 20 with the default setting, then
// a second positioning because writing the spaces moves the cursor.
void TRUDuMTerClass::ComandoLimparLinha(TRUDuMTerComandos& Comandos, int aLinha) {
    ComandoPosicionarCursor(Comandos, aLinha, 0);
    // A negative width cast straight to size_t would become a huge length, hence the clamp to
    // zero.
    ComandoEnviarTexto(Comandos,
                       std::string(static_cast<size_t>(std::max(0, fpOwner->DisplayColunas())), ' '));
    ComandoPosicionarCursor(Comandos, aLinha, 0);
}

TRUDuMTerRespostaOnLine TRUDuMTerClass::RespostaOnLine(const std::string&) const {
    return TRUDuMTerRespostaOnLine::RespostaOuTecla;
}

bool TRUDuMTerClass::RespostaTecla(const std::string&) const {
    return false;
}

bool TRUDuMTerClass::RespostaSerial(const std::string&) const {
    return false;
}

// Framing is peeled from the outside in: terminator first, then STX and ETX. With a CR terminator,
// STX 1 2 ETX CR becomes 12 and is accepted.
bool TRUDuMTerClass::RespostaReconhecida(const std::string& aResposta) const {
    std::string_view r(aResposta);
    if (r.empty()) return false;
    if (r.front() == ACK || r.front() == NAK) return true;
    const std::string& terminador = fpOwner->TerminadorAsc();
    // The size test comes first because the subtraction would wrap around on a reply shorter than
    // the terminator.
    if (!terminador.empty() && r.size() >= terminador.size() &&
        r.substr(r.size() - terminador.size()) == terminador)
        r.remove_suffix(terminador.size());
    if (!r.empty() && r.front() == STX) r.remove_prefix(1);
    if (!r.empty() && r.back() == ETX) r.remove_suffix(1);
    // Framing with nothing inside, such as STX ETX, does not count as a reply.
    if (r.empty()) return false;
    return std::all_of(r.begin(), r.end(), [](char c) {
        // Where char is signed, bytes above 127 are negative; the cast gives them their real
        // value, which the range test then rejects.
        const auto b = static_cast<unsigned char>(c);
        return (b >= 32 && b <= 126) || b == 8 || b == 13 || b == 27;
    });
}

// An empty result means an acknowledgement, no input or an empty frame alike. For STX A ETX, begin
// is 1 and end drops from 3 to 2, leaving A. A terminator other than ETX stays in the result.
std::string TRUDuMTerClass::InterpretarResposta(const std::string& aRecebido) {
    if (aRecebido.empty()) return {};
    const unsigned char first = static_cast<unsigned char>(aRecebido[0]);
    if (first == 6 || first == 21) // ACK / NAK: an acknowledgement, not a reply
        return {};
    // A reply framed as STX ... ETX loses both marks, like an unframed reply
    // loses its trailing ETX. Keeping the ETX of a framed key reply would make
    // it end with the default scale terminator and be taken for a weight.
    size_t begin = first == 2 ? 1 : 0;
    size_t end = aRecebido.size();
    if (end > begin && aRecebido[end - 1] == '\x03') --end;
    return aRecebido.substr(begin, end - begin);
}

// Takes at most one reply off the front of ABuffer per call. With a CR terminator, 12 CR 3 yields
// 12 CR and leaves 3 for later bytes to complete.
std::string TRUDuMTerClass::ExtrairResposta(std::string& ABuffer, bool LendoPeso) {
    const std::string& terminador = LendoPeso ? fpOwner->TerminadorBalancaAsc() : fpOwner->TerminadorAsc();
    std::string reply;
    // An acknowledgement is a whole reply by itself. Bytes that arrived
    // right behind it (a scale's answer joined to the ACK of the command
    // that asked for it) are the next reply, not part of the acknowledgement.
    if (ABuffer.size() > 1 && (ABuffer[0] == '\x06' || ABuffer[0] == '\x15')) {
        // Left joined, the weight would be lost, since InterpretarResposta returns nothing for
        // data that begins with ACK or NAK.
        reply = ABuffer.substr(0, 1);
        ABuffer.erase(0, 1);
        return reply;
    }
    // Without a terminator the whole buffer is one reply. Searching for an empty string would
    // match at position 0 and cut nothing.
    if (terminador.empty()) {
        reply.swap(ABuffer);
        return reply;
    }
    size_t p = ABuffer.find(terminador);
    // Still incomplete: the buffer stays untouched so that the next bytes can be appended to it.
    if (p == std::string::npos) return {};
    reply = ABuffer.substr(0, p + terminador.size());
    ABuffer.erase(0, reply.size());
    return reply;
}

// Keeps backspace and printable ASCII only, so a key received as 5 CR echoes as 5 and control
// bytes never reach the display.
std::string TRUDuMTerClass::LimparConteudoParaEnviarEcho(const std::string& aString) const {
    std::string out;
    for (char c : aString) {
        auto b = static_cast<unsigned char>(c);
        if (b == 8 || (b >= 32 && b <= 126)) out.push_back(c);
    }
    return out;
}

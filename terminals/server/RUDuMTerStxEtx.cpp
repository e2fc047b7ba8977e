// STX-ETX and SB100 terminal protocols.
#include "terminals/server/RUDuMTerStxEtx.h"

#include <algorithm>
#include <string_view>

#include "terminals/components/RUDuUtil.Base.h"
#include "terminals/server/RUDuMTer.h"

TRUDuMTerStxEtx::TRUDuMTerStxEtx(TRUDuMTer* aOwner) : TRUDuMTerClass(aOwner) {
    fpModeloStr = "STX-ETX";
}

std::string TRUDuMTerStxEtx::PrepararCmd(char aLetra, const std::string& aDados) {
    std::string frame;
    frame.reserve(aDados.size() + 3);
    frame.push_back('\x02');
    frame.push_back(aLetra);
    frame += aDados;
    frame.push_back('\x03');
    return frame;
}

int TRUDuMTerStxEtx::TimeOutDef() const {
    return fpRetornaACK ? TimeOut() : 0;
}

// These terminals have no beeper command.
void TRUDuMTerStxEtx::ComandoBeep(TRUDuMTerComandos&, int) {}

void TRUDuMTerStxEtx::ComandoDeslocarCursor(TRUDuMTerComandos& Comandos, int aValue) {
    for (int i = 0; i < aValue; ++i)
        Comandos.New(PrepararCmd('O', "\x14"), TimeOutDef());
}

// The terminal can only jump to the start of the second line.
void TRUDuMTerStxEtx::ComandoDeslocarLinha(TRUDuMTerComandos& Comandos, int) {
    Comandos.New(PrepararCmd('C', "100"), TimeOutDef());
}

void TRUDuMTerStxEtx::ComandoEnviarParaParalela(TRUDuMTerComandos& Comandos, const std::string& aDados) {
    Comandos.New(PrepararCmd('P', aDados), TimeOutDef());
}

void TRUDuMTerStxEtx::ComandoEnviarParaSerial(TRUDuMTerComandos& Comandos, const std::string& aDados,
                                              uint8_t aSerial) {
    Comandos.New(PrepararCmd(aSerial == 2 ? 'R' : 'S', aDados), TimeOutDef());
}

void TRUDuMTerStxEtx::ComandoEnviarTexto(TRUDuMTerComandos& Comandos, const std::string& aTexto) {
    Comandos.New(PrepararCmd('D', aTexto), TimeOutDef());
}

void TRUDuMTerStxEtx::ComandoOnline(TRUDuMTerComandos& Comandos) {
    Comandos.New(PrepararCmd('T', ""), TimeOut());
}

TRUDuMTerRespostaOnLine TRUDuMTerStxEtx::RespostaOnLine(const std::string& aResposta) const {
    std::string_view r(aResposta);
    const std::string& terminador = fpOwner->TerminadorAsc();
    if (!terminador.empty() && r.size() >= terminador.size() &&
        r.substr(r.size() - terminador.size()) == terminador)
        r.remove_suffix(terminador.size());
    if (!r.empty() && r.front() == '\x02') r.remove_prefix(1);
    while (!r.empty() && static_cast<unsigned char>(r.back()) < 32)
        r.remove_suffix(1); // ETX, CR, LF
    return r == "ON" ? TRUDuMTerRespostaOnLine::Resposta : TRUDuMTerRespostaOnLine::RespostaOuTecla;
}

std::string TRUDuMTerStxEtx::ExtrairResposta(std::string& ABuffer, bool LendoPeso) {
    // A terminator set cuts the replies apart already, as it always did.
    if (LendoPeso || !fpOwner->TerminadorAsc().empty())
        return TRUDuMTerClass::ExtrairResposta(ABuffer, LendoPeso);
    // Without one, a reply ends at its ETX: frames glued together (a key
    // typed as the on-line answer or the scale's frame arrived) are cut
    // apart. One CR LF right behind an ETX ends that frame (a scale's line
    // end) and is no reply of its own; any other CR is what the terminal
    // keyed: an Enter, also one sent without its STX ("\r\x03") or alone,
    // and also one that arrives glued to the reply before it ("5\x03" +
    // "\r\x03"). A LF at the head is the rest of a frame's line end that
    // came apart from it: a terminal keys no LF.
    constexpr std::string_view kFimDeLinha = "\r\n";
    const size_t inicio = ABuffer.find_first_not_of('\n');
    ABuffer.erase(0, inicio == std::string::npos ? ABuffer.size() : inicio);
    const size_t fim = ABuffer.find('\x03');
    if (ABuffer.empty() || ABuffer.front() == '\x06' || ABuffer.front() == '\x15' || fim == std::string::npos)
        return TRUDuMTerClass::ExtrairResposta(ABuffer, LendoPeso);
    std::string reply = ABuffer.substr(0, fim + 1);
    const bool fimDeLinha = std::string_view(ABuffer).substr(fim + 1, kFimDeLinha.size()) == kFimDeLinha;
    ABuffer.erase(0, fim + 1 + (fimDeLinha ? kFimDeLinha.size() : 0));
    return reply;
}

void TRUDuMTerStxEtx::ComandoPosicionarCursor(TRUDuMTerComandos& Comandos, int aLinha, int aColuna) {
    // The line goes out with as many digits as it needs (a line 0 from the
    // line clearing is written as -1), the column with at least two.
    std::string col = std::to_string(aColuna - 1);
    if (col.size() < 2) col.insert(0, 2 - col.size(), '0');
    Comandos.New(PrepararCmd('C', std::to_string(aLinha - 1) + col), TimeOutDef());
}

void TRUDuMTerStxEtx::ComandoLimparDisplay(TRUDuMTerComandos& Comandos) {
    Comandos.New(PrepararCmd('L', ""), TimeOutDef());
}

// ---------------------------------------------------------------- SB100

TRUDuMTerSB100::TRUDuMTerSB100(TRUDuMTer* aOwner) : TRUDuMTerStxEtx(aOwner) {
    fpModeloStr = "SB100";
    fpRetornaACK = true;
}

void TRUDuMTerSB100::ComandoBeep(TRUDuMTerComandos& Comandos, int aTempo) {
    // Whole seconds rounded up, one digit.
    long long secs = aTempo <= 0 ? 1 : (static_cast<long long>(aTempo) + 999) / 1000;
    secs = std::clamp<long long>(secs, 1, 9);
    Comandos.New(PrepararCmd('Z', std::to_string(secs)), TimeOut());
}

void TRUDuMTerSB100::ComandoDeslocarLinha(TRUDuMTerComandos& Comandos, int aValue) {
    int l = std::clamp(aValue - 1, 0, 3);
    Comandos.New(PrepararCmd('P', std::to_string(l) + "00"), TimeOut());
}

void TRUDuMTerSB100::ComandoEnviarParaParalela(TRUDuMTerComandos&, const std::string&) {
    DisparaErroNaoImplementado("ComandoEnviarParaParalela");
}

void TRUDuMTerSB100::ComandoEnviarTexto(TRUDuMTerComandos& Comandos, const std::string& aTexto) {
    Comandos.New(PrepararCmd('Y', "n" + aTexto), TimeOut());
}

void TRUDuMTerSB100::ComandoOnline(TRUDuMTerComandos& Comandos) {
    Comandos.New(PrepararCmd('V', ""), TimeOut());
}

void TRUDuMTerSB100::ComandoPosicionarCursor(TRUDuMTerComandos& Comandos, int aLinha, int aColuna) {
    int l = std::clamp(aLinha - 1, 0, 3);
    int c = std::clamp(aColuna - 1, 0, 39);
    Comandos.New(PrepararCmd('P', std::to_string(l) + IntToStrZero(c, 2)), TimeOut());
}

void TRUDuMTerSB100::ComandoLimparDisplay(TRUDuMTerComandos& Comandos) {
    Comandos.New(PrepararCmd('C', ""), TimeOut());
}

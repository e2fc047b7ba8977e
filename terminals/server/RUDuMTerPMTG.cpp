// PMTG terminal protocol.
#include "terminals/server/RUDuMTerPMTG.h"

#include <algorithm>

#include "platform/Exception.h"
#include "terminals/components/RUDuUtil.Math.h"
#include "terminals/server/RUDuMTer.h"

namespace {

// Turns the host's commands into PMTG frames and the bytes coming back into replies and text. Each
// Comando method builds its data, has PrepararCmd put the code and length in front, and queues the
// frame on the Comandos it is given. On the way back, ExtrairResposta cuts one frame at a time off
// the receive buffer, the Resposta methods classify that frame by its code, and
// InterpretarResposta reduces frames to the text they carry. The methods here keep no state
// between calls, so an unfinished frame stays in the caller's buffer.
std::string Byte(int v) {
    // Just the low eight bits go out: 300 becomes 44 and -1 becomes 255.
    return std::string(1, static_cast<char>(static_cast<unsigned char>(v & 0xFF)));
}

// Cuts `aDados` into blocks of at most kBytesPorBloco bytes, each padded
// with zeros to 256 and followed by its count.
template <typename Fn> void ForEachBlock(const std::string& aDados, Fn&& fn) {
    // Empty data makes no block at all; 300 bytes make two, with counts 255 and 45.
    for (size_t pos = 0; pos < aDados.size(); pos += TRUDuMTerPMTG::kBytesPorBloco) {
        std::string chunk = aDados.substr(pos, TRUDuMTerPMTG::kBytesPorBloco);
        // Taken before the padding, which would make every count 256.
        const size_t n = chunk.size();
        chunk.resize(256, '\0');
        chunk += Byte(static_cast<int>(n));
        fn(chunk);
    }
}

} // namespace

TRUDuMTerPMTG::TRUDuMTerPMTG(TRUDuMTer* aOwner) : TRUDuMTerClass(aOwner) {
    fpModeloStr = "PMTG";
}

std::string TRUDuMTerPMTG::PrepararCmd(uint16_t aCodigo, const std::string& aDados) {
    // The length field has 16 bits; a larger size would not fit, and the receiver would lose the
    // frame boundaries.
    if (aDados.size() > 0xFFFF) throw Exception("PMTG: dados maiores que 65535 bytes");
    // Code 51 with two data bytes starts 33 00 02 00 in hex; the length leaves out the four header
    // bytes.
    return IntToLEStr(aCodigo, 2) + IntToLEStr(static_cast<int64_t>(aDados.size()), 2) + aDados;
}

std::string TRUDuMTerPMTG::PrepararCmd(uint16_t aCodigo, int32_t aValor) {
    return PrepararCmd(aCodigo, IntToLEStr(static_cast<uint32_t>(aValor), 4));
}

// A string literal given as data would choose this overload, because pointer to bool beats the
// conversion to std::string. Pass a std::string, even for empty data.
std::string TRUDuMTerPMTG::PrepararCmd(uint16_t aCodigo, bool aValor) {
    return PrepararCmd(aCodigo, static_cast<int32_t>(aValor ? 1 : 0));
}

void TRUDuMTerPMTG::ComandoBackSpace(TRUDuMTerComandos& Comandos) {
    Comandos.New(PrepararCmd(pmtg::kBackSpace, std::string()), TimeOut());
}

// The sound-on frame is followed by a pause of the beep's length, then the
// sound-off frame.
void TRUDuMTerPMTG::ComandoBeep(TRUDuMTerComandos& Comandos, int aTempo) {
    Comandos.New(PrepararCmd(pmtg::kBeep, true), -aTempo);
    Comandos.New(PrepararCmd(pmtg::kBeep, false), TimeOut());
}

void TRUDuMTerPMTG::ComandoBoasVindas(TRUDuMTerComandos& Comandos) {
    Comandos.New(PrepararCmd(pmtg::kBoasVindas, std::string()), TimeOut());
}

void TRUDuMTerPMTG::ComandoDeslocarCursor(TRUDuMTerComandos& Comandos, int aValue) {
    // The first byte moves by lines and the second by columns, the same order as in
    // ComandoPosicionarCursor.
    Comandos.New(PrepararCmd(pmtg::kDeslocar, Byte(0) + Byte(aValue)), TimeOut());
}

void TRUDuMTerPMTG::ComandoDeslocarLinha(TRUDuMTerComandos& Comandos, int aValue) {
    Comandos.New(PrepararCmd(pmtg::kDeslocar, Byte(aValue) + Byte(0)), TimeOut());
}

// Text runs go out as text frames and every backspace as its own frame.
void TRUDuMTerPMTG::ComandoEco(TRUDuMTerComandos& Comandos, const std::string& aValue) {
    std::string text = LimparConteudoParaEnviarEcho(aValue);
    while (!text.empty()) {
        size_t p = text.find('\x08');
        // For "AB", a backspace and "C" this sends "AB", then later "C". With no backspace left, p
        // is npos and substr takes the whole rest. A leading backspace is preceded by a text frame
        // holding just its zero byte.
        ComandoEnviarTexto(Comandos, text.substr(0, p));
        if (p == std::string::npos) break;
        ComandoBackSpace(Comandos);
        text.erase(0, p + 1);
    }
}

void TRUDuMTerPMTG::ComandoEnviarParaParalela(TRUDuMTerComandos& Comandos, const std::string& aDados) {
    ForEachBlock(aDados, [&](const std::string& block) {
        Comandos.New(PrepararCmd(pmtg::kEnviarParalela, block), TimeOut());
    });
}

void TRUDuMTerPMTG::ComandoEnviarParaSerial(TRUDuMTerComandos& Comandos, const std::string& aDados,
                                            uint8_t aSerial) {
    // Ports count from 1 for callers and from 0 in the frame, so aSerial must be at least 1.
    const std::string port = Byte(aSerial - 1);
    // Queued once, ahead of the blocks, and even when aDados is empty.
    Comandos.New(PrepararCmd(pmtg::kPrepararSerial, port + IntToLEStr(1, 4)), TimeOut());
    ForEachBlock(aDados, [&](const std::string& block) {
        Comandos.New(PrepararCmd(pmtg::kEnviarSerial, port + block), TimeOut());
    });
}

void TRUDuMTerPMTG::ComandoEnviarTexto(TRUDuMTerComandos& Comandos, const std::string& aTexto) {
    // The closing zero counts as data, so the longest text PrepararCmd accepts is 65534 bytes.
    Comandos.New(PrepararCmd(pmtg::kTexto, aTexto + Byte(0)), TimeOut());
}

void TRUDuMTerPMTG::ComandoOnline(TRUDuMTerComandos& Comandos) {
    Comandos.New(PrepararCmd(pmtg::kOnline, std::string()), TimeOut());
}

void TRUDuMTerPMTG::ComandoPosicionarCursor(TRUDuMTerComandos& Comandos, int aLinha, int aColuna) {
    Comandos.New(PrepararCmd(pmtg::kPosicionarCursor, Byte(aLinha) + Byte(aColuna)), TimeOut());
}

void TRUDuMTerPMTG::ComandoLimparDisplay(TRUDuMTerComandos& Comandos) {
    Comandos.New(PrepararCmd(pmtg::kLimparDisplay, std::string()), TimeOut());
}

void TRUDuMTerPMTG::ComandoLimparLinha(TRUDuMTerComandos& Comandos, int aLinha) {
    Comandos.New(PrepararCmd(pmtg::kLimparLinha, Byte(aLinha)), TimeOut());
}

// Returns empty and leaves ABuffer untouched until a whole frame is there, so it can be called
// again after more bytes arrive. The code is not looked at here; RespostaReconhecida judges it.
std::string TRUDuMTerPMTG::ExtrairResposta(std::string& ABuffer, bool) {
    if (ABuffer.size() <= 3) return {};
    const size_t n = static_cast<size_t>(LEStrToInt(std::string_view(ABuffer).substr(2, 2)));
    if (ABuffer.size() < n + 4) return {};
    std::string reply = ABuffer.substr(0, n + 4);
    // Bytes of the next frame stay at the front of the buffer for the next call.
    ABuffer.erase(0, n + 4);
    return reply;
}

TRUDuMTerRespostaOnLine TRUDuMTerPMTG::RespostaOnLine(const std::string& aResposta) const {
    // The answer has a frame of its own.
    return aResposta.size() >= 2 &&
                   static_cast<uint16_t>(LEStrToInt(std::string_view(aResposta).substr(0, 2))) ==
                       pmtg::kOnlineResposta
               ? TRUDuMTerRespostaOnLine::Resposta
               : TRUDuMTerRespostaOnLine::Tecla;
}

// Looks at the code alone; length and data are checked by RespostaReconhecida.
bool TRUDuMTerPMTG::RespostaTecla(const std::string& aResposta) const {
    return aResposta.size() >= 2 &&
           static_cast<uint16_t>(LEStrToInt(std::string_view(aResposta).substr(0, 2))) == pmtg::kTecla;
}

bool TRUDuMTerPMTG::RespostaSerial(const std::string& aResposta) const {
    return aResposta.size() >= 2 &&
           static_cast<uint16_t>(LEStrToInt(std::string_view(aResposta).substr(0, 2))) == pmtg::kDadosSerial;
}

bool TRUDuMTerPMTG::RespostaReconhecida(const std::string& aResposta) const {
    if (aResposta.size() < 4) return false;
    const std::string_view r(aResposta);
    const auto code = static_cast<uint16_t>(LEStrToInt(r.substr(0, 2)));
    const auto n = static_cast<size_t>(LEStrToInt(r.substr(2, 2)));
    // Exactly one frame: missing or extra bytes both disqualify it.
    if (r.size() != n + 4) return false;
    switch (code) {
    case pmtg::kOnlineResposta:
        return n == 0;
    case pmtg::kTecla:
    case pmtg::kDadosSerial:
        return n > 0;
    default:
        break;
    }
    // The answer to a command carries the command's code plus one and
    // little or no data.
    static constexpr uint16_t kComandos[] = {
        pmtg::kOnline,           pmtg::kBoasVindas,   pmtg::kBackSpace,      pmtg::kLimparDisplay,
        pmtg::kPosicionarCursor, pmtg::kDeslocar,     pmtg::kTexto,          pmtg::kLimparLinha,
        pmtg::kPrepararSerial,   pmtg::kEnviarSerial, pmtg::kEnviarParalela, pmtg::kBeep};
    // Code 52 with one data byte passes as the answer to kTexto (51). The subtraction is done in
    // int, so code 0 gives -1 and matches nothing.
    return n <= 16 && std::find(std::begin(kComandos), std::end(kComandos), code - 1) != std::end(kComandos);
}

std::string TRUDuMTerPMTG::InterpretarResposta(const std::string& aRecebido) {
    std::string result;
    const std::string_view all(aRecebido);
    size_t pos = 0;
    // A frame needs its four header bytes; a shorter tail carries nothing.
    while (pos + 4 <= all.size()) {
        const auto code = static_cast<uint16_t>(LEStrToInt(all.substr(pos, 2)));
        const auto n = static_cast<size_t>(LEStrToInt(all.substr(pos + 2, 2)));
        // If the last frame is cut short, substr gives what is there, and the advance by n + 4
        // then ends the loop.
        const std::string_view data = all.substr(pos + 4, n);
        if (code == pmtg::kOnlineResposta && data.empty()) {
            result += "OnLine";
        } else if (code == pmtg::kTecla && !data.empty()) {
            result += data;
        } else if (code == pmtg::kDadosSerial && !data.empty()) {
            // Port byte, the device bytes, then their count.
            const size_t count = static_cast<unsigned char>(data.back());
            // The port and count bytes are not device data. Without the size test, a single data
            // byte would make the subtraction wrap around.
            const size_t available = data.size() >= 2 ? data.size() - 2 : 0;
            // Five data bytes with a count of 3 yield the middle three; a count of 10 is held to
            // the same three, so the count byte never enters the text.
            result += data.substr(1, std::min(count, available));
        }
        pos += n + 4;
    }
    return result;
}

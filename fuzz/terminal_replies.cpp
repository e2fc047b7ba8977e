// Replies of the four terminal protocols as the connection reads them: bytes
// arrive in chunks of any size, replies are cut from the buffer one by one
// and interpreted. Cutting always consumes what it returns, so the loop ends;
// no reply is both a key and a device's bytes, and with no terminator an
// STX-ETX or SB100 reply ends at its ETX, and nothing is dropped but one
// CR LF right behind its ETX and LFs ahead of it (a CR anywhere else is an
// Enter, kept).
//
// Input: model, terminator choice, weight flag, then chunks, each a length
// byte followed by that many bytes.
#include "FuzzCheck.h"
#include "FuzzInput.h"

#include "platform/Exception.h"
#include "terminals/server/RUDuMTer.h"
#include "terminals/server/RUDuMTerClass.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TRUDuMTerModelo models[] = {mtrVT100, mtrStxEtx, mtrPMTG, mtrSB100};
    static const char* terminators[] = {nullptr, "", "#13 | CR", "#3 | ETX", "#13#10"};
    fuzz::Input in(data, size);
    TRUDuMTer mter;
    std::string buffer;
    try {
        mter.SetModelo(models[in.Pick(4)]);
        if (const char* t = terminators[in.Pick(5)]) mter.SetTerminador(t);
        if (in.Flag()) mter.SetTerminadorBalanca("#3 | ETX");
        const bool weight = in.Flag();
        TRUDuMTerClass& mt = *mter.MTer();
        // STX-ETX and SB100 with no terminator cut each reply at its ETX.
        const bool cutsAtEtx = (mter.Modelo() == mtrStxEtx || mter.Modelo() == mtrSB100) &&
                               mter.TerminadorAsc().empty() && !weight;
        while (!in.Empty()) {
            const unsigned length = in.Byte();
            for (unsigned i = 0; i < length && !in.Empty(); ++i)
                buffer.push_back(static_cast<char>(in.Byte()));
            for (;;) {
                const std::string before = buffer;
                const std::string reply = mt.ExtrairResposta(buffer, weight);
                if (reply.empty()) break;
                fuzz::Check(buffer.size() < before.size(), "a reply is taken out of the buffer");
                fuzz::Check(!(mt.RespostaTecla(reply) && mt.RespostaSerial(reply)),
                            "a reply is never both a key and a device's bytes");
                const std::string taken = before.substr(0, before.size() - buffer.size());
                if (cutsAtEtx) {
                    // A reply ends at its ETX.
                    const auto etx = reply.find('\x03');
                    fuzz::Check(etx == std::string::npos || etx == reply.size() - 1 ||
                                    reply.front() == '\x06' || reply.front() == '\x15',
                                "an STX-ETX reply ends at its ETX");
                    fuzz::Check(reply.front() != '\n', "a LF at the head is no reply");
                    // What was taken: LFs ahead of the reply, the reply, and
                    // behind it one CR LF if the reply ends at its ETX.
                    const std::size_t lfs = taken.find_first_not_of('\n');
                    const std::string rest = lfs == std::string::npos ? std::string() : taken.substr(lfs);
                    fuzz::Check(rest.compare(0, reply.size(), reply) == 0, "the reply is what was taken");
                    const std::string behind = rest.size() >= reply.size() ? rest.substr(reply.size()) : "";
                    fuzz::Check(behind.empty() || (behind == "\r\n" && reply.back() == '\x03'),
                                "only a CR LF right behind an ETX is dropped");
                } else {
                    fuzz::Check(taken == reply, "nothing but the reply is taken");
                }
                mt.InterpretarResposta(reply);
            }
        }
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    return 0;
}

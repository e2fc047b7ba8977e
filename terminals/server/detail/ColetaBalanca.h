// A terminal's scale bytes, gathered until its driver reads a whole frame.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace terminal_detail {

// The bytes of a terminal's scale as they arrive in pieces, gathered until
// the scale's driver reads a whole frame of its own, as it reads its own
// port: a weight comes only from a whole frame. The pieces are a PMTG
// terminal's serial-data frames (its device's bytes, never a key), or the
// replies of a terminal that forwards its scale's bytes as they come among
// its keys (STX-ETX, SB100, VT100), which are the scale's only while they
// can still be its frame.
//
// A plain object (no driver, socket or clock), told each piece with the
// driver's judgement of bytes (Juiz). It answers whether the piece is the
// scale's, which bytes held before it turned out to be no frame (released
// to be what they are: keys, or on PMTG dropped), and, once the pieces that
// settled together are over, the reading due: the newest whole frame, unless
// the start of a newer one follows it (frames that arrive together are one
// reading, the newest, and the newest is still coming). A frame already read
// takes in the bytes that keep it whole (its line end, come apart from it):
// they are no new reading. Main thread only.
class ColetaBalanca {
public:
    using Tempo = std::chrono::steady_clock::time_point;

    // What the scale's driver tells of bytes.
    struct Juiz {
        // One whole frame of the scale's, as the driver reads it.
        std::function<bool(const std::string&)> inteiro;
        // The start of one, its rest still to come (see
        // TRUDuBALClass::InicioDeQuadro).
        std::function<bool(const std::string&)> inicio;
    };
    // How a piece is taken. guarda: a start waits for its rest (a PMTG
    // terminal's serial data always; another terminal's replies during a
    // weighing only, when a key typed meanwhile is no such start).
    // descarta: bytes that are no frame are the scale's all the same, and
    // are dropped up to the first start in them (a PMTG terminal's serial
    // data).
    struct Modo {
        bool guarda = false;
        bool descarta = false;
    };
    // What became of a piece.
    struct Resultado {
        bool daBalanca = false;  // the scale's: held, joined to a frame, or dropped
        std::string descartados; // the scale's bytes that are no frame (descarta)
        // Bytes held before that turned out no frame: what they are (keys),
        // delivered before the piece; and, before them, the reading they
        // followed.
        std::string soltos;
        std::optional<std::string> leituraAntes;
    };
    // A scale frame is no longer than this: bytes beyond it are no start.
    static constexpr size_t kMaximo = 256;

    Resultado Junta(const std::string& aPeca, const Juiz& aJuiz, Modo aModo, Tempo aAgora);
    // The pieces that settled together are over: the reading due (a whole
    // frame's bytes as they came), if any; it is then read.
    std::optional<std::string> Leitura(Tempo aAgora);
    // The scale's wait is over (its time-out): the newest whole frame not
    // read yet, if any, and, when aSolta, the bytes held for a frame's rest
    // (released: what they are); without it they wait on for their rest (a
    // frame come late is the scale's all the same).
    struct Fim {
        std::optional<std::string> leitura;
        std::string soltos;
    };
    Fim Esgota(bool aSolta, Tempo aAgora);
    // The scale is asked again: what came before is no part of its answer,
    // as a driver clears its port's input before it asks. aPedacos: the
    // bytes held for a rest go too (they are the scale's own); else they
    // stay to be judged (they may be keys).
    void NovaPesagem(bool aPedacos);
    // The scale was asked and no frame of it was read since, nor did its
    // wait run out: a weighing, also of a scale that sends on its own (its
    // request sends nothing, and nothing times out).
    bool Pesando() const { return FPesando; }
    // The scale's bytes stopped coming (where keys come too, a piece that
    // comes later is no part of a frame: a frame's bytes come one right
    // behind the other): what was held is released as Junta releases it,
    // and a frame read takes nothing more in.
    Resultado Interrompe(Tempo aAgora);
    // When the last piece joined the scale's bytes, or its frame was read
    // (none: nothing is gathered).
    std::optional<Tempo> UltimaPeca() const;
    // Bytes wait for their rest.
    bool Guardando() const { return !FResto.empty(); }

private:
    // A piece judged on its own, with nothing held before it.
    void Novo(const std::string& aPeca, const Juiz& aJuiz, Modo aModo, Resultado& r);
    static bool Cabe(const std::string& s) { return s.size() <= kMaximo; }

    // The newest whole frame, whether it was read, and when the last piece
    // joined or it was read.
    std::optional<std::string> FQuadro;
    bool FLida = false;
    Tempo FUltimaPeca{};
    // Bytes after it (or, without one, from the start) held for their rest.
    std::string FResto;
    bool FPesando = false;
};

} // namespace terminal_detail

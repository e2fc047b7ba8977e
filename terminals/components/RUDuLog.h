// A component log written by a thread of its own, kept to a few files of
// bounded size.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

// Lines handed to Escreve go to their file in the order given, written by
// the log's own thread: the caller (the main thread, for the terminal
// component) never waits for the disk. They go in batches: the line that
// finds the writer idle wakes it, and it takes the lines that come within
// kJuntaMs along (waking it for each line cost the caller a system call a
// line, a good part of its time with many terminals); Descarrega, the end,
// or kLoteCheio bytes waiting cut that short.
//
// Size: before a write would take the file past TamanhoMaximo bytes, the
// file is renamed "<name>.1" (".1" to ".2" and so on, the oldest of
// ArquivosGuardados dropped) and a new one begun. Lines waiting beyond
// kMaxPendente bytes (a disk slower than the lines come) are dropped and
// counted; the count is written in their place.
//
// The file stays open between writes: when the process has no descriptor
// left (a flood of clients), the log still takes its lines, among them the
// one that says so. It is opened again when its name leads to another file
// (it was moved or removed) and after each rotation; until the new file
// opens, lines go on to the one open. A file that does not take its bytes
// within kEsperaEscritaMs (a FIFO nobody reads) loses them: neither the
// writer nor a stop waits on it longer.
//
// Only the user's own file is written: a plain file of one name, or a FIFO
// (a collector of the lines). A symbolic link at the name (planted before
// the first line, or after the file was moved) is not followed, nothing is
// made where it leads, and a rotation moves names, never writing through
// one; such a name, a directory, a device or another user's file is refused
// as a file that cannot be written. A file of the user's that has another
// name as well (a backup made it a hard link, before the log opened it or
// while it was open: looked at before every batch of lines) is not written
// either, but not lost: it is moved aside as a rotation moves the file, a
// new one is begun, and its first line says so.
//
// Failures: a file that cannot be written (a read-only or full folder, a
// missing one, a refused name) is said once on standard error, naming the
// file and the reason, and said again only after writing it has worked
// meanwhile. Nothing is raised to the caller.
//
// Life cycle: the thread starts with the first line; Descarrega waits until
// every line handed in so far is written (or failed); the destructor does
// that, ends the thread and closes the file. Escreve and Descarrega may be
// called from any thread; the settings are for before the first line.
class TRUDuArquivoLog {
public:
    TRUDuArquivoLog() = default;
    ~TRUDuArquivoLog();
    TRUDuArquivoLog(const TRUDuArquivoLog&) = delete;
    TRUDuArquivoLog& operator=(const TRUDuArquivoLog&) = delete;

    static constexpr uint64_t kTamanhoPadrao = 10 * 1024 * 1024;
    static constexpr int kGuardadosPadrao = 3;
    static constexpr size_t kMaxPendente = 8 * 1024 * 1024;
    static constexpr size_t kLoteCheio = kMaxPendente / 4;
    static constexpr int kEsperaEscritaMs = 1000;
    static constexpr int kJuntaMs = 20;

    // Appends the line and CR LF to the file (nothing for an empty name).
    void Escreve(const std::string& aArquivo, const std::string& aLinha);
    void Descarrega();

    uint64_t TamanhoMaximo() const { return FTamanhoMaximo; }
    void SetTamanhoMaximo(uint64_t Value) { FTamanhoMaximo = Value; }
    int ArquivosGuardados() const { return FGuardados; }
    void SetArquivosGuardados(int Value) { FGuardados = Value < 1 ? 1 : Value; }

private:
    struct Linha {
        std::string arquivo;
        std::string texto;
    };
    void Executa();
    // Writes lines of one file; false (with the reason) when it failed.
    bool Grava(const std::string& aArquivo, const std::string& aBytes, std::string& aErro);
    void Roda(const std::string& aArquivo);
    // Opens aArquivo for appending (made when missing), only as the user's
    // own file (one with another name moved aside first, aAviso then saying
    // so); -1 and aErro on failure.
    int Abre(const std::string& aArquivo, std::string& aErro, std::string& aAviso);
    // The file open against its name: still the one at its name, another
    // file there (a link at the name is another file), or the one at its
    // name with another name as well.
    enum class Aberto { OArquivo, Outro, ComOutroNome };
    Aberto ComoEstaOAberto() const;
    // The first line of the file begun when the one at its name had another
    // name as well.
    static std::string AvisoOutroNome(const std::string& aArquivo);
    void Fecha();

    uint64_t FTamanhoMaximo = kTamanhoPadrao;
    int FGuardados = kGuardadosPadrao;

    std::mutex FLock;
    std::condition_variable FChegou;  // lines to write, or the end
    std::condition_variable FGravado; // the writer caught up
    std::deque<Linha> FFila;
    size_t FPendente = 0;                 // bytes in FFila
    uint64_t FDescartadas = 0;            // lines dropped since the last write
    uint64_t FEntregues = 0, FFeitas = 0; // lines handed in, lines done
    uint64_t FPressa = 0;                 // lines a Descarrega waits for
    bool FFim = false;
    std::string FFalhando; // the file whose failure was said (until it works)
    // The writer thread's own: the file open and its name.
    int FAberto = -1;
    std::string FNomeAberto;
    std::thread FThread;
};

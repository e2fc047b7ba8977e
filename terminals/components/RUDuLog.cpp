// A component log written by a thread of its own, kept to a few files of
// bounded size.
#include "terminals/components/RUDuLog.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "framework/Cleanup.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "terminals/components/RUDuConsts.h"

TRUDuArquivoLog::~TRUDuArquivoLog() {
    {
        std::lock_guard<std::mutex> g(FLock);
        FFim = true;
    }
    FChegou.notify_all();
    if (FThread.joinable()) FThread.join();
    Fecha();
}

void TRUDuArquivoLog::Escreve(const std::string& aArquivo, const std::string& aLinha) {
    if (aArquivo.empty()) return;
    bool acorda = false;
    {
        std::lock_guard<std::mutex> g(FLock);
        if (FFim) return;
        if (!FThread.joinable()) FThread = std::thread([this] { Executa(); });
        if (FPendente + aLinha.size() > kMaxPendente) {
            // The disk does not keep up: the caller must not wait for it,
            // nor memory grow without end.
            ++FDescartadas;
            return;
        }
        // Lines behind others find the writer awake or about to take them.
        acorda = FFila.empty() || FPendente + aLinha.size() >= kLoteCheio;
        FPendente += aLinha.size();
        ++FEntregues;
        FFila.push_back({aArquivo, aLinha});
    }
    if (acorda) FChegou.notify_one();
}

void TRUDuArquivoLog::Descarrega() {
    std::unique_lock<std::mutex> g(FLock);
    const uint64_t ate = FEntregues;
    FPressa = std::max(FPressa, ate);
    FChegou.notify_one();
    FGravado.wait(g, [&] { return FFeitas >= ate || !FThread.joinable(); });
}

void TRUDuArquivoLog::Executa() {
    std::unique_lock<std::mutex> g(FLock);
    for (;;) {
        FChegou.wait(g, [&] { return !FFila.empty() || FFim; });
        if (FFila.empty()) break;
        FChegou.wait_for(g, std::chrono::milliseconds(kJuntaMs),
                         [&] { return FFim || FPressa > FFeitas || FPendente >= kLoteCheio; });
        std::deque<Linha> lote;
        lote.swap(FFila);
        FPendente = 0;
        const uint64_t descartadas = FDescartadas;
        FDescartadas = 0;
        uint64_t perdidas = 0;
        g.unlock();

        // What this thread cannot handle (no memory left for a batch's
        // text) costs the batch, never the process: its lines count as
        // dropped, said with the next batch, and the failure is reported.
        size_t i = 0;
        size_t gravadas = 0;
        try {
            if (descartadas != 0)
                lote.front().texto = "-- " + std::to_string(descartadas) + " linhas do log descartadas" +
                                     CRLF + lote.front().texto;
            // Lines of one file go out together, in pieces of a quarter of the
            // size bound at most, so a piece never takes a file far past it.
            const uint64_t peca = std::max<uint64_t>(FTamanhoMaximo / 4, 1);
            while (i < lote.size()) {
                const std::string& arquivo = lote[i].arquivo;
                std::string bytes;
                for (;
                     i < lote.size() && lote[i].arquivo == arquivo && (bytes.empty() || bytes.size() < peca);
                     ++i) {
                    bytes += lote[i].texto;
                    bytes += CRLF;
                }
                std::string erro;
                if (Grava(arquivo, bytes, erro)) {
                    if (FFalhando == arquivo) FFalhando.clear();
                } else if (FFalhando != arquivo) {
                    FFalhando = arquivo;
                    platform::WriteStandardError("Log \"" + arquivo + "\" não pode ser escrito: " + erro);
                }
                gravadas = i;
            }
        } catch (...) {
            perdidas = lote.size() - gravadas;
            ReportDroppedFailure(std::current_exception());
        }

        g.lock();
        FDescartadas += perdidas;
        FFeitas += lote.size();
        FGravado.notify_all();
    }
    FGravado.notify_all();
}

int TRUDuArquivoLog::Abre(const std::string& aArquivo, std::string& aErro, std::string& aAviso) {
    namespace files = platform::files;
    // Made without truncating (another writer may have made it meanwhile),
    // and only the user's own file: the log's folder may be open to others,
    // and a link planted at the name would have the terminals' traffic
    // appended to whatever it leads to, or a file made there.
    int erro = 0;
    int handle = files::OpenOwnForAppend(aArquivo, erro);
    if (handle < 0 && erro == files::kErrorMoreNames) {
        // The user's own file with a second name: mostly a backup that
        // linked it (cp -al, a snapshot tool), whose copy each line appended
        // here would change. Refusing it lost the log for the whole run; it
        // is moved aside as a rotation moves it (only names move: neither
        // it nor a file a planted link names is written) and a new one begun.
        Roda(aArquivo);
        handle = files::OpenOwnForAppend(aArquivo, erro);
        if (handle >= 0) aAviso = AvisoOutroNome(aArquivo);
    }
    if (handle < 0) aErro = erro == 0 ? std::string("sem leitor") : files::ErrorText(erro);
    return handle;
}

TRUDuArquivoLog::Aberto TRUDuArquivoLog::ComoEstaOAberto() const {
    namespace files = platform::files;
    // The name itself, not where a link at it leads: a file moved away and
    // a link put in its place is another file, opened again (and refused).
    // Nothing at the name (the file was removed): made again.
    files::FileId nome, aberto;
    bool outroNome = false;
    if (!files::NameFileId(FNomeAberto, nome) || !files::HandleFileId(FAberto, aberto, &outroNome) ||
        !(aberto == nome))
        return Aberto::Outro;
    return outroNome ? Aberto::ComOutroNome : Aberto::OArquivo;
}

std::string TRUDuArquivoLog::AvisoOutroNome(const std::string& aArquivo) {
    return "-- o log tinha outro nome (link de uma cópia): guardado como \"" + aArquivo + ".1\"";
}

void TRUDuArquivoLog::Fecha() {
    platform::files::Close(FAberto);
    FAberto = -1;
    FNomeAberto.clear();
}

bool TRUDuArquivoLog::Grava(const std::string& aArquivo, const std::string& aBytes, std::string& aErro) {
    namespace files = platform::files;
    // What opening the file had to do first, said at the head of the new file.
    std::string aviso;
    if (FAberto >= 0 && FNomeAberto != aArquivo) Fecha();
    if (FAberto >= 0) {
        switch (ComoEstaOAberto()) {
        case Aberto::OArquivo:
            break;
        case Aberto::Outro:
            Fecha();
            break;
        case Aberto::ComOutroNome:
            // A name linked to it while it was open (a backup that ran
            // meanwhile): the reason it is not written when it opens holds
            // now too, so it is moved aside as then, looked at before every
            // batch of lines, and the lines go on in a new file.
            Roda(aArquivo);
            Fecha();
            aviso = AvisoOutroNome(aArquivo);
            break;
        }
    }
    if (FAberto < 0) {
        FAberto = Abre(aArquivo, aErro, aviso);
        if (FAberto < 0) return false;
        FNomeAberto = aArquivo;
    }
    // Rotated only once the name has opened as the log's own file (one an
    // earlier run left at its bound included), so a name that is refused
    // moves nothing.
    const int64_t tamanho = files::Size(FAberto);
    if (tamanho > 0 && static_cast<uint64_t>(tamanho) + aBytes.size() > FTamanhoMaximo) {
        Roda(aArquivo);
        // The new file takes the lines once it opens; until then they go
        // on to the one open (now the first of the older files).
        std::string erro;
        if (const int novo = Abre(aArquivo, erro, aviso); novo >= 0) {
            files::Close(FAberto);
            FAberto = novo;
        }
    }
    std::string comAviso;
    if (!aviso.empty()) comAviso = aviso + CRLF + aBytes;
    const std::string& bytes = aviso.empty() ? aBytes : comAviso;
    size_t feito = 0;
    while (feito < bytes.size()) {
        int erro = 0;
        const int64_t n =
            files::WriteNoWait(FAberto, bytes.data() + feito, static_cast<int64_t>(bytes.size() - feito),
                               kEsperaEscritaMs, erro);
        if (n <= 0) {
            aErro = n == 0 ? std::string("sem leitor") : files::ErrorText(erro);
            Fecha();
            return false;
        }
        feito += static_cast<size_t>(n);
    }
    return true;
}

void TRUDuArquivoLog::Roda(const std::string& aArquivo) {
    // A rename moves or replaces the name itself: a link planted at one of
    // the older names is moved along or dropped, never written through.
    std::error_code ec;
    for (int k = FGuardados - 1; k >= 1; --k)
        std::filesystem::rename(aArquivo + "." + std::to_string(k), aArquivo + "." + std::to_string(k + 1),
                                ec);
    std::filesystem::rename(aArquivo, aArquivo + ".1", ec);
}

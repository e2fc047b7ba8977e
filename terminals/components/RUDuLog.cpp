// A component log written by a thread of its own, kept to a few files of
// bounded size.
#include "terminals/components/RUDuLog.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <vector>

#include "terminals/components/RUDuConsts.h"

TRUDuArquivoLog::~TRUDuArquivoLog() {
    {
        std::lock_guard<std::mutex> g(FLock);
        FFim = true;
    }
    FChegou.notify_all();
    if (FThread.joinable()) FThread.join();
}

void TRUDuArquivoLog::Escreve(const std::string& aArquivo, const std::string& aLinha) {
    if (aArquivo.empty()) return;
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
        FPendente += aLinha.size();
        ++FEntregues;
        FFila.push_back({aArquivo, aLinha});
    }
    FChegou.notify_one();
}

void TRUDuArquivoLog::Descarrega() {
    std::unique_lock<std::mutex> g(FLock);
    const uint64_t ate = FEntregues;
    FGravado.wait(g, [&] { return FFeitas >= ate || !FThread.joinable(); });
}

void TRUDuArquivoLog::Executa() {
    std::unique_lock<std::mutex> g(FLock);
    for (;;) {
        FChegou.wait(g, [&] { return !FFila.empty() || FFim; });
        if (FFila.empty()) break;
        std::deque<Linha> lote;
        lote.swap(FFila);
        FPendente = 0;
        const uint64_t descartadas = FDescartadas;
        FDescartadas = 0;
        g.unlock();

        if (descartadas != 0)
            lote.front().texto = "-- " + std::to_string(descartadas) + " linhas do log descartadas" + CRLF +
                                 lote.front().texto;
        // Lines of one file go out together, in pieces of a quarter of the
        // size bound at most, so a piece never takes a file far past it.
        const uint64_t peca = std::max<uint64_t>(FTamanhoMaximo / 4, 1);
        size_t i = 0;
        while (i < lote.size()) {
            const std::string& arquivo = lote[i].arquivo;
            std::string bytes;
            for (; i < lote.size() && lote[i].arquivo == arquivo && (bytes.empty() || bytes.size() < peca);
                 ++i) {
                bytes += lote[i].texto;
                bytes += CRLF;
            }
            std::string erro;
            if (Grava(arquivo, bytes, erro)) {
                if (FFalhando == arquivo) FFalhando.clear();
            } else if (FFalhando != arquivo) {
                FFalhando = arquivo;
                std::cerr << "Log \"" << arquivo << "\" não pode ser escrito: " << erro << std::endl;
            }
        }

        g.lock();
        FFeitas += lote.size();
        FGravado.notify_all();
    }
    FGravado.notify_all();
}

bool TRUDuArquivoLog::Grava(const std::string& aArquivo, const std::string& aBytes, std::string& aErro) {
    std::error_code ec;
    const auto tamanho = std::filesystem::file_size(aArquivo, ec);
    if (!ec && tamanho > 0 && tamanho + aBytes.size() > FTamanhoMaximo) Roda(aArquivo);
    std::FILE* f = std::fopen(aArquivo.c_str(), "ab");
    if (!f) {
        aErro = std::strerror(errno);
        return false;
    }
    const size_t escrito = std::fwrite(aBytes.data(), 1, aBytes.size(), f);
    const int erroEscrita = errno;
    // A full disk may only show when the buffered bytes go out at the close.
    const bool fechou = std::fclose(f) == 0;
    if (escrito != aBytes.size() || !fechou) {
        aErro = std::strerror(escrito != aBytes.size() ? erroEscrita : errno);
        return false;
    }
    return true;
}

void TRUDuArquivoLog::Roda(const std::string& aArquivo) {
    std::error_code ec;
    for (int k = FGuardados - 1; k >= 1; --k)
        std::filesystem::rename(aArquivo + "." + std::to_string(k), aArquivo + "." + std::to_string(k + 1),
                                ec);
    std::filesystem::rename(aArquivo, aArquivo + ".1", ec);
}

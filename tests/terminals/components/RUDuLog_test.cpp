// The component log written off the caller's thread: order, rotation by
// size, a file moved or removed under it, one nobody reads, and a file that
// cannot be written said once on standard error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/TestSupport.h"
#include "terminals/components/RUDuLog.h"

namespace {

std::string Le(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ComponentLogFile, LinesGoInOrderAndTheFilesStayWithinTheirSize) {
    testsupport::TempDir dir;
    const std::string log = dir.File("mt.log");
    TRUDuArquivoLog arquivo;
    arquivo.SetTamanhoMaximo(1000);
    arquivo.SetArquivosGuardados(2);
    for (int i = 0; i < 200; ++i) {
        char linha[64];
        std::snprintf(linha, sizeof linha, "linha %03d %s", i, std::string(38, '.').c_str());
        arquivo.Escreve(log, linha);           // 48 bytes and CR LF
        if (i % 17 == 0) arquivo.Descarrega(); // pieces of every size
    }
    arquivo.Descarrega();
    EXPECT_FALSE(std::filesystem::exists(log + ".3"));
    std::string todas;
    for (const std::string& nome : {log + ".2", log + ".1", log}) {
        ASSERT_TRUE(std::filesystem::exists(nome)) << nome;
        EXPECT_LE(std::filesystem::file_size(nome), 1000u) << nome;
        todas += Le(nome);
    }
    // The newest lines are kept, oldest first, none cut or repeated.
    ASSERT_GE(todas.size(), 50u * 40);
    ASSERT_EQ(todas.size() % 50, 0u);
    const size_t n = todas.size() / 50;
    for (size_t k = 0; k < n; ++k) {
        char esperada[64];
        std::snprintf(esperada, sizeof esperada, "linha %03zu %s\r\n", 200 - n + k,
                      std::string(38, '.').c_str());
        ASSERT_EQ(todas.substr(k * 50, 50), esperada) << k;
    }
}

TEST(ComponentLogFile, AFileThatCannotBeWrittenIsSaidOnceOnStandardError) {
    testsupport::TempDir dir;
    std::ofstream(dir.File("arquivo")) << "x"; // a file where the folder should be
    const std::string log = dir.File("arquivo/mt.log");
    const std::string bom = dir.File("mt.log");
    testing::internal::CaptureStderr();
    {
        TRUDuArquivoLog arquivo;
        for (int i = 0; i < 50; ++i) {
            arquivo.Escreve(log, "perdida");
            arquivo.Descarrega();
        }
        arquivo.Escreve(bom, "escrita");
    }
    const std::string erro = testing::internal::GetCapturedStderr();
    EXPECT_EQ(erro, "Log \"" + log + "\" não pode ser escrito: Not a directory\n");
    EXPECT_EQ(Le(bom), "escrita\r\n"); // the destructor writes what was handed in
}

// The log keeps its file open between lines; a file moved away (another
// program rotating it) or removed is not written to any more: the lines go
// to a file by the log's name again.
TEST(ComponentLogFile, LinesFollowTheNameWhenTheFileIsMovedOrRemoved) {
    struct Caso {
        const char* oque;
        bool move; // moved away; otherwise removed
    };
    for (const Caso& c : {Caso{"moved", true}, Caso{"removed", false}}) {
        SCOPED_TRACE(c.oque);
        testsupport::TempDir dir;
        const std::string log = dir.File("mt.log");
        TRUDuArquivoLog arquivo;
        arquivo.Escreve(log, "antes");
        arquivo.Descarrega();
        if (c.move)
            std::filesystem::rename(log, log + ".velho");
        else
            std::filesystem::remove(log);
        arquivo.Escreve(log, "depois");
        arquivo.Descarrega();
        EXPECT_EQ(Le(log), "depois\r\n");
        if (c.move) {
            EXPECT_EQ(Le(log + ".velho"), "antes\r\n");
        }
    }
}

// A log on a FIFO whose reader never reads (a collector that hangs): lines
// that find no room are dropped after a bounded wait, so neither Descarrega
// nor the destructor (a program's stop) waits for ever.
TEST(ComponentLogFile, AFileNobodyReadsHoldsNeitherTheFlushNorTheEnd) {
    testsupport::TempDir dir;
    const std::string fifo = dir.File("mt.log");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int cano = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(cano, 0);
    const std::string bloco(4096, 'x');
    while (::write(cano, bloco.data(), bloco.size()) > 0) {
    }
    testing::internal::CaptureStderr();
    // On a thread of its own: before the bound, it never came back.
    auto* arquivo = new TRUDuArquivoLog();
    std::promise<void> feito;
    std::future<void> fim = feito.get_future();
    std::thread escritor([arquivo, &fifo, &feito] {
        for (int i = 0; i < 3; ++i) {
            arquivo->Escreve(fifo, std::string(1000, 'l'));
            arquivo->Descarrega();
        }
        delete arquivo;
        feito.set_value();
    });
    const bool terminou = fim.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (terminou)
        escritor.join();
    else
        escritor.detach(); // stuck for good: the process's end takes it
    const std::string erro = testing::internal::GetCapturedStderr();
    ::close(cano);
    ASSERT_TRUE(terminou) << "the log waited for a reader that never reads";
    EXPECT_NE(erro.find("não pode ser escrito"), std::string::npos) << erro;
}

} // namespace

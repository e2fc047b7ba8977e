// The component log written off the caller's thread: order, rotation by
// size, a file moved or removed under it, one nobody reads, a file that
// cannot be written said once on standard error, and only the user's own
// file written (no link at its name followed).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Lines go in batches; a batch does not wait for a drain or more lines to
// end, neither the first nor one begun after the writer went idle.
TEST(ComponentLogFile, LinesReachTheFileUnaskedBatchAfterBatch) {
    testsupport::TempDir dir;
    const std::string log = dir.File("mt.log");
    TRUDuArquivoLog arquivo;
    const auto chega = [&](const std::string& conteudo) {
        return testsupport::WaitUntil([&] { return Le(log) == conteudo; }, 5000);
    };
    arquivo.Escreve(log, "um");
    arquivo.Escreve(log, "dois");
    EXPECT_TRUE(chega("um\r\ndois\r\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * TRUDuArquivoLog::kJuntaMs));
    arquivo.Escreve(log, "tres");
    EXPECT_TRUE(chega("um\r\ndois\r\ntres\r\n"));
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

// What is planted at the log's name that is not the user's own file, before
// the first line or after the file was moved or removed (the log opens its
// name again then): nothing reaches the file it leads to, nothing is made
// where a dangling link points, and the refusal is said once.
TEST(ComponentLogFile, WritesNothingThroughWhatIsPlantedAtItsName) {
    struct Caso {
        const char* oque;
        bool depois;   // planted after the first line went to the log's own file
        bool comoRoot; // another user's file: made with chown
        const char* motivo;
        // Plants at `log`; `alvo` holds text, `ausente` does not exist.
        std::function<void(const std::string& log, const std::string& alvo, const std::string& ausente)>
            planta;
    };
    int leitor = -1; // the reading end of another user's FIFO
    const auto ligacao = [](const std::string& log, const std::string& para) {
        ASSERT_EQ(::symlink(para.c_str(), log.c_str()), 0);
    };
    const auto deOutro = [](const std::string& log) { ASSERT_EQ(::chown(log.c_str(), 65534, 65534), 0); };
    const Caso casos[] = {
        {"a link to a file", false, false, "a symbolic link is at the name",
         [&](auto& log, auto& alvo, auto&) { ligacao(log, alvo); }},
        {"a dangling link", false, false, "a symbolic link is at the name",
         [&](auto& log, auto&, auto& ausente) { ligacao(log, ausente); }},
        {"a link once the file was moved", true, false, "a symbolic link is at the name",
         [&](auto& log, auto& alvo, auto&) {
             std::filesystem::rename(log, log + ".velho");
             ligacao(log, alvo);
         }},
        {"a dangling link once the file was removed", true, false, "a symbolic link is at the name",
         [&](auto& log, auto&, auto& ausente) {
             std::filesystem::remove(log);
             ligacao(log, ausente);
         }},
        {"a hard link to another user's file", false, true, "not a plain file of this user",
         [&](auto& log, auto& alvo, auto&) {
             deOutro(alvo);
             std::filesystem::create_hard_link(alvo, log);
         }},
        {"a directory", false, false, "Is a directory",
         [](auto& log, auto&, auto&) { std::filesystem::create_directory(log); }},
        {"another user's file", false, true, "not a plain file of this user",
         [&](auto& log, auto&, auto&) {
             std::ofstream(log) << "de outro\n";
             deOutro(log);
         }},
        {"another user's FIFO with a reader", false, true, "not a plain file of this user",
         [&](auto& log, auto&, auto&) {
             ASSERT_EQ(::mkfifo(log.c_str(), 0666), 0);
             deOutro(log);
             leitor = ::open(log.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             ASSERT_GE(leitor, 0);
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.oque);
        if (c.comoRoot && ::geteuid() != 0) continue; // only root makes another user's file
        testsupport::TempDir dir;
        const std::string log = dir.File("mt.log"), alvo = dir.File("alvo"), ausente = dir.File("ausente");
        std::ofstream(alvo) << "original\n";
        testing::internal::CaptureStderr();
        {
            TRUDuArquivoLog arquivo;
            if (c.depois) {
                arquivo.Escreve(log, "antes");
                arquivo.Descarrega();
            }
            c.planta(log, alvo, ausente);
            for (int i = 0; i < 5; ++i) {
                arquivo.Escreve(log, "linha do terminal");
                arquivo.Descarrega();
            }
        }
        const std::string erro = testing::internal::GetCapturedStderr();
        EXPECT_EQ(erro, "Log \"" + log + "\" não pode ser escrito: " + std::string(c.motivo) + "\n");
        EXPECT_EQ(Le(alvo), "original\n");
        EXPECT_FALSE(std::filesystem::exists(ausente));
        if (std::filesystem::exists(log + ".velho")) {
            EXPECT_EQ(Le(log + ".velho"), "antes\r\n");
        }
        if (std::string(c.oque) == "another user's file") {
            EXPECT_EQ(Le(log), "de outro\n");
        }
        if (leitor >= 0) {
            char byte;
            EXPECT_LT(::read(leitor, &byte, 1), 1) << "the FIFO got lines";
            ::close(leitor);
            leitor = -1;
        }
    }
}

// A file of the user's own that has a second name (a backup that linked
// it between two runs, or a link planted to another of the user's files) is
// not written, but the log is not lost either: the name is moved aside as a
// rotation moves it, a new file takes the lines, and its first line says so,
// once.
TEST(ComponentLogFile, AFileOfTheUsersWithASecondNameIsMovedAsideAndANewOneBegun) {
    struct Caso {
        const char* oque;
        bool backup; // the log's own file, linked by a backup; else a link planted to `alvo`
    };
    for (const Caso& c : {Caso{"a backup's hard link to the log", true},
                          Caso{"a hard link to another file of the user's", false}}) {
        SCOPED_TRACE(c.oque);
        testsupport::TempDir dir;
        const std::string log = dir.File("mt.log"), alvo = dir.File("alvo");
        std::ofstream(log + ".1") << "rodado\n";
        if (c.backup) {
            std::ofstream(log) << "da outra vez\r\n";
            std::filesystem::create_hard_link(log, alvo);
        } else {
            std::ofstream(alvo) << "original\n";
            std::filesystem::create_hard_link(alvo, log);
        }
        const std::string antes = Le(alvo);
        testing::internal::CaptureStderr();
        {
            TRUDuArquivoLog arquivo;
            for (int i = 0; i < 3; ++i) {
                arquivo.Escreve(log, "linha " + std::to_string(i));
                arquivo.Descarrega();
            }
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        // Nothing reached the other name; what was at the log's name is the
        // first older file, and the older ones moved along.
        EXPECT_EQ(Le(alvo), antes);
        EXPECT_EQ(Le(log + ".1"), antes);
        EXPECT_EQ(Le(log + ".2"), "rodado\n");
        EXPECT_EQ(Le(log), "-- o log tinha outro nome (link de uma cópia): guardado como \"" + log +
                               ".1\"\r\nlinha 0\r\nlinha 1\r\nlinha 2\r\n");
        EXPECT_EQ(std::filesystem::hard_link_count(log), 1u);
    }
}

// The same when the backup links the file while the log has it open: the
// lines after the link go to a new file from the next one on, not into the
// backup's copy until the program starts again.
TEST(ComponentLogFile, AHardLinkMadeWhileTheFileIsOpenTakesNoLineAfterIt) {
    testsupport::TempDir dir;
    const std::string log = dir.File("mt.log"), copia = dir.File("copia");
    testing::internal::CaptureStderr();
    {
        TRUDuArquivoLog arquivo;
        arquivo.Escreve(log, "antes");
        arquivo.Descarrega();
        std::filesystem::create_hard_link(log, copia);
        for (int i = 0; i < 2; ++i) {
            arquivo.Escreve(log, "depois " + std::to_string(i));
            arquivo.Descarrega();
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(Le(copia), "antes\r\n");
    EXPECT_EQ(Le(log + ".1"), "antes\r\n");
    EXPECT_EQ(Le(log), "-- o log tinha outro nome (link de uma cópia): guardado como \"" + log +
                           ".1\"\r\ndepois 0\r\ndepois 1\r\n");
    EXPECT_EQ(std::filesystem::hard_link_count(log), 1u);
}

// A rotation renames the older files: a link planted at one of their names
// is moved along or replaced, never written through, and nothing is made
// where a dangling one points.
TEST(ComponentLogFile, RotationMovesLinksAtTheOlderNamesWithoutWritingThroughThem) {
    testsupport::TempDir dir;
    const std::string log = dir.File("mt.log"), alvo = dir.File("alvo"), ausente = dir.File("ausente");
    std::ofstream(alvo) << "original\n";
    for (const std::string& nome : {log + ".1", log + ".2"})
        ASSERT_EQ(::symlink(alvo.c_str(), nome.c_str()), 0);
    ASSERT_EQ(::symlink(ausente.c_str(), (log + ".3").c_str()), 0);
    {
        TRUDuArquivoLog arquivo;
        arquivo.SetTamanhoMaximo(100);
        arquivo.SetArquivosGuardados(3);
        for (int i = 0; i < 12; ++i) {
            arquivo.Escreve(log, std::string(48, 'a' + static_cast<char>(i)));
            arquivo.Descarrega();
        }
    }
    EXPECT_EQ(Le(alvo), "original\n");
    EXPECT_FALSE(std::filesystem::exists(ausente));
    // Every link has been pushed out: the four names hold the newest lines.
    for (const std::string& nome : {log, log + ".1", log + ".2", log + ".3"}) {
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(nome))) << nome;
        EXPECT_EQ(Le(nome).size() % 50, 0u) << nome;
    }
}

} // namespace

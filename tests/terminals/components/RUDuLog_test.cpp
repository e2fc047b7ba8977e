// The component log written off the caller's thread: order, rotation by
// size, and a file that cannot be written said once on standard error.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

} // namespace

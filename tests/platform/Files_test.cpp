// Opening a file of one's own for appending under a name others may plant
// things at, and a file to read by its size: what opens and what each
// refusal is called.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/Files.h"
#include "support/TestSupport.h"

namespace files = platform::files;

TEST(OpenOwnForAppend, OpensOnlyAPlainFileOfTheUsersWithNoOtherNameAndNamesEachRefusal) {
    struct Caso {
        const char* oque;
        bool comoRoot; // another user's file: made with chown
        int erro;      // 0: it opens
        // Puts something at `nome`; `outro` is a plain file of the user's.
        std::function<void(const std::string& nome, const std::string& outro)> prepara;
    };
    const Caso casos[] = {
        {"nothing: made", false, 0, [](auto&, auto&) {}},
        {"a plain file of the user's", false, 0, [](auto& nome, auto&) { std::ofstream(nome) << "x"; }},
        {"a symbolic link to the user's file", false, files::kErrorLinkAtName,
         [](auto& nome, auto& outro) { std::filesystem::create_symlink(outro, nome); }},
        {"the user's file with a second name", false, files::kErrorMoreNames,
         [](auto& nome, auto& outro) { std::filesystem::create_hard_link(outro, nome); }},
        {"another user's file", true, files::kErrorNotOwnFile,
         [](auto& nome, auto&) {
             std::ofstream(nome) << "x";
             ASSERT_EQ(::chown(nome.c_str(), 65534, 65534), 0);
         }},
        {"another user's file with a second name", true, files::kErrorNotOwnFile,
         [](auto& nome, auto& outro) {
             ASSERT_EQ(::chown(outro.c_str(), 65534, 65534), 0);
             std::filesystem::create_hard_link(outro, nome);
         }},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.oque);
        if (c.comoRoot && ::geteuid() != 0) continue; // only root makes another user's file
        testsupport::TempDir dir;
        const std::string nome = dir.File("mt.log"), outro = dir.File("outro");
        std::ofstream(outro) << "original";
        c.prepara(nome, outro);
        int erro = 0;
        const int handle = files::OpenOwnForAppend(nome, erro);
        if (c.erro == 0) {
            EXPECT_GE(handle, 0) << files::ErrorText(erro);
        } else {
            EXPECT_EQ(handle, -1);
            EXPECT_EQ(erro, c.erro) << files::ErrorText(erro);
        }
        files::Close(handle);
        // A refusal writes nothing, wherever the name leads.
        std::ifstream in(outro);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "original");
    }
}

// A reader that goes by a file's size opens only a regular file (or, to
// create one, a name with nothing at it): a device, a FIFO or a folder is
// refused in every mode, a FIFO without waiting for its other end (the
// test would hang there), and a link to a regular file opens.
TEST(OpenRegular, OpensOnlyARegularFileAndNeverWaitsForAFifo) {
    constexpr int kAsTheModeFindsIt = 1 << 20; // nothing there: made, or missing
    struct Case {
        const char* What;
        int Error; // 0: it opens
        std::function<void(const std::string& name)> Put;
    } cases[] = {
        {"nothing", kAsTheModeFindsIt, [](auto&) {}},
        {"a regular file", 0, [](auto& name) { std::ofstream(name) << "x"; }},
        {"a link to a regular file", 0,
         [](auto& name) {
             std::ofstream(name + ".target") << "x";
             std::filesystem::create_symlink(name + ".target", name);
         }},
        {"a FIFO", files::kErrorNotRegular, [](auto& name) { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); }},
        {"a link to a device", files::kErrorNotRegular,
         [](auto& name) { std::filesystem::create_symlink("/dev/zero", name); }},
        {"a folder", EISDIR, [](auto& name) { std::filesystem::create_directory(name); }},
    };
    for (const Case& c : cases) {
        for (files::OpenMode mode : {files::OpenMode::Read, files::OpenMode::Write,
                                     files::OpenMode::ReadWrite, files::OpenMode::Create}) {
            SCOPED_TRACE(std::string(c.What) + " opened in mode " + std::to_string(static_cast<int>(mode)));
            testsupport::TempDir dir;
            const std::string name = dir.File("f");
            c.Put(name);
            int error = 0;
            const int handle = files::OpenRegular(name, mode, error);
            const int expected = c.Error != kAsTheModeFindsIt      ? c.Error
                                 : mode == files::OpenMode::Create ? 0
                                                                   : ENOENT;
            if (expected == 0) {
                EXPECT_GE(handle, 0) << files::ErrorText(error);
                EXPECT_TRUE(files::IsRegularFile(name));
            } else {
                EXPECT_EQ(handle, -1);
                EXPECT_EQ(error, expected) << files::ErrorText(error);
            }
            files::Close(handle);
        }
    }
}

// The single-instance guard: one holder per lock file, released with its
// holder, a lock file nobody else can plant, and the one place every copy
// of a user's program finds its lock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <memory>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/InstanceLock.h"
#include "platform/ScopeExit.h"
#include "support/TestSupport.h"

TEST(InstanceLock, OneHolderPerNameUntilItIsReleased) {
    testsupport::TempDir dir;
    const std::string name = "mt-test-instance-lock";
    auto first = std::make_unique<platform::InstanceLock>(dir.Path(), name);
    ASSERT_TRUE(first->Held()) << first->Error();
    EXPECT_EQ(first->Path(), dir.File(name + ".lock"));

    platform::InstanceLock second(dir.Path(), name);
    EXPECT_FALSE(second.Held());
    EXPECT_EQ(second.Error(), "");

    platform::InstanceLock other(dir.Path(), name + "-other");
    EXPECT_TRUE(other.Held());

    first.reset();
    // The file stays, as after a crash; the lock went with its holder.
    EXPECT_TRUE(std::filesystem::exists(dir.File(name + ".lock")));
    platform::InstanceLock third(dir.Path(), name);
    EXPECT_TRUE(third.Held());
    struct stat st {};
    ASSERT_EQ(::stat(dir.File(name + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(InstanceLock, RefusesALockFileItCannotTrust) {
    testsupport::TempDir dir;
    // A link planted under the name (to a file the holder would otherwise
    // open and lock), and a file of another user.
    std::ofstream(dir.File("target")) << "x";
    std::filesystem::create_symlink(dir.File("target"), dir.File("link.lock"));
    platform::InstanceLock link(dir.Path(), "link");
    EXPECT_FALSE(link.Held());
    EXPECT_NE(link.Error(), "");

    std::ofstream(dir.File("alheio.lock")) << "";
    ASSERT_EQ(::chown(dir.File("alheio.lock").c_str(), 65534, 65534), 0);
    platform::InstanceLock alheio(dir.Path(), "alheio");
    EXPECT_FALSE(alheio.Held());
    EXPECT_NE(alheio.Error().find("not a plain file of this user"), std::string::npos) << alheio.Error();
}

namespace {

// A name no other test or running program uses.
std::string NomeDeTeste(const std::string& prefixo) {
    return "mt-test-" + prefixo + "-" + std::to_string(::getpid());
}

// Everything under the shared temporary folder whose name starts with
// `prefixo` (hidden or not), removed as a cleaner of that folder would.
void LimpaTemporarios(const std::string& nome) {
    for (const auto& e : std::filesystem::directory_iterator(platform::InstanceLock::kUserLockFolder)) {
        const std::string base = e.path().filename().string();
        if (base.rfind(nome, 0) == 0 || base.rfind("." + nome, 0) == 0) std::filesystem::remove_all(e.path());
    }
}

// Runs `passo` in a child process under the account `uid` (no groups but
// its own) and returns what it returned.
std::string ComoConta(uid_t uid, const std::function<std::string()>& passo) {
    int canal[2];
    if (::pipe(canal) != 0) return "pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(canal[0]);
        const std::string r =
            ::setgroups(0, nullptr) == 0 && ::setgid(uid) == 0 && ::setuid(uid) == 0 ? passo() : "setuid";
        [[maybe_unused]] const ssize_t n = ::write(canal[1], r.data(), r.size());
        ::_exit(0);
    }
    ::close(canal[1]);
    std::string r;
    char buf[512];
    for (ssize_t n; (n = ::read(canal[0], buf, sizeof buf)) > 0;)
        r.append(buf, static_cast<size_t>(n));
    ::close(canal[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return r;
}

// The folder of a path.
std::string Pasta(const std::string& caminho) {
    return std::filesystem::path(caminho).parent_path().string();
}

constexpr uid_t kOutraConta = 65534;

} // namespace

TEST(InstanceLock, TheUserLockIsOnePlaceWhateverTheEnvironmentAndOnlyTheUserWritesThere) {
    const std::string nome = NomeDeTeste("one-place");
    auto primeiro = platform::InstanceLock::OfUser(nome);
    ASSERT_TRUE(primeiro->Held()) << primeiro->Error();
    platform::ScopeExit apaga([&] {
        const std::string caminho = primeiro->Path();
        primeiro.reset();
        std::filesystem::remove(caminho);
    });
    struct stat st {};
    ASSERT_EQ(::stat(Pasta(primeiro->Path()).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 022, 0u) << primeiro->Path();

    // A second copy started with another home, another runtime folder or
    // none finds the same lock, held.
    testsupport::TempDir runtime;
    std::filesystem::permissions(runtime.Path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    struct Ambiente {
        const char* home;
        const char* runtime;
    } ambientes[] = {
        {nullptr, nullptr}, {"/nowhere", runtime.Path().c_str()}, {runtime.Path().c_str(), nullptr}};
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* runtimeAntes = std::getenv("XDG_RUNTIME_DIR");
    const std::string runtimeOriginal = runtimeAntes ? runtimeAntes : "";
    platform::ScopeExit restaura([&] {
        ::setenv("HOME", home.c_str(), 1);
        if (runtimeAntes)
            ::setenv("XDG_RUNTIME_DIR", runtimeOriginal.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    });
    for (const Ambiente& a : ambientes) {
        SCOPED_TRACE(std::string(a.home ? a.home : "(no HOME)") + " " +
                     (a.runtime ? a.runtime : "(no runtime)"));
        a.home ? ::setenv("HOME", a.home, 1) : ::unsetenv("HOME");
        a.runtime ? ::setenv("XDG_RUNTIME_DIR", a.runtime, 1) : ::unsetenv("XDG_RUNTIME_DIR");
        auto segundo = platform::InstanceLock::OfUser(nome);
        EXPECT_EQ(segundo->Path(), primeiro->Path());
        EXPECT_FALSE(segundo->Held());
        EXPECT_EQ(segundo->Error(), "");
    }
}

TEST(InstanceLock, NamesAnotherAccountPlantsInTheSharedTemporaryFolderStopNoStart) {
    const std::string nome = NomeDeTeste("planted");
    const std::string tmp = platform::InstanceLock::kUserLockFolder;
    const std::string uid = std::to_string(::geteuid());
    platform::ScopeExit limpa([&] { LimpaTemporarios(nome); });
    testsupport::TempDir alvo;
    for (const std::string& lugar : {tmp + "/" + nome + "-" + uid + ".lock", tmp + "/" + nome + "-" + uid,
                                     tmp + "/." + nome + ".lock", tmp + "/" + nome + ".lock"}) {
        for (const char* tipo : {"file", "symlink", "folder"}) {
            SCOPED_TRACE(lugar + " " + tipo);
            LimpaTemporarios(nome);
            if (std::string(tipo) == "file")
                std::ofstream(lugar) << "";
            else if (std::string(tipo) == "symlink")
                std::filesystem::create_symlink(alvo.Path(), lugar);
            else
                std::filesystem::create_directory(lugar);
            ASSERT_EQ(::lchown(lugar.c_str(), kOutraConta, kOutraConta), 0);
            auto trava = platform::InstanceLock::OfUser(nome);
            EXPECT_TRUE(trava->Held()) << trava->Error();
            if (trava->Held()) std::filesystem::remove(trava->Path());
        }
    }
}

TEST(InstanceLock, TheUserLockOutlivesACleanerOfTheTemporaryFolder) {
    const std::string nome = NomeDeTeste("cleaner");
    auto primeiro = platform::InstanceLock::OfUser(nome);
    ASSERT_TRUE(primeiro->Held()) << primeiro->Error();
    platform::ScopeExit apaga([&] {
        const std::string caminho = primeiro->Path();
        primeiro.reset();
        std::filesystem::remove(caminho);
        LimpaTemporarios(nome);
    });
    LimpaTemporarios(nome);
    auto segundo = platform::InstanceLock::OfUser(nome);
    EXPECT_FALSE(segundo->Held()) << segundo->Path();
    EXPECT_EQ(segundo->Error(), "");
}

// An account without a home of its own (here the one with no login) keeps
// its lock in a folder of its own that it makes in the temporary folder,
// and refuses that folder when it is anything else.
TEST(InstanceLock, WithoutAHomeTheLockIsInAPrivateFolderItMakesAndChecks) {
    const std::string nome = NomeDeTeste("homeless");
    const std::string pasta =
        std::string(platform::InstanceLock::kUserLockFolder) + "/" + nome + "-" + std::to_string(kOutraConta);
    platform::ScopeExit limpa([&] { LimpaTemporarios(nome); });

    const std::string duasCopias = ComoConta(kOutraConta, [&] {
        auto primeiro = platform::InstanceLock::OfUser(nome);
        auto segundo = platform::InstanceLock::OfUser(nome);
        struct stat st {};
        const bool privada = ::lstat(pasta.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                             st.st_uid == kOutraConta && (st.st_mode & 0777) == 0700;
        return std::to_string(primeiro->Held()) + std::to_string(segundo->Held()) + " " +
               Pasta(primeiro->Path()) + " " + std::to_string(privada) + primeiro->Error();
    });
    EXPECT_EQ(duasCopias, "10 " + pasta + " 1");

    // What another account (here root) put under that name.
    testsupport::TempDir daConta;
    ASSERT_EQ(::chown(daConta.Path().c_str(), kOutraConta, kOutraConta), 0);
    struct Plantado {
        const char* tipo;
        std::function<void()> planta;
    } plantados[] = {
        {"file", [&] { std::ofstream(pasta) << ""; }},
        {"symlink to the account's folder", [&] { std::filesystem::create_symlink(daConta.Path(), pasta); }},
        {"folder of another account", [&] { std::filesystem::create_directory(pasta); }},
        {"folder others may write to",
         [&] {
             std::filesystem::create_directory(pasta);
             ::chown(pasta.c_str(), kOutraConta, kOutraConta);
             ::chmod(pasta.c_str(), 0777);
         }},
    };
    for (const Plantado& p : plantados) {
        SCOPED_TRACE(p.tipo);
        LimpaTemporarios(nome);
        p.planta();
        const std::string r = ComoConta(kOutraConta, [&] {
            auto trava = platform::InstanceLock::OfUser(nome);
            return std::to_string(trava->Held()) + " " + trava->Error();
        });
        EXPECT_EQ(r.rfind("0 " + pasta + ": ", 0), 0u) << r;
    }
}

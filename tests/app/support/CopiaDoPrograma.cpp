// The program as a process in a test (see CopiaDoPrograma.h).
#include "CopiaDoPrograma.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "app/uPrincipal.h"
#include "platform/InstanceLock.h"
#include "platform/Paths.h"

namespace apptest {

// Runs the built program as a separate process, steered through shell commands and small files in
// its temporary folder. Inicia leaves the process id in "pid", and its shell writes "rc" when the
// process ends. Sinal and Para read the first, Fim the second, and the destructor takes "pid"
// without "rc" as a copy still running.
std::string Le(const std::string& aArquivo) {
    std::ifstream in(aArquivo);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The limit is checked only after a failed try, so one try is made even when aLimite has already
// passed.
bool EsperaVez(std::chrono::steady_clock::time_point aLimite) {
    while (!platform::InstanceLock::OfUser(app_detail::kNomeInstancia)->Held()) {
        if (std::chrono::steady_clock::now() > aLimite) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

CopiaDoPrograma::CopiaDoPrograma(const std::string& aArquivoIni) {
    const std::filesystem::path binario = platform::ExecutableDir() + "../microterminal";
    if (!std::filesystem::exists(binario)) return;
    std::filesystem::copy_file(binario, pasta.File("microterminal"));
    std::ofstream(pasta.File("arquivo.ini")) << aArquivoIni;
    NovaPorta();
    FExiste = true;
}

CopiaDoPrograma::~CopiaDoPrograma() {
    if (std::filesystem::exists(pasta.File("pid")) && !std::filesystem::exists(pasta.File("rc")))
        Para("KILL");
}

void CopiaDoPrograma::NovaPorta(const std::string& aExtra) {
    FPorta = testsupport::ReservedPort();
    std::ofstream(pasta.File("MicroTerminal.ini"))
        << "[Terminal]\nModelo=mtrPMTG\nPorta=" << FPorta.Number() << "\n"
        << aExtra;
}

void CopiaDoPrograma::Inicia(const std::string& aSaida, const std::string& aAmbiente) {
    // Files left from an earlier run would end the wait below at once and make Fim report the old
    // status.
    std::filesystem::remove(pasta.File("pid"));
    std::filesystem::remove(pasta.File("rc"));
    std::system(("cd " + pasta.Path() + " && (" + aAmbiente + " ./microterminal > " + aSaida +
                 " 2>&1 & echo $! > pid; wait $!; echo $? > rc.tmp; mv rc.tmp rc) &")
                    .c_str());
    testsupport::WaitUntil([&] { return std::filesystem::exists(pasta.File("pid")); });
}

// timeout exits with 124 when it stops the copy; on Linux std::system reports that as 124 * 256 =
// 31744.
int CopiaDoPrograma::Executa(const std::string& aSaida, const std::string& aAmbiente) {
    return std::system(
        ("cd " + pasta.Path() + " && " + aAmbiente + " timeout 20 ./microterminal > " + aSaida + " 2>&1")
            .c_str());
}

void CopiaDoPrograma::Sinal(const std::string& aSinal) {
    std::system(("kill -" + aSinal + " $(cat " + pasta.File("pid") + ")").c_str());
}

// Does nothing without "pid", so a second call is harmless. The loop has no limit, so the signal
// must be one that ends the copy. "rc" is written just after the process goes, so Fim may stay
// empty for a moment.
void CopiaDoPrograma::Para(const std::string& aSinal) {
    if (std::filesystem::exists(pasta.File("pid")))
        std::system(("p=$(cat " + pasta.File("pid") + "); kill -" + aSinal +
                     " $p 2>/dev/null; while kill -0 $p 2>/dev/null; do sleep 0.05; done")
                        .c_str());
    std::filesystem::remove(pasta.File("pid"));
}

} // namespace apptest

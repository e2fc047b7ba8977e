// Parallel-port and file transport.
#include "terminals/devices/RUDuDeviceLPT.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <thread>

#include "platform/Dispatcher.h"
#include "platform/Files.h"
#include "platform/ScopeExit.h"
#include "platform/Threads.h"
#include "terminals/components/RUDuUtil.Strings.h"
#include "terminals/devices/detail/DeviceTexts.h"

namespace texts = devices_detail::texts;

// Writes bytes to a parallel port or a file, reopening the target for each send. Conectar empties
// a text file port and proves the target can be opened by sending an empty string. EnviaString
// then takes one of two paths: the direct one goes through fsArq in blocks set by the owner, and
// the threaded one uses its own non-blocking handle for each piece. On the threaded path the
// caller follows a shared byte count and stops the worker when it no longer grows.
TRUDuDeviceLPT::~TRUDuDeviceLPT() {
    FecharArquivo();
}

// Turns a port name into a path, ignoring case in the prefixes: "file:/tmp/a" gives "/tmp/a" and
// "lpt2" gives "/dev/lp1". "LPT0", "LPT1:" and a bare "LPT" do not fit the numbered form and come
// back unchanged.
std::string TRUDuDeviceLPT::ObterNomeArquivo(const std::string& APorta) {
    std::string head = APorta.substr(0, 5);
    for (char& c : head)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (head == "FILE:") return APorta.substr(5);
    if (head.rfind("LPT", 0) == 0 && APorta.size() > 3) {
        int n = 0;
        bool digits = true;
        for (size_t i = 3; i < APorta.size(); ++i) {
            if (!std::isdigit(static_cast<unsigned char>(APorta[i])))
                digits = false;
            else
                n = n * 10 + (APorta[i] - '0');
        }
        if (digits && n >= 1) return "/dev/lp" + std::to_string(n - 1);
    }
    return APorta;
}

void TRUDuDeviceLPT::Conectar(const std::string& APorta, int ATimeOutMilissegundos) {
    TRUDuDeviceClass::Conectar(APorta, ATimeOutMilissegundos);
    const std::string nome = ObterNomeArquivo(APorta);
    GravaLog("  NomeArq: " + nome);
    std::error_code ec;
    // Removing the old file here is what lets later sends append and still start from empty. The
    // error_code overloads keep a failed removal from throwing.
    if (Owner().IsTXTFilePort() && std::filesystem::exists(nome, ec)) {
        GravaLog("  DeleteFile(" + nome + ")");
        std::filesystem::remove(nome, ec);
    }
    try {
        // An empty string writes nothing, but the target is still opened and closed, which shows
        // whether it is reachable. Where the mode allows creation, the file exists afterwards.
        EnviarStringNormal({});
    } catch (const EFOpenError& e) {
        const std::string msg =
            Owner().IsTXTFilePort() ? e.Message() : devices_detail::Fmt(texts::kPortaNaoAcessivel, APorta);
        // With UsarStream the caller gets an EFOpenError, logged first; otherwise the same text
        // goes through DoException as a plain Exception.
        if (UsarStream) {
            Owner().LogException(EFOpenError(msg));
            throw EFOpenError(msg);
        }
        DoException(Exception(RUDuStr(msg)));
    } catch (const Exception& e) {
        DoException(Exception(std::string(e.ClassName()) + ": " + e.Message()));
    }
}

void TRUDuDeviceLPT::Desconectar(bool IgnorarErros) {
    TRUDuDeviceClass::Desconectar(IgnorarErros);
    FecharArquivo();
}

void TRUDuDeviceLPT::AbrirArquivo() {
    // Releases a handle still open, which the assignment to fsArq would otherwise lose.
    FecharArquivo();
    const std::string nome = ObterNomeArquivo(fpPorta);
    std::error_code ec;
    const bool append = Owner().IsTXTFilePort() && std::filesystem::exists(nome, ec);
    // Binary in both modes: the bytes go out exactly as given.
    // A parallel port is a device that must already be there: never create
    // a plain file in its place.
    const char* modo = Owner().IsParallelPort() ? "r+b" : append ? "ab" : "wb";
    // "r+b" fails when the target is missing, "ab" keeps what earlier sends wrote, and "wb" starts
    // the file afresh.
    fsArq = std::fopen(nome.c_str(), modo);
    if (!fsArq) throw EFOpenError("Cannot open file \"" + nome + "\". " + std::strerror(errno));
}

void TRUDuDeviceLPT::EnviarDados(const std::string& AString) {
    if (!fsArq) return;
    if (!AString.empty() && std::fwrite(AString.data(), 1, AString.size(), fsArq) != AString.size())
        throw EWriteError("Error writing to \"" + ObterNomeArquivo(fpPorta) + "\": " + std::strerror(errno));
    // Flushing here brings buffered write errors to light while they can still be raised;
    // FecharArquivo ignores the result of fclose.
    if (std::fflush(fsArq) != 0)
        throw EWriteError("Error writing to \"" + ObterNomeArquivo(fpPorta) + "\": " + std::strerror(errno));
}

void TRUDuDeviceLPT::FecharArquivo() {
    if (fsArq) std::fclose(fsArq);
    fsArq = nullptr;
}

void TRUDuDeviceLPT::EnviaString(const std::string& AString) {
    GravaLog(std::string("  TRUDuDeviceLPT.EnviaString ") + (UsarThread ? " - UsarThread" : ""));
    // The owner's SendBytesCount and SendBytesInterval apply to the direct path only; the threaded
    // one has its own piece size and no pause between pieces.
    if (UsarThread)
        EnviarStringThread(AString);
    else
        EnviarStringNormal(AString);
}

void TRUDuDeviceLPT::EnviarStringNormal(const std::string& AString) {
    const int count = Owner().SendBytesCount();
    // Without a positive count the whole string is one block, and the minimum of 1 keeps the loop
    // step above zero. For 10 bytes and a count of 4, the blocks are 4, 4 and 2, with the interval
    // after each, the last included.
    const size_t chunk = count > 0 ? static_cast<size_t>(count) : std::max<size_t>(AString.size(), 1);
    AbrirArquivo();
    // Closes the target on every way out, including a write error thrown by EnviarDados.
    platform::ScopeExit cleanup([&] { FecharArquivo(); });
    for (size_t pos = 0; pos < AString.size(); pos += chunk) {
        GravaLog("  BytesToSend:" + std::to_string(chunk));
        EnviarDados(AString.substr(pos, chunk));
        const int interval = Owner().SendBytesInterval();
        if (interval > 0) {
            GravaLog("  Sleep(" + std::to_string(interval) + ")");
            platform::Sleep(interval);
        }
    }
}

// Runs on the worker thread and leaves fsArq alone, working on a local handle instead. It returns
// normally when stopped, so the caller judges by AEnviados whether everything went out.
void TRUDuDeviceLPT::EnviarPedacoSemBloquear(const std::string& APedaco, const std::atomic<bool>& AParar,
                                             std::atomic<size_t>& AEnviados) {
    namespace files = platform::files;
    const std::string nome = ObterNomeArquivo(fpPorta);
    std::error_code ec;
    // Decided anew for each piece: on a text file port the first piece may create the file, and
    // the next ones find it and append.
    const files::OpenMode modo = Owner().IsParallelPort() ? files::OpenMode::ReadWrite
                                 : Owner().IsTXTFilePort() && std::filesystem::exists(nome, ec)
                                     ? files::OpenMode::Append
                                     : files::OpenMode::Create;
    int erro = 0;
    int h = -1;
    while (!AParar.load()) {
        h = files::OpenNoWait(nome, modo, erro);
        // A negative handle with no error code means not ready yet, so the open is tried again
        // until AParar is set; a real error ends the loop.
        if (h >= 0 || erro != 0) break;
        platform::Sleep(20); // a pipe nobody has opened for reading yet
    }
    if (h < 0) {
        if (erro != 0) throw EFOpenError("Cannot open file \"" + nome + "\". " + files::ErrorText(erro));
        return;
    }
    platform::ScopeExit fecha([&] { files::Close(h); });
    size_t pos = 0;
    // A write may take part of the piece or nothing. pos moves by what was accepted, and AParar is
    // checked before each further try.
    while (pos < APedaco.size() && !AParar.load()) {
        const int64_t n =
            files::WriteNoWait(h, APedaco.data() + pos, static_cast<int64_t>(APedaco.size() - pos), 50, erro);
        if (n < 0) throw EWriteError("Error writing to \"" + nome + "\": " + files::ErrorText(erro));
        pos += static_cast<size_t>(n);
        // The waiting caller sees this count grow and extends its deadline, so it must change with
        // each partial write.
        AEnviados += static_cast<size_t>(n);
    }
}

void TRUDuDeviceLPT::EnviarStringThread(const std::string& AString) {
    // The thread sends pieces of 256 bytes, each opening, writing and
    // closing the target; the caller watches its progress. Nothing on the
    // thread blocks (a printer out of paper, a pipe nobody reads would hold
    // it, and the caller with it, forever), so the caller's time-out stops
    // it. A failure on the thread is carried back and raised as itself, not
    // as a time-out.
    std::atomic<size_t> progress{0};
    std::atomic<bool> stop{false}, done{false};
    // Whatever fails on the thread is kept whole (building its text there
    // could fail in turn) and never leaves the thread, which would end the
    // process.
    std::exception_ptr failure;
    // The lambda uses this function's locals by reference, so the thread has to be joined before
    // they go out of scope. A string of 600 bytes goes out as 256, 256 and 88.
    std::thread worker([&] {
        try {
            for (size_t pos = 0; pos < AString.size() && !stop.load(); pos += 256)
                EnviarPedacoSemBloquear(AString.substr(pos, 256), stop, progress);
        } catch (...) {
            failure = std::current_exception();
        }
        // Set last, on success and failure alike, so the caller's loop ends promptly in both
        // cases.
        done.store(true);
    });
    size_t seen = 0;
    uint64_t deadline = platform::TickCount64() + static_cast<uint64_t>(TimeOutThread);
    bool timedOut = false;
    while (!done.load()) {
        // The limit applies to silence, not to the whole send. With TimeOutThread at 100, a target
        // taking bytes every 60 ms may run for seconds, while one stalled for more than 100 ms is
        // given up.
        if (progress.load() != seen) {
            seen = progress.load();
            deadline = platform::TickCount64() + static_cast<uint64_t>(TimeOutThread);
        }
        // Pending messages are handled on the caller's thread while the send is still running, if
        // the owner asks for it.
        if (Owner().ProcessMessages()) platform::Dispatcher::Instance().ProcessMessages();
        if (platform::TickCount64() > deadline) {
            timedOut = true;
            break;
        }
        // Polls every 20 ms, or faster for a short time-out: 5 gives 5, and zero or less gives 1.
        platform::Sleep(std::min(TimeOutThread, 200) > 0 ? std::min(TimeOutThread, 20) : 1);
    }
    // Must precede the join: a worker waiting on a stalled target leaves its loops only when it
    // sees this flag.
    stop.store(true);
    worker.join();
    // Read after the join, when the worker can no longer write it. A failure takes precedence over
    // a time-out.
    if (failure) {
        std::string text;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            text = e.what();
        } catch (...) {
            text = devices_detail::Fmt(texts::kErroGravando, fpPorta);
        }
        DoException(Exception(text));
    }
    // The count is compared because the last bytes may go out just as the deadline passes; a send
    // that is complete by the join is not an error.
    if (timedOut && progress.load() < AString.size())
        DoException(Exception(devices_detail::Fmt(texts::kErroGravando, fpPorta)));
}

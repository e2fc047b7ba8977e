// The TLS front of the tests (see TlsFront.h).
#include "support/TlsFront.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace testsupport {

namespace {

// Standard output of a shell command, without the trailing line end.
std::string Shell(const std::string& Command) {
    std::string out;
    if (FILE* p = ::popen(Command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, p))
            out += buf;
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' '))
        out.pop_back();
    return out;
}

} // namespace

TlsFront::TlsFront(std::string Host, const std::string& Target, const std::string& CertFile,
                   const std::string& KeyFile)
    : FHost(std::move(Host)) {
    Start(Target, CertFile, KeyFile);
}

TlsFront::TlsFront(std::string Host, const std::string& Target) : FHost(std::move(Host)) {
    FDir.emplace();
    // The files live in FDir, a member, so they stay in place until this object goes away.
    const std::string cert = FDir->File("cert.pem"), key = FDir->File("key.pem");
    Shell("openssl req -x509 -nodes -newkey ec -pkeyopt ec_paramgen_curve:P-256 -days 2 -subj /CN=" + FHost +
          " -addext subjectAltName=IP:" + FHost + " -keyout " + key + " -out " + cert + " 2>/dev/null");
    Start(Target, cert, key);
}

void TlsFront::Start(const std::string& Target, const std::string& CertFile, const std::string& KeyFile) {
    const std::string port = std::to_string(FPort.Number());
    // socat's own output goes to /dev/null because it would otherwise hold the pipe open and Shell
    // would wait for it to exit; only the process id from echo comes back.
    const std::string pid = Shell("socat openssl-listen:" + port + ",bind=" + FHost +
                                  ",reuseaddr,fork,verify=0,cert=" + CertFile + ",key=" + KeyFile +
                                  " tcp:" + Target + " >/dev/null 2>&1 & echo $!");
    if (pid.empty()) throw std::runtime_error("socat did not start");
    // /dev/tcp is a feature of bash, so the probe names bash instead of relying on the shell that
    // std::system runs.
    const std::string probe = "bash -c '</dev/tcp/" + FHost + "/" + port + "' 2>/dev/null";
    if (!WaitUntil([&] { return std::system(probe.c_str()) == 0; })) {
        // The destructor does not run when a constructor throws, so the process has to be stopped
        // here.
        std::system(("kill " + pid).c_str());
        throw std::runtime_error("socat does not take connections on " + FHost + ":" + port);
    }
    FPid = pid;
}

TlsFront::~TlsFront() {
    // The port's reservation is a member and is let go only after this body has sent the signal.
    if (!FPid.empty()) std::system(("kill " + FPid).c_str());
}

std::string TlsFront::Url(const std::string& Path) const {
    return "https://" + FHost + ":" + std::to_string(FPort.Number()) + Path;
}

} // namespace testsupport

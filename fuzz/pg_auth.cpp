// The start of a PostgreSQL session as the server drives it: TLS answer,
// the authentication exchanges (clear text, MD5, SCRAM with its server
// messages and signature, the methods this platform refuses), parameter
// status, key data, errors and the version query, all from the fuzz input.
// A bad server fails Connect with the session's error, never the process.
//
// Input: one byte (TLS mode), user name, NUL, password, NUL, then the
// server's bytes, served again when the session retries.
#include "FuzzInput.h"

#include "data/postgresql/PgSQLProtocolUni.h"
#include "net/CRVio.h"
#include "platform/Exception.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The scripted server: serves its bytes in pieces of varying size, as a
// network delivers them, and records what the client sends. A server
// cannot know the client's random SCRAM nonce in advance, so the marker
// Nonce (as long as a nonce) in the server's bytes stands for it and is
// replaced once the client has sent its first SCRAM message.
class ScriptedServer : public TCRVio {
public:
    static constexpr const char* Nonce = "<<<<<<<<<<<<<<<<<<<<<<<<";
    static constexpr std::size_t NonceLength = 24;

    explicit ScriptedServer(std::string bytes) : FBytes(std::move(bytes)) {}

    void Connect() override {}
    bool GetConnected() override { return true; }
    bool WaitForData(int) override { return FPos < FBytes.size(); }
    int ReadNoWait(void* Buffer, int Offset, int Count) override {
        SubstituteNonce();
        if (FPos >= FBytes.size()) {
            SetLastError("connection closed by the peer", 104);
            return 0;
        }
        const std::size_t n = std::min({static_cast<std::size_t>(Count), FPiece, FBytes.size() - FPos});
        std::memcpy(static_cast<char*>(Buffer) + Offset, FBytes.data() + FPos, n);
        FPos += n;
        FPiece = FPiece * 3 % 61 + 1;
        return static_cast<int>(n);
    }
    int WriteNoWait(const void* Buffer, int Offset, int Count) override {
        FWritten.append(static_cast<const char*>(Buffer) + Offset, static_cast<std::size_t>(Count));
        return Count;
    }

private:
    void SubstituteNonce() {
        const std::size_t at = FWritten.find("n,,n=,r=");
        if (at == std::string::npos || FWritten.size() < at + 8 + NonceLength) return;
        const std::string nonce = FWritten.substr(at + 8, NonceLength);
        // The search goes on after each replacement: what was read back
        // may be the marker itself (a user name can hold the message).
        for (std::size_t p = FBytes.find(Nonce, FPos); p != std::string::npos;
             p = FBytes.find(Nonce, p + NonceLength))
            FBytes.replace(p, NonceLength, nonce);
    }

    std::string FBytes;
    std::size_t FPos = 0;
    std::size_t FPiece = 1;
    std::string FWritten;
};

// A session whose every connection attempt meets the scripted server.
class ScriptedServerSession : public TPgSQLProtocol30 {
public:
    explicit ScriptedServerSession(std::string server) : FServer(std::move(server)) {}

protected:
    std::unique_ptr<TCRVio> CreateVio() override { return std::make_unique<ScriptedServer>(FServer); }

private:
    std::string FServer;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TSSLMode modes[] = {smDisable, smAllow, smPrefer};
    fuzz::Input in(data, size);
    const TSSLMode mode = modes[in.Pick(3)];
    const std::string user = in.Until('\0'), password = in.Until('\0');
    ScriptedServerSession session(in.Rest());
    TSSLOptions ssl;
    session.SetSSLOptions(mode, nullptr, &ssl, nullptr, nullptr);
    try {
        session.Connect("127.0.0.1", 5432, 5, "db", user, password, "MicroTerminal");
        session.Disconnect();
    } catch (const Exception&) {
        // Refusing the input with the library's own error is allowed.
    }
    return 0;
}

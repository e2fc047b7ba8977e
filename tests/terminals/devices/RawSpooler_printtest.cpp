// Raw jobs through the print spooler: a queue whose device is a loopback
// listener receives every byte exactly as the transport sent it.
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/Exception.h"
#include "support/TestPrinter.h"
#include "support/TestSupport.h"
#include "terminals/devices/RUDuDevice.h"
#include "terminals/devices/RUDuDeviceHook.h"
#include "terminals/sockets/blocksock.h"

namespace {

// A raw queue on the private print server whose device is a TCP listener
// of this test. Removed again at the end.
class RawQueue {
public:
    RawQueue() : FPort(testsupport::FreeTcpPort()) {
        testsupport::TestPrinter();
        std::random_device rd;
        FName = "devraw" + std::to_string(rd() % 1000000);
        FServer.Bind("127.0.0.1", std::to_string(FPort));
        FServer.Listen();
        const std::string cmd =
            "lpadmin -p " + FName + " -E -v socket://127.0.0.1:" + std::to_string(FPort) + " >/dev/null 2>&1";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    ~RawQueue() { std::system(("lpadmin -x " + FName + " >/dev/null 2>&1").c_str()); }
    RawQueue(const RawQueue&) = delete;
    RawQueue& operator=(const RawQueue&) = delete;

    const std::string& Name() const { return FName; }
    // Everything one job's connection delivers, up to its close.
    std::string ReceiveJob(int timeoutMs) {
        if (!FServer.CanRead(timeoutMs)) return "(no connection)";
        TTCPBlockSocket conn;
        conn.SetSocket(FServer.Accept());
        std::string all;
        for (;;) {
            const std::string s = conn.RecvPacket(5000);
            if (s.empty()) break;
            all += s;
        }
        return all;
    }

private:
    int FPort;
    std::string FName;
    TTCPBlockSocket FServer;
};

TEST(RawSpooler, AJobArrivesByteForByte) {
    RawQueue q;
    std::string bytes("\x1B@\x81\x8D\x8F\x90\x9D\x00\r\n", 10);
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    TRUDuDevice d;
    d.SetPorta("RAW:" + q.Name());
    ASSERT_EQ(d.DeviceType(), dtRawPrinter);
    d.Ativar();
    d.SetNomeDocumento("cupom");
    d.EnviaString(bytes);
    EXPECT_EQ(q.ReceiveJob(20000), bytes);

    // The bare queue name is a raw port too.
    TRUDuDevice bare;
    bare.SetPorta(q.Name());
    EXPECT_EQ(bare.DeviceType(), dtRawPrinter);
}

TEST(RawSpooler, AJobTheQueueRefusesIsAnError) {
    RawQueue q;
    TRUDuDevice d;
    d.SetPorta("RAW:" + q.Name());
    d.Ativar();
    ASSERT_EQ(std::system(("cupsreject " + q.Name() + " >/dev/null 2>&1").c_str()), 0);
    try {
        d.EnviaString("lost?");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message().rfind("Impressão recusada pela impressora [" + q.Name() + "]: ", 0), 0u)
            << e.Message();
    }
}

TEST(RawSpooler, QueuesThatDoNotExist) {
    testsupport::TestPrinter();
    TRUDuDevice d;
    d.SetPorta("RAW:NoSuchQueue");
    try {
        d.Ativar();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Impressora não encontrada [NoSuchQueue]");
    }
    EXPECT_FALSE(d.Ativo());
    // The default queue is found for "*".
    TRUDuDevice def;
    def.SetPorta("*");
    def.Ativar();
    EXPECT_GE(def.DeviceRaw().GetPrinterIndex(), 0);
}

} // namespace

// The device facade's raw printer port: a queue whose device is a loopback
// listener receives every byte exactly as the transport sent it, and the
// spooler's refusals come back as the facade's errors.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/Exception.h"
#include "support/RawQueue.h"
#include "support/TestPrinter.h"
#include "support/TestSupport.h"
#include "terminals/devices/RUDuDevice.h"
#include "terminals/devices/RUDuDeviceHook.h"

namespace {

using testsupport::RawQueue;

TEST(DeviceRawPort, AJobArrivesByteForByte) {
    RawQueue q;
    const std::string bytes = RawQueue::EveryByte();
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

TEST(DeviceRawPort, AJobTheQueueRefusesIsAnError) {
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

TEST(DeviceRawPort, QueuesThatDoNotExist) {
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

// USB devices: the id table, enumeration from a fixture device tree laid
// out as the kernel lays out /sys/bus/usb/devices, naming, and raw I/O
// through a device node (a pty standing in for the adapter).
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "framework/Strings.h"
#include "platform/Exception.h"
#include "platform/UsbDevices.h"
#include "support/Pty.h"
#include "support/TestSupport.h"
#include "terminals/devices/RUDuDevice.h"
#include "terminals/devices/RUDuDeviceUSB.h"

namespace fs = std::filesystem;
using devtest::Pty;

namespace {

void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text << "\n";
}

// A device tree with an Epson receipt printer, a serial adapter missing
// from the id table and a hub without a node.
class UsbTree : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path sys = fs::path(dir.Path()) / "sys";
        auto device = [&](const std::string& name, const std::string& vid, const std::string& pid,
                          const std::string& manufacturer, const std::string& product) {
            Write(sys / name / "idVendor", vid);
            Write(sys / name / "idProduct", pid);
            Write(sys / name / "busnum", "1");
            Write(sys / name / "devpath", name.substr(2));
            Write(sys / name / "manufacturer", manufacturer);
            Write(sys / name / "product", product);
        };
        device("1-1", "04b8", "0e03", "EPSON", "TM-T20");
        fs::create_directories(sys / "1-1" / "1-1:1.0" / "usbmisc" / "lp0");
        device("1-2", "1234", "5678", "ACME", "Serial");
        fs::create_directories(sys / "1-2" / "1-2:1.0" / "ttyUSB0");
        device("1-3", "1d6b", "0002", "Linux", "Hub");
        fs::create_directories(sys / "1-3:1.0"); // an interface entry at the top is no device
        // The serial adapter's node is a pty here.
        fs::create_directories(fs::path(dir.Path()) / "dev");
        fs::create_symlink(pty.slave, fs::path(dir.Path()) / "dev" / "ttyUSB0");
        platform::SetUsbTreeRoots(sys.string(), (fs::path(dir.Path()) / "dev").string());
    }
    void TearDown() override { platform::SetUsbTreeRoots("/sys/bus/usb/devices", "/dev"); }

    testsupport::TempDir dir;
    Pty pty;
};

TEST(UsbIdTable, BuiltInCopyAndFile) {
    TRUDuUSBIDDataBase db("/nonexistent/RUDuUSBID.ini");
    std::string vendor, model;
    int protocol = -1;
    TRUDuUSBHardwareType kind = htFiscal;
    EXPECT_TRUE(db.FindDeviceByID("0525", "A4A7", vendor, model, protocol, kind));
    EXPECT_EQ(vendor, "PLX Technology");
    EXPECT_EQ(model, "Tanca, TS-1000");
    EXPECT_EQ(kind, htFiscal);
    EXPECT_EQ(protocol, 2);
    EXPECT_TRUE(db.FindDeviceByID("067b", "2303", vendor, model, protocol, kind));
    EXPECT_EQ(kind, htUnknown);
    EXPECT_EQ(protocol, 0);
    EXPECT_FALSE(db.FindDeviceByID("", "", vendor, model, protocol, kind));
    try {
        db.FindDeviceByID("04bG", "0001", vendor, model, protocol, kind);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "VendorID inválido [04bG]");
    }

    testsupport::TempDir d;
    Write(fs::path(d.Path()) / "RUDuUSBID.ini", "[Vendors]\nabcd=Own\n[abcd]\n0001=Thing;2;3");
    db.SetFileName(d.File("RUDuUSBID.ini"));
    EXPECT_TRUE(db.FindDeviceByID("abcd", "0001", vendor, model, protocol, kind));
    EXPECT_EQ(model, "Thing");
    EXPECT_FALSE(
        db.FindDeviceByID("04b8", "0e03", vendor, model, protocol, kind)); // the file replaces the copy
    EXPECT_THROW(db.SetFileName(d.File("missing.ini")), Exception);
}

TEST_F(UsbTree, EnumerationFindsNodesIdsAndNames) {
    const auto devices = platform::UsbDevices();
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].vendorId, "04b8");
    EXPECT_EQ(devices[0].kind, "printer");
    EXPECT_EQ(devices[0].node, (fs::path(dir.Path()) / "dev" / "usb" / "lp0").string());
    EXPECT_EQ(devices[0].location, "bus 1 port 1");
    EXPECT_EQ(devices[1].kind, "serial");
    EXPECT_EQ(devices[1].friendlyName,
              "ACME Serial (" + (fs::path(dir.Path()) / "dev" / "ttyUSB0").string() + ")");
    EXPECT_EQ(devices[2].node, "");

    TRUDuDevice d;
    TStringList ports;
    d.WinUSB().AcharPortasUSB(ports);
    // The printer is listed once although the id table knows it too; the
    // hub has neither a node nor an entry in the table.
    ASSERT_EQ(ports.Count(), 2);
    EXPECT_EQ(ports[0], "USB:Epson, TM-T20");
    EXPECT_EQ(ports[1], "USB:" + devices[1].friendlyName); // ids only: the friendly name
}

TEST_F(UsbTree, OpeningByNameAndTraffic) {
    TRUDuDevice d;
    d.SetPorta("USB:acme serial");
    d.SetTimeOutMilissegundos(300);
    d.Ativar();
    d.SetSendBytesCount(4);
    d.EnviaString("0123456789");
    EXPECT_EQ(pty.Read(), "0123456789");

    pty.Write("ABCDEFGHIJKLMN");
    EXPECT_EQ(d.LeString(300, 10, {}), "ABCDEFGHIJ");
    pty.Write("\r");
    EXPECT_EQ(d.LeString(300, 0, "\r"), "KLMN"); // the kept bytes come first
    EXPECT_EQ(d.LeString(100, 0, {}), "");       // nothing in time: empty, no error
    d.Desativar();
    EXPECT_THROW(d.WinUSB().WinUSB().SendData("x"), Exception);

    TRUDuDevice none;
    none.SetPorta("USB:No Such Device");
    try {
        none.Ativar();
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Erro, dispositivo [USB:No Such Device] não encontrado");
    }
}

TEST_F(UsbTree, APacketReadLogsTheReadsErrorItsWaitAndWhatArrived) {
    TRUDuDevice d;
    d.SetPorta("USB:acme serial");
    d.SetTimeOutMilissegundos(300);
    d.Ativar();
    std::vector<std::string> log;
    d.WinUSB().WinUSB().OnLog = [&](const std::string& m, bool& handled) {
        log.push_back(m);
        handled = true;
    };
    // The bytes are written before the read (delay 0) or while it waits.
    struct Case {
        const char* name;
        std::string bytes;
        int delayMs;
        std::vector<std::string> lines;
    } cases[] = {
        {"bytes already there",
         "AB\x01",
         0,
         {"ReceivePacket: TimeOut: 1000", "  ReadFile: Err: 0", "  Err: 0, BytesReaded: 3",
          "  Buffer Lido: AB[SOH]"}},
        {"bytes come while it waits",
         "CD",
         100,
         {"ReceivePacket: TimeOut: 1000", "  ReadFile: Err: 997", "  Err: 0, BytesReaded: 2",
          "  Buffer Lido: CD"}},
        {"nothing comes",
         "",
         -1,
         {"ReceivePacket: TimeOut: 1000", "  ReadFile: Err: 997", "  ReadFile: TimeOut"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        if (c.delayMs == 0) {
            pty.Write(c.bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::thread late([&] {
            if (c.delayMs <= 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
            pty.Write(c.bytes);
        });
        EXPECT_EQ(d.WinUSB().WinUSB().ReceivePacket(1000), c.bytes);
        late.join();
        EXPECT_EQ(log, c.lines);
    }
}

TEST_F(UsbTree, DetectionOfKindAndProtocol) {
    TRUDuDevice d;
    d.SetPorta("USB:Epson");
    TRUDuUSBHardwareType kind = htUnknown;
    int protocol = -1;
    d.DetectarTipoEProtocoloDispositivoUSB(kind, protocol);
    EXPECT_EQ(kind, htPOSPrinter);
    EXPECT_EQ(protocol, 1);
}

} // namespace

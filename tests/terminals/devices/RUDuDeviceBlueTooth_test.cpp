// Bluetooth links: paired devices from a fixture tree laid out as BlueZ
// keeps them, the clear error of a machine without an adapter, and the
// traffic of a link whose RFCOMM socket is one end of a local socket pair
// (this machine has no radio).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "framework/Strings.h"
#include "platform/Bluetooth.h"
#include "platform/Exception.h"
#include "support/TestSupport.h"
#include "terminals/devices/RUDuDevice.h"
#include "terminals/devices/RUDuDeviceBlueTooth.h"

namespace fs = std::filesystem;

namespace {

std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

void Info(const fs::path& dir, const std::string& name, const std::string& cls, bool paired) {
    fs::create_directories(dir);
    std::ofstream out(dir / "info");
    out << "[General]\nName=" << name << "\nClass=" << cls << "\n";
    if (paired) out << "\n[LinkKey]\nKey=00112233445566778899AABBCCDDEEFF\n";
}

class Bluetooth : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path var = fs::path(dir.Path()) / "var" / "00:1A:7D:DA:71:13";
        Info(var / "00:11:22:33:44:55", "Scale One", "0x000104", true);
        Info(var / "00:11:22:33:44:66", "Label Printer", "0x040680", true);
        Info(var / "00:11:22:33:44:77", "Stranger", "0x000000", false);
        fs::create_directories(fs::path(dir.Path()) / "sys");
        platform::SetBluetoothRoots((fs::path(dir.Path()) / "sys").string(),
                                    (fs::path(dir.Path()) / "var").string());
    }
    void TearDown() override {
        for (int fd : peers)
            ::close(fd);
        platform::SetBluetoothConnector({});
        platform::SetBluetoothRoots("/sys/class/bluetooth", "/var/lib/bluetooth");
    }
    void WithAdapter() { fs::create_directories(fs::path(dir.Path()) / "sys" / "hci0"); }
    // Each connection is a fresh socket pair; the test keeps the far ends.
    void LocalLinks() {
        platform::SetBluetoothConnector([this](const std::string& address, int, int, std::string&) {
            addresses.push_back(address);
            int sv[2];
            ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
            peers.push_back(sv[1]);
            return sv[0];
        });
    }
    std::string PeerRead(size_t want) {
        std::string all;
        char buf[4096];
        while (all.size() < want) {
            const ssize_t n = ::read(peers.back(), buf, sizeof buf);
            if (n <= 0) break;
            all.append(buf, static_cast<size_t>(n));
        }
        return all;
    }

    testsupport::TempDir dir;
    std::vector<int> peers;
    std::vector<std::string> addresses;
};

TEST_F(Bluetooth, WithoutAnAdapterItSaysSo) {
    TRUDuDevice d;
    d.SetPorta("BTH:Scale");
    EXPECT_EQ(MessageOf([&] { d.Ativar(); }), "Nenhum adaptador BlueTooth encontrado");
    EXPECT_FALSE(d.Ativo());
    TStringList ports;
    d.BlueTooth().AcharPortasBlueTooth(ports, true);
    EXPECT_EQ(ports.Count(), 0);
}

TEST_F(Bluetooth, PairedDevicesAsPorts) {
    WithAdapter();
    TRUDuDevice d;
    TStringList all, printers;
    d.BlueTooth().AcharPortasBlueTooth(all, true);
    d.BlueTooth().AcharPortasBlueTooth(printers, false);
    ASSERT_EQ(all.Count(), 2);
    EXPECT_EQ(all[0], "BTH:Scale One");
    EXPECT_EQ(all[1], "BTH:Label Printer");
    ASSERT_EQ(printers.Count(), 1);
    EXPECT_EQ(printers[0], "BTH:Label Printer");
}

TEST_F(Bluetooth, OpeningByNamePrefix) {
    WithAdapter();
    LocalLinks();
    struct Case {
        const char* port;
        const char* address;
    } cases[] = {
        {"BTH:sca", "00:11:22:33:44:55"}, {"bth:LABEL", "00:11:22:33:44:66"}, {"BTH:", "00:11:22:33:44:55"}};
    for (const auto& c : cases) {
        TRUDuDevice d;
        d.SetPorta(c.port);
        d.Ativar();
        EXPECT_EQ(addresses.back(), c.address) << c.port;
        d.Desativar();
    }
    TRUDuDevice none;
    none.SetPorta("BTH:Stranger");
    EXPECT_EQ(MessageOf([&] { none.Ativar(); }), "Dispositivo [BTH:Stranger] não encontrado ou não pareado");

    platform::SetBluetoothConnector([](const std::string&, int, int, std::string& e) {
        e = "Host is down";
        return -1;
    });
    TRUDuDevice down;
    down.SetPorta("BTH:Scale");
    EXPECT_EQ(MessageOf([&] { down.Ativar(); }), "Erro ao conectar com Dispositivo [Scale One]");
}

TEST_F(Bluetooth, PacedSendsReadsAndReconnection) {
    WithAdapter();
    LocalLinks();
    TRUDuDevice d;
    d.SetPorta("BTH:Scale One");
    d.Ativar();

    struct Case {
        size_t bytes;
        int pauseMs;
    } cases[] = {{48, 100}, {1920, 200}};
    for (const auto& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        d.EnviaString(std::string(c.bytes, 'z'));
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.pauseMs)) << c.bytes;
        EXPECT_EQ(PeerRead(c.bytes), std::string(c.bytes, 'z'));
    }

    ASSERT_EQ(::write(peers.back(),
                      "\x02"
                      "000500\x03"
                      "rest",
                      12),
              12);
    EXPECT_EQ(d.LeString(500, 0, "\x03"), "\x02"
                                          "000500");
    EXPECT_EQ(d.LeString(500, 4, {}), "rest");
    EXPECT_EQ(d.LeString(100, 0, {}), "");

    // The far end went away: the send reconnects and goes out on the new link.
    ::close(peers.back());
    peers.pop_back();
    d.EnviaString("again");
    EXPECT_EQ(addresses.size(), 2u);
    EXPECT_EQ(PeerRead(5), "again");

    // A closed link does not swallow what is sent.
    d.Desativar();
    EXPECT_EQ(MessageOf([&] { d.BlueTooth().EnviaString("lost?"); }),
              "Dispositivo BlueTooth [BTH:Scale One] não está conectado");
}

} // namespace

namespace {

TEST_F(Bluetooth, ThePortListEndsWithThePairedDevices) {
    WithAdapter();
    TRUDuDevice d;
    TStringList ports;
    d.AcharPortas(ports);
    std::vector<std::string> bth;
    for (int i = 0; i < ports.Count(); ++i)
        if (ports[i].rfind("BTH:", 0) == 0) bth.push_back(ports[i]);
    EXPECT_EQ(bth, (std::vector<std::string>{"BTH:Scale One", "BTH:Label Printer"}));
    ASSERT_GE(ports.Count(), 2);
    EXPECT_EQ(ports[ports.Count() - 1], "BTH:Label Printer");
}

} // namespace

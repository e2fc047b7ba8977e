// Bluetooth links: paired devices from a fixture tree laid out as BlueZ
// keeps them, the clear error of a machine without an adapter, and the
// traffic of a link whose RFCOMM socket is one end of a local socket pair
// (this machine has no radio).
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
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

// Returns the text of what f throws. The fallback string matches no expected message, so a call
// that fails to throw shows up as a readable mismatch. Something not derived from std::exception
// passes straight through.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

// The [LinkKey] section is the sole difference between a paired device and one that is merely
// known. The tests rely on that to keep "Stranger" out of every list.
void Info(const fs::path& dir, const std::string& name, const std::string& cls, bool paired) {
    fs::create_directories(dir);
    std::ofstream out(dir / "info");
    out << "[General]\nName=" << name << "\nClass=" << cls << "\n";
    if (paired) out << "\n[LinkKey]\nKey=00112233445566778899AABBCCDDEEFF\n";
}

// Points the platform layer at a temporary tree with three known devices, two of them paired. No
// adapter exists until a test calls WithAdapter, and connections stay real until it calls
// LocalLinks.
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
        // Just the far ends are closed here; the near ends were handed to the links. A test that
        // closes a far end itself must also remove it from peers, or it would be closed twice.
        for (int fd : peers)
            ::close(fd);
        // These settings live outside the fixture, and the connector from LocalLinks captures
        // this. Leaving it installed would give later tests a dangling pointer.
        platform::SetBluetoothConnector({});
        platform::SetBluetoothServiceLookup({});
        platform::SetBluetoothRoots("/sys/class/bluetooth", "/var/lib/bluetooth");
    }
    void WithAdapter() { fs::create_directories(fs::path(dir.Path()) / "sys" / "hci0"); }
    // Each connection is a fresh socket pair; the test keeps the far ends.
    void LocalLinks() {
        // Each connection appends its address, channel and far end, so back() on these vectors
        // means the latest link. The returned sv[0] becomes the descriptor the device works on.
        platform::SetBluetoothConnector([this](const std::string& address, int channel, int, std::string&) {
            addresses.push_back(address);
            channels.push_back(channel);
            int sv[2];
            ::socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
            peers.push_back(sv[1]);
            return sv[0];
        });
    }
    // Blocks until at least want bytes have come or the stream ends. One read may take more than
    // was asked for, so surplus bytes show up in the comparison. If too few bytes arrive on an
    // open link, it waits instead of failing.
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
    std::vector<int> channels;
};

// SDP data elements: an unsigned 8- or 16-bit integer, a 16-bit UUID and a
// sequence with an 8-bit length.
std::string U8(int v) {
    return {'\x08', static_cast<char>(v)};
}
std::string U16(int v) {
    // The high byte goes first: U16(0x0004) gives 09 00 04.
    return {'\x09', static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}
std::string Uuid16(int v) {
    return {'\x19', static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
}
std::string Seq(const std::string& body) {
    // The length counts the body without these two header bytes and has to fit in one byte, so a
    // body may hold at most 255 bytes.
    return std::string{'\x35', static_cast<char>(body.size())} + body;
}
// A service record: its class list (attribute 1) and its protocol
// descriptor list (attribute 4).
std::string Record(int serviceClass, const std::string& protocols) {
    return Seq(U16(0x0001) + Seq(Uuid16(serviceClass)) + U16(0x0004) + Seq(protocols));
}

TEST_F(Bluetooth, WithoutAnAdapterItSaysSo) {
    TRUDuDevice d;
    // "Scale One" is paired in the tree, so the missing adapter alone causes the error.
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
    // True lists every paired device, false just the printers, told apart here by the class in the
    // info file. The expected order follows the addresses, 55 before 66, not the names.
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
    // The name after the prefix matches from its start without regard to case, so "sca" finds
    // "Scale One". An empty name takes the first paired device.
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
    // The message carries the device's full name, not the "Scale" that was typed, and leaves out
    // the connector's own reason.
    EXPECT_EQ(MessageOf([&] { down.Ativar(); }), "Erro ao conectar com Dispositivo [Scale One]");
}

TEST(BluetoothServiceRecord, TheRfcommChannelComesFromTheProtocolDescriptorList) {
    const std::string l2cap = Seq(Uuid16(0x0100));
    struct Case {
        const char* name;
        // A full channel 3 record is 27 bytes: a 2-byte header and a body of 3 + 5 + 3 + 14. Cut
        // to 14, it still announces 25 body bytes but ends on the protocol list's 0x35, before its
        // length. The parser must answer 0 without reading past the end.
        std::string record;
        int channel;
    } cases[] = {
        {"serial port on channel 3", Record(0x1101, l2cap + Seq(Uuid16(0x0003) + U8(3))), 3},
        {"serial port on channel 30", Record(0x1101, l2cap + Seq(Uuid16(0x0003) + U8(30))), 30},
        {"L2CAP only", Record(0x1101, l2cap), 0},
        {"no protocol list", Seq(U16(0x0001) + Seq(Uuid16(0x1101))), 0},
        {"cut short", Record(0x1101, l2cap + Seq(Uuid16(0x0003) + U8(3))).substr(0, 14), 0},
        {"not a record", "\xff\x00\x12", 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::SdpRecordRfcommChannel(c.record), c.channel) << c.name;
}

TEST_F(Bluetooth, TheLinkUsesTheChannelServiceDiscoveryNamesOrChannelOneWithALogLine) {
    WithAdapter();
    LocalLinks();
    const std::string log = dir.File("bth.log");
    auto openAndLog = [&] {
        TRUDuDevice d;
        d.SetArqLOG(log);
        d.SetPorta("BTH:Scale");
        d.Ativar();
        d.Desativar();
        std::ifstream in(log);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::vector<std::string> asked;
    platform::SetBluetoothServiceLookup([&](const std::string& address, int, std::string&) {
        asked.push_back(address);
        return 7;
    });
    EXPECT_EQ(openAndLog().find("canal RFCOMM"), std::string::npos);
    // One opening asks once, with the address of the matched device.
    EXPECT_EQ(asked, (std::vector<std::string>{"00:11:22:33:44:55"}));
    EXPECT_EQ(channels.back(), 7);

    // This machine has no radio and no Bluetooth daemon: the real lookup
    // cannot ask, and says why in the log.
    platform::SetBluetoothServiceLookup({});
    const std::string text = openAndLog();
    // The local connector is still installed, so the link opens even though discovery failed.
    EXPECT_EQ(channels.back(), 1);
    EXPECT_NE(text.find("SDP: "), std::string::npos) << text;
    EXPECT_NE(text.find(", usando o canal RFCOMM 1"), std::string::npos) << text;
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
        // The pause happens inside the send call. Only a lower bound is checked, so a slow machine
        // cannot fail it.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(c.pauseMs)) << c.bytes;
        EXPECT_EQ(PeerRead(c.bytes), std::string(c.bytes, 'z'));
    }

    // The literal is split because a hex escape swallows following hex digits: "\x02000500" would
    // be one escape. The count is 1 + 6 + 1 + 4 = 12.
    ASSERT_EQ(::write(peers.back(),
                      "\x02"
                      "000500\x03"
                      "rest",
                      12),
              12);
    // The terminator ends the read and is consumed but not returned, so the next read starts at
    // "rest".
    EXPECT_EQ(d.LeString(500, 0, "\x03"), "\x02"
                                          "000500");
    EXPECT_EQ(d.LeString(500, 4, {}), "rest");
    // With nothing waiting, the result is an empty string, not an error.
    EXPECT_EQ(d.LeString(100, 0, {}), "");

    // The far end went away: the send reconnects and goes out on the new link.
    ::close(peers.back());
    // Keeps TearDown from closing this descriptor again, and lets peers.back() be the new link's
    // end after the reconnection.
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
    // Other kinds of port depend on the machine, so they are skipped and the Bluetooth entries
    // compared in list order.
    for (int i = 0; i < ports.Count(); ++i)
        if (ports[i].rfind("BTH:", 0) == 0) bth.push_back(ports[i]);
    EXPECT_EQ(bth, (std::vector<std::string>{"BTH:Scale One", "BTH:Label Printer"}));
    // Stops the test before the index below could go negative on an empty list.
    ASSERT_GE(ports.Count(), 2);
    EXPECT_EQ(ports[ports.Count() - 1], "BTH:Label Printer");
}

} // namespace

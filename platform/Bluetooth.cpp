// Bluetooth through BlueZ.
#include "platform/Bluetooth.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bluetooth/bluetooth.h>
#include <bluetooth/sdp.h>
#include <bluetooth/sdp_lib.h>

#include "platform/ScopeExit.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Finds Bluetooth adapters and paired devices by reading directory trees, asks a device for its
// serial port channel over SDP, and moves bytes over an RFCOMM socket. The channel from
// BluetoothSerialPortChannel feeds BluetoothConnect, whose descriptor then goes to StreamSend,
// StreamReceive and finally StreamClose. The two root paths and the two replaceable functions are
// shared state under gLock; readers copy what they need and release the lock before the slow work
// starts. Network failures come back as 0, -1 or false with a text in the error parameter.
std::mutex gLock;
std::string gSys = "/sys/class/bluetooth";
std::string gVar = "/var/lib/bluetooth";
BluetoothConnector gConnector;
BluetoothServiceLookup gLookup;

// The kernel's RFCOMM address.
constexpr int kAfBluetooth = AF_BLUETOOTH;
constexpr int kBtprotoRfcomm = BTPROTO_RFCOMM;
// Passed to connect() through a cast, so field order and sizes must stay as the kernel lays them
// out.
struct SockAddrRc {
    sa_family_t family;
    uint8_t bdaddr[6];
    uint8_t channel;
};

// The RFCOMM channel in a record's protocol descriptor list, or 0.
int RfcommChannelOf(const sdp_record_t* rec) {
    sdp_list_t* protos = nullptr;
    if (sdp_get_access_protos(rec, &protos) != 0) return 0;
    const int channel = sdp_get_proto_port(protos, RFCOMM_UUID);
    // Frees just the list nodes: the descriptor data they point to still belongs to the record,
    // hence the null destructors.
    for (sdp_list_t* p = protos; p; p = p->next)
        sdp_list_free(static_cast<sdp_list_t*>(p->data), nullptr);
    sdp_list_free(protos, nullptr);
    // RFCOMM server channels run from 1 to 30, so a port of 31 or a negative result is answered as
    // 0.
    return channel > 0 && channel <= 30 ? channel : 0;
}

int RealSerialPortChannel(const std::string& address, int timeoutMs, std::string& error) {
    bdaddr_t target{};
    if (str2ba(address.c_str(), &target) != 0) {
        error = "invalid Bluetooth address " + address;
        return 0;
    }
    bdaddr_t any{};
    // Connects without waiting; the wait for the link is bounded below.
    sdp_session_t* session = sdp_connect(&any, &target, SDP_NON_BLOCKING);
    if (!session) {
        error = std::string("SDP: ") + std::strerror(errno);
        return 0;
    }
    // Covers each return below. The session owns the descriptor fetched next, so that one is not
    // closed separately.
    ScopeExit close([&] { sdp_close(session); });
    const int fd = sdp_get_socket(session);
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) {
        error = "SDP: connection timed out";
        return 0;
    }
    // Writable means the connect attempt has ended, not that it succeeded; SO_ERROR holds the
    // outcome. After success the socket goes back to blocking mode for the request that follows.
    int soerr = 0;
    socklen_t len = sizeof soerr;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
    if (soerr != 0) {
        error = std::string("SDP: ") + std::strerror(soerr);
        return 0;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    uuid_t serialPort;
    sdp_uuid16_create(&serialPort, SERIAL_PORT_SVCLASS_ID);
    sdp_list_t* search = sdp_list_append(nullptr, &serialPort);
    // The upper 16 bits are the first attribute id and the lower 16 the last, so this asks for ids
    // 0x0000 to 0xffff, the whole record.
    uint32_t range = 0x0000ffff;
    sdp_list_t* attributes = sdp_list_append(nullptr, &range);
    sdp_list_t* records = nullptr;
    const int r = sdp_service_search_attr_req(session, search, SDP_ATTR_REQ_RANGE, attributes, &records);
    sdp_list_free(search, nullptr);
    sdp_list_free(attributes, nullptr);
    int channel = 0;
    // Runs on after a channel is found because each record must still be freed. The first usable
    // one wins: records giving 0, 3 and 5 yield 3.
    for (sdp_list_t* rec = records; rec; rec = rec->next) {
        auto* record = static_cast<sdp_record_t*>(rec->data);
        if (!channel) channel = RfcommChannelOf(record);
        sdp_record_free(record);
    }
    sdp_list_free(records, nullptr);
    if (r != 0)
        error = std::string("SDP: ") + std::strerror(errno);
    else if (!channel)
        error = "SDP: no serial port service";
    return channel;
}

bool ParseAddress(const std::string& text, uint8_t out[6]) {
    unsigned v[6];
    // Fewer than six converted pairs reject the text before out is touched.
    if (std::sscanf(text.c_str(), "%2x:%2x:%2x:%2x:%2x:%2x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
        return false;
    // "00:11:22:33:44:55" is stored as 55 44 33 22 11 00.
    for (int i = 0; i < 6; ++i)
        out[i] = static_cast<uint8_t>(v[5 - i]); // the kernel keeps it least significant byte first
    return true;
}

int RealConnect(const std::string& address, int channel, int timeoutMs, std::string& error) {
    SockAddrRc addr{};
    addr.family = kAfBluetooth;
    addr.channel = static_cast<uint8_t>(channel);
    if (!ParseAddress(address, addr.bdaddr)) {
        error = "invalid Bluetooth address " + address;
        return -1;
    }
    const int fd = ::socket(kAfBluetooth, SOCK_STREAM | SOCK_CLOEXEC, kBtprotoRfcomm);
    if (fd < 0) {
        error = std::strerror(errno);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // The socket is non-blocking, so EINPROGRESS is the normal start of a connection and other
    // errors are final. An immediate success skips the wait.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno != EINPROGRESS) {
            error = std::strerror(errno);
            ::close(fd);
            return -1;
        }
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            error = "connection timed out";
            ::close(fd);
            return -1;
        }
        int soerr = 0;
        socklen_t len = sizeof soerr;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &len);
        if (soerr != 0) {
            error = std::strerror(soerr);
            ::close(fd);
            return -1;
        }
    }
    // The caller now owns the descriptor. It stays non-blocking, which is why StreamSend has to
    // cope with EAGAIN.
    return fd;
}

// Returns the first match, compared exactly and without trimming spaces. The split is at the first
// '=', so "Name=a=b" gives "a=b". An unreadable file, a missing section and a missing key all give
// "".
std::string IniValue(const fs::path& file, const std::string& section, const std::string& key) {
    std::ifstream in(file);
    std::string line, current;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
            current = line.substr(1, line.size() - 2);
            continue;
        }
        const auto eq = line.find('=');
        if (current == section && eq != std::string::npos && line.substr(0, eq) == key)
            return line.substr(eq + 1);
    }
    return {};
}

bool HasSection(const fs::path& file, const std::string& section) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
        if (line == "[" + section + "]" || line == "[" + section + "]\r") return true;
    return false;
}

} // namespace

void SetBluetoothRoots(const std::string& sysClassBluetooth, const std::string& varLibBluetooth) {
    std::lock_guard<std::mutex> g(gLock);
    gSys = sysClassBluetooth;
    gVar = varLibBluetooth;
}

bool BluetoothAdapterPresent() {
    std::string sys;
    {
        // Copied so that the directory scan runs without holding the lock.
        std::lock_guard<std::mutex> g(gLock);
        sys = gSys;
    }
    // With an error code, a root that cannot be opened yields an empty range instead of an
    // exception, and the answer is false.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sys, ec))
        if (e.path().filename().string().rfind("hci", 0) == 0) return true;
    return false;
}

std::vector<BluetoothDevice> BluetoothPairedDevices() {
    std::string var;
    {
        std::lock_guard<std::mutex> g(gLock);
        var = gVar;
    }
    std::vector<BluetoothDevice> out;
    std::error_code ec;
    for (const auto& adapter : fs::directory_iterator(var, ec)) {
        if (!adapter.is_directory(ec)) continue;
        for (const auto& dev : fs::directory_iterator(adapter.path(), ec)) {
            const fs::path info = dev.path() / "info";
            if (!fs::exists(info, ec) || !HasSection(info, "LinkKey")) continue;
            BluetoothDevice d;
            d.address = dev.path().filename().string();
            d.name = IniValue(info, "General", "Name");
            // Base 0 lets strtoul follow the prefix: "0x10" is read as 16 and "10" as 10. A
            // missing entry becomes 0.
            d.deviceClass =
                static_cast<uint32_t>(std::strtoul(IniValue(info, "General", "Class").c_str(), nullptr, 0));
            out.push_back(std::move(d));
        }
    }
    // Directory iteration has no defined order, so sorting makes the result repeatable.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
    return out;
}

int SdpRecordRfcommChannel(const std::string& record) {
    // Bounding the size here also keeps the cast to int below in range.
    if (record.empty() || record.size() > 65535) return 0;
    int scanned = 0;
    sdp_record_t* rec = sdp_extract_pdu(reinterpret_cast<const uint8_t*>(record.data()),
                                        static_cast<int>(record.size()), &scanned);
    if (!rec) return 0;
    const int channel = RfcommChannelOf(rec);
    sdp_record_free(rec);
    return channel;
}

int BluetoothSerialPortChannel(const std::string& address, int timeoutMs, std::string& error) {
    BluetoothServiceLookup l;
    {
        // The lookup runs on a copy outside the lock, so a slow one does not hold up other callers
        // and it may itself call the setters without deadlock.
        std::lock_guard<std::mutex> g(gLock);
        l = gLookup;
    }
    return l ? l(address, timeoutMs, error) : RealSerialPortChannel(address, timeoutMs, error);
}

void SetBluetoothServiceLookup(BluetoothServiceLookup lookup) {
    std::lock_guard<std::mutex> g(gLock);
    gLookup = std::move(lookup);
}

void SetBluetoothConnector(BluetoothConnector connector) {
    std::lock_guard<std::mutex> g(gLock);
    gConnector = std::move(connector);
}

int BluetoothConnect(const std::string& address, int channel, int timeoutMs, std::string& error) {
    BluetoothConnector c;
    {
        std::lock_guard<std::mutex> g(gLock);
        c = gConnector;
    }
    return c ? c(address, channel, timeoutMs, error) : RealConnect(address, channel, timeoutMs, error);
}

// Advances by what each send() accepted: if 1000 of 3000 bytes go out, the next try starts at
// offset 1000. On failure, part of the data may already have been sent.
bool StreamSend(int handle, const std::string& bytes, std::string& error) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL turns a closed connection into an EPIPE error; otherwise SIGPIPE could end
        // the process.
        const ssize_t n = ::send(handle, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            // Waits up to a second for room instead of spinning. The poll result is not needed,
            // since the next send() decides.
            pollfd p{handle, POLLOUT, 0};
            ::poll(&p, 1, 1000);
            continue;
        }
        error = std::string("Bluetooth IOException: ") + std::strerror(errno);
        return false;
    }
    return true;
}

std::string StreamReceive(int handle, int timeoutMs, bool& ok, std::string& error) {
    ok = true;
    pollfd p{handle, POLLIN, 0};
    const int r = ::poll(&p, 1, timeoutMs);
    if (r <= 0) return {};
    char buf[1024];
    // Takes at most 1024 bytes; the rest stays in the socket for the next call. MSG_DONTWAIT keeps
    // this from blocking if the data is gone after poll().
    const ssize_t n = ::recv(handle, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN) {
        ok = false;
        error = std::strerror(errno);
        return {};
    }
    // On EAGAIN n is -1, which would become a huge length when cast, so it is raised to 0.
    return std::string(buf, static_cast<size_t>(std::max<ssize_t>(n, 0)));
}

void StreamClose(int handle) {
    // Lets a caller pass on the -1 of a failed BluetoothConnect.
    if (handle >= 0) ::close(handle);
}

} // namespace platform

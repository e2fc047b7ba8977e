// USB devices from sysfs.
#include "platform/UsbDevices.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

#include "platform/SerialPort.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Lists USB devices by walking the sysfs tree and opens device nodes. UsbDevices copies the two
// root folders under the lock, reads the attribute files of each device folder, then searches its
// interface folders for a printer or serial node. SetUsbTreeRoots swaps the roots for later scans.
// DeviceOpen stands apart from the scan and maps open errors to the serial port codes.
std::mutex gRootsLock;
std::string gSysfs = "/sys/bus/usb/devices";
std::string gDev = "/dev";

// A file that is missing or cannot be opened gives an empty string, which callers take as
// "attribute absent".
std::string ReadLine(const fs::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The first child of dir whose name begins with prefix (in dir itself or
// one level down, as usbmisc/lp0 or tty/ttyACM0).
std::string FindNode(const fs::path& dir, const std::string& prefix) {
    // With an error code, a folder that cannot be opened yields an empty iteration instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(prefix, 0) == 0) return name;
        if (e.is_directory(ec) && (name == "usbmisc" || name == "usb" || name == "tty")) {
            for (const auto& f : fs::directory_iterator(e.path(), ec)) {
                const std::string n = f.path().filename().string();
                if (n.rfind(prefix, 0) == 0) return n;
            }
        }
    }
    return {};
}

} // namespace

void SetUsbTreeRoots(const std::string& sysfsDevices, const std::string& dev) {
    // Both roots change under one lock, so a scan cannot pair an old one with a new one. A scan
    // already running keeps its copies.
    std::lock_guard<std::mutex> g(gRootsLock);
    gSysfs = sysfsDevices;
    gDev = dev;
}

std::vector<UsbDevice> UsbDevices() {
    std::string sysfs, dev;
    {
        std::lock_guard<std::mutex> g(gRootsLock);
        sysfs = gSysfs;
        dev = gDev;
    }
    std::vector<std::pair<std::string, UsbDevice>> found;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(sysfs, ec)) {
        const fs::path d = e.path();
        const std::string name = d.filename().string();
        if (name.find(':') != std::string::npos) continue; // an interface, not a device
        const std::string vid = Lower(ReadLine(d / "idVendor"));
        const std::string pid = Lower(ReadLine(d / "idProduct"));
        if (vid.empty() || pid.empty()) continue;
        UsbDevice u;
        u.vendorId = vid;
        u.productId = pid;
        const std::string bus = ReadLine(d / "busnum");
        const std::string path = ReadLine(d / "devpath");
        u.location = "bus " + bus + " port " + path;
        // The ids are kept in lower case but written in upper case here: 1a2b and 00c3 give
        // USB\VID_1A2B&PID_00C3.
        u.hardwareId = "USB\\VID_" + Upper(vid) + "&PID_" + Upper(pid);
        std::string fn = ReadLine(d / "manufacturer");
        const std::string product = ReadLine(d / "product");
        // The blank is added only after a manufacturer, so a product on its own has no leading
        // space.
        if (!product.empty()) fn += (fn.empty() ? "" : " ") + product;
        // The interfaces carry the nodes: "<name>:<config>.<n>".
        std::vector<fs::path> ifaces;
        for (const auto& i : fs::directory_iterator(d, ec))
            if (i.path().filename().string().rfind(name + ":", 0) == 0) ifaces.push_back(i.path());
        // Directory order is unspecified; sorting makes the same interface win on each scan when
        // several carry a node.
        std::sort(ifaces.begin(), ifaces.end());
        for (const auto& i : ifaces) {
            // The first interface with a node decides, and within one interface a printer node is
            // preferred to a serial one.
            if (const std::string lp = FindNode(i, "lp"); !lp.empty()) {
                u.kind = "printer";
                u.node = dev + "/usb/" + lp;
                break;
            }
            std::string tty = FindNode(i, "ttyUSB");
            if (tty.empty()) tty = FindNode(i, "ttyACM");
            if (!tty.empty()) {
                u.kind = "serial";
                u.node = dev + "/" + tty;
                fn += " (" + u.node + ")";
                break;
            }
        }
        u.friendlyName = fn;
        found.emplace_back(name, std::move(u));
    }
    // Plain text order of the folder names, so "1-10" comes before "1-2".
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<UsbDevice> out;
    for (auto& f : found)
        out.push_back(std::move(f.second));
    return out;
}

// Returns 0 with an open handle that the caller must close, or an error code with handle at -1.
int DeviceOpen(const std::string& path, int& handle) {
    // O_NONBLOCK keeps the open from waiting for a serial line's carrier and stays in effect on
    // the handle. O_NOCTTY prevents a terminal device from becoming the controlling terminal, and
    // O_CLOEXEC closes the handle when another program is executed.
    handle = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (handle >= 0) return 0;
    switch (errno) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return kSerialFileNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:
        return kSerialAccessDenied;
    default:
        return errno;
    }
}

} // namespace platform

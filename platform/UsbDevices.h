// USB devices from the Linux device tree (sysfs): vendor and product ids,
// location, names and the device nodes through which they are reached.
#pragma once

#include <string>
#include <vector>

namespace platform {

// One attached USB device as the enumeration sees it. Ids are lower-case
// hexadecimal, four digits.
struct UsbDevice {
    std::string vendorId;
    std::string productId;
    // "bus 1 port 1.4" (bus number and port path of the device).
    std::string location;
    // Manufacturer and product strings the device reports, joined with a
    // blank, followed by its serial line in brackets when it has one:
    // "FTDI USB Serial (/dev/ttyUSB0)".
    std::string friendlyName;
    // "USB\VID_04B8&PID_0E03" style id.
    std::string hardwareId;
    // The interface class of the device's first interface that has a node:
    // "printer", "serial", or "" for any other.
    std::string kind;
    // The node to open: /dev/usb/lpN for a printer, /dev/ttyUSBN or
    // /dev/ttyACMN for a serial adapter; empty when there is none.
    std::string node;
};

// The devices under the tree's roots, sorted by their sysfs name. The
// roots are /sys/bus/usb/devices and /dev unless set otherwise (tests
// point them at a fixture tree).
std::vector<UsbDevice> UsbDevices();
void SetUsbTreeRoots(const std::string& sysfsDevices, const std::string& dev);

// Opens any device node for reading and writing, not blocking; 0 or an
// error code of SerialPort.h.
int DeviceOpen(const std::string& path, int& handle);

} // namespace platform

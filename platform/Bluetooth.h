// Bluetooth through BlueZ: the adapters present, the paired devices BlueZ
// keeps, the serial port profile's channel through service discovery (SDP),
// and RFCOMM (serial port profile) client sockets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

struct BluetoothDevice {
    std::string address; // "00:11:22:33:44:55"
    std::string name;
    uint32_t deviceClass = 0; // class of device
};

// Whether an adapter is present (/sys/class/bluetooth/hci*).
bool BluetoothAdapterPresent();
// Paired devices of every adapter (those BlueZ keeps a link key for),
// sorted by address.
std::vector<BluetoothDevice> BluetoothPairedDevices();
// Where the two are read from; tests point them at a fixture tree.
void SetBluetoothRoots(const std::string& sysClassBluetooth, const std::string& varLibBluetooth);

// The RFCOMM channel a service record offers in its protocol descriptor
// list; the record is its attribute list as SDP carries it (a data element
// sequence of attribute id and value pairs). 0 when the record offers no
// RFCOMM channel or cannot be read.
int SdpRecordRfcommChannel(const std::string& record);
// Asks the device's SDP server for its serial port profile (service class
// 0x1101) and answers the RFCOMM channel of the first record that has one,
// waiting up to timeoutMs for the link; 0 with the reason in `error` when
// there is no adapter, the device cannot be reached or offers no such
// service. Tests may replace the lookup (an empty function restores it).
int BluetoothSerialPortChannel(const std::string& address, int timeoutMs, std::string& error);
using BluetoothServiceLookup =
    std::function<int(const std::string& address, int timeoutMs, std::string& error)>;
void SetBluetoothServiceLookup(BluetoothServiceLookup lookup);

// Opens an RFCOMM client socket to the address and channel, waiting up to
// timeoutMs; returns the descriptor, or -1 with the system error text in
// `error`. Tests may replace the connector (an empty function restores the
// real one).
int BluetoothConnect(const std::string& address, int channel, int timeoutMs, std::string& error);
using BluetoothConnector =
    std::function<int(const std::string& address, int channel, int timeoutMs, std::string& error)>;
void SetBluetoothConnector(BluetoothConnector connector);

// Stream I/O on the socket: all bytes or -1 with the error text; what
// arrives within timeoutMs ("" on time-out, -1 status through ok=false on
// failure).
bool StreamSend(int handle, const std::string& bytes, std::string& error);
std::string StreamReceive(int handle, int timeoutMs, bool& ok, std::string& error);
void StreamClose(int handle);

} // namespace platform

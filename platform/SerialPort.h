// Serial lines through termios: the calls the serial port object of the
// device library stands on. Errors come out as the Windows system codes the
// rest of the system reports (2 no such port, 5 in use or refused, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// System error codes this layer reports (others pass through as errno).
enum SerialErrorCode : int {
    kSerialFileNotFound = 2,
    kSerialAccessDenied = 5,
    kSerialInvalidHandle = 6,
    kSerialInvalidData = 13,
    kSerialWriteFault = 29,
    kSerialReadFault = 30,
    kSerialNotSupported = 50,
    kSerialInvalidParameter = 87,
};

// The message text of a code of this layer (or of an errno).
std::string SerialErrorText(int code);

// Line settings. Parity 0 none, 1 odd, 2 even, 3 mark, 4 space; stop 0 one,
// 1 one and a half (taken as two: termios has no such setting), 2 two.
struct SerialSettings {
    int baud = 9600;
    int dataBits = 8;
    int parity = 0;
    int stopBits = 0;
    bool softFlow = false;
    bool hardFlow = false;
};

// Modem status bits as the serial port object reads them.
enum ModemBits : uint32_t { kModemCTS = 16, kModemDSR = 32, kModemRing = 64, kModemCarrier = 128 };

// Every call returns 0 (or a count) on success and a positive error code
// (or -1 with *error set) on failure. Handles are file descriptors; -1 is
// "none". Safe from any thread for different handles.
int SerialOpen(const std::string& device, int& handle);
void SerialClose(int handle);
int SerialConfigure(int handle, const SerialSettings& settings);
// Reads the current parity of the line (0..4), for settings that keep it.
int SerialCurrentParity(int handle, int& parity);
// Writes up to `size` bytes within timeoutMs; returns the count written, or
// -1 with the code in `error` (ETIMEDOUT-like: 1460).
long SerialWrite(int handle, const char* data, size_t size, int timeoutMs, int& error);
// Reads what is waiting, up to `size` bytes, without blocking; -1 on error.
long SerialReadNow(int handle, char* data, size_t size, int& error);
// Bytes waiting in the driver's input queue; -1 on error.
int SerialWaiting(int handle, int& error);
// Bytes still in the driver's output queue; -1 on error.
int SerialPending(int handle, int& error);
// Waits up to timeoutMs for input; true when some is waiting. Negative
// timeouts wait forever.
bool SerialWaitReadable(int handle, int timeoutMs, int& error);
// Discards both driver queues.
int SerialPurge(int handle);
// Waits until the output has been sent.
int SerialDrain(int handle);
int SerialModemStatus(int handle, uint32_t& bits);
int SerialSetRTS(int handle, bool on);
int SerialSetDTR(int handle, bool on);
int SerialBreak(int handle, int durationMs);

// Rates outside the termios table (14400, 250000, ...) as an exact rate
// (termios2 with BOTHER): 0, or the code of a refusal. SerialConfigure takes
// this way by itself for such rates; the driver of a real UART may refuse a
// rate it cannot make.
int SerialSetExactSpeed(int handle, int baud);
// The rate the line is set to, exact rates included.
int SerialCurrentSpeed(int handle, int& baud);

// The driver's running counts of line errors since the line was opened.
struct SerialLineCounts {
    uint32_t frame = 0, overrun = 0, parity = 0, brk = 0, bufferOverrun = 0;
};
// kSerialNotSupported where the line keeps no counts (a pty, most USB
// adapters).
int SerialLineErrors(int handle, SerialLineCounts& counts);

// A pseudo-terminal pair for simulated serial equipment: the master end
// (non-blocking, raw) and the path of the slave end, which opens like any
// serial line. Returns 0 or an error code.
int OpenPtyPair(int& master, std::string& slavePath);
// Raw bytes on a descriptor (the master end of a pty): a write of all
// bytes, and a read of what arrives within timeoutMs.
bool WriteAll(int handle, const std::string& bytes);
std::string ReadFor(int handle, int timeoutMs);

// Serial devices present: /dev/ttyS* that answer as serial lines, and the
// USB adapters /dev/ttyUSB* and /dev/ttyACM*, sorted by name.
std::vector<std::string> SerialDevices();

} // namespace platform

// Constants shared by the terminal, device and scale components: named
// control characters and the start-up snapshot of the regional settings.
#pragma once

#include "framework/FormatSettings.h"

// ---- Control characters used by the protocols
constexpr char NUL = '\x00';
constexpr char SOH = '\x01';
constexpr char STX = '\x02';
constexpr char ETX = '\x03';
constexpr char EOT = '\x04';
constexpr char ENQ = '\x05';
constexpr char ACK = '\x06';
constexpr char BELL = '\x07';
constexpr char BS = '\x08';
constexpr char TAB = '\x09';
constexpr char LF = '\x0A';
constexpr char FF = '\x0C';
constexpr char CR = '\x0D';
constexpr char SO = '\x0E';
constexpr char SI = '\x0F';
constexpr char DLE = '\x10';
constexpr char WAK = '\x11';
constexpr char DC2 = '\x12';
constexpr char DC3 = '\x13';
constexpr char DC4 = '\x14';
constexpr char NAK = '\x15';
constexpr char SYN = '\x16';
constexpr char CTRL_Z = '\x1A';
constexpr char ESC = '\x1B';
constexpr char FS = '\x1C';
constexpr char GS = '\x1D';
inline constexpr char CRLF[] = "\r\n";

namespace RUDuConsts {
// The process-wide regional settings as they were when first asked for,
// which the program does after setting them at start-up. Later changes of
// the process-wide settings do not reach the terminal library's formatting.
// Thread-safe.
const TFormatSettings& RegionalSettings();
} // namespace RUDuConsts

// A fresh copy of that snapshot.
TFormatSettings CreateFormatSettings();

// Constants shared by the terminal, device and scale components: named
// control characters and the start-up snapshot of the regional settings.
#pragma once

#include <string>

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

// The user's regional settings as they were when the program started. They
// are read once, on first use, from the process's environment locale
// (LC_NUMERIC, LC_MONETARY, LC_TIME); later changes of the process-wide
// settings do not reach them.
namespace RUDuConsts {

struct TRegionalSettings {
    std::string CurrencyString;
    int CurrencyFormat = 0;
    int NegCurrFormat = 1;
    char ThousandSeparator = ',';
    char DecimalSeparator = '.';
    int CurrencyDecimals = 2;
    char DateSeparator = '/';
    std::string ShortDateFormat = "dd/mm/yyyy";
    std::string LongDateFormat = "dddd, d' de 'mmmm' de 'yyyy";
    char TimeSeparator = ':';
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::string ShortTimeFormat = "hh:nn";
    std::string LongTimeFormat = "hh:nn:ss";
    int TwoDigitYearCenturyWindow = 50;
    char ListSeparator = ';';
};

// The snapshot (taken on the first call; thread-safe).
const TRegionalSettings& RegionalSettings();

} // namespace RUDuConsts

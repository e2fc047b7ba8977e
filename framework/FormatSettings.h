// Regional settings for number, date and money text: one process-wide
// default that every routine without a settings argument reads.
#pragma once

#include <array>
#include <string>

// Separators, named formats and names of months and days. The process-wide
// default (FormatSettings()) starts as Invariant(); a program sets it once at
// start-up (SetDefaultFormatSettings) before other threads read it. Never
// taken from the C locale.
class TFormatSettings {
public:
    // Currency: the symbol and where it goes. CurrencyFormat 0 "$1", 1 "1$",
    // 2 "$ 1", 3 "1 $"; NegCurrFormat 0..15 as the framework numbers them.
    std::string CurrencyString = "\xC2\xA4";
    unsigned char CurrencyFormat = 0;
    unsigned char NegCurrFormat = 0;
    unsigned char CurrencyDecimals = 2;

    char ThousandSeparator = ',';
    char DecimalSeparator = '.';
    char DateSeparator = '/';
    char TimeSeparator = ':';
    char ListSeparator = ',';

    std::string ShortDateFormat = "MM/dd/yyyy";
    std::string LongDateFormat = "dddd, dd MMMMM yyyy";
    std::string TimeAMString = "AM";
    std::string TimePMString = "PM";
    std::string ShortTimeFormat = "HH:mm";
    std::string LongTimeFormat = "HH:mm:ss";

    // Index 0 = January / Sunday.
    std::array<std::string, 12> ShortMonthNames;
    std::array<std::string, 12> LongMonthNames;
    std::array<std::string, 7> ShortDayNames;
    std::array<std::string, 7> LongDayNames;

    // Two-digit years are placed in the century window that ends this many
    // years after the current year; 0 means the current century.
    int TwoDigitYearCenturyWindow = 50;

    // Culture-neutral profile: "." decimal, "," thousands, MM/dd/yyyy, English
    // names.
    static TFormatSettings Invariant();
    // Brazilian profile: "," decimal, "." thousands, dd/mm/yyyy, hh:nn:ss,
    // Portuguese names, "R$ " before amounts.
    static TFormatSettings Brazil();
};

// The process-wide default settings.
TFormatSettings& FormatSettings();
void SetDefaultFormatSettings(const TFormatSettings& settings);

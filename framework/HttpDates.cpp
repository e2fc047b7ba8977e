// Dates in web headers (see HttpDates.h).
#include "framework/HttpDates.h"

#include <cmath>
#include <cstdio>

#include "framework/CivilDate.h"
#include "framework/detail/Lists.h"

using framework::Join;
using framework::Split;
using framework::SplitDateTime;

namespace {

// Reads date texts from web headers into a TDateTime and writes one back in a fixed GMT form.
// Parsing consumes the caller's string from the left: TakeWord cuts off the weekday, then day and
// month in either order, the year and the time, while StrToMonth and ReadInt judge the words. An
// unknown month, an unreadable year or a value out of range sets the result to 0 and fails, with
// the string already partly consumed. InternetStrToDateTime does the same on a copy of its input.
const char* const WeekDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// Month abbreviations of several languages, row by row; UTF-8 text.
const char* const Months[8][12] = {
    {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"},
    {"", "", "", "", "", "JUNE", "JULY", "", "SEPT", "", "", ""},
    {"ENO", "FBRO", "MZO", "AB", "", "", "", "AGTO", "SBRE", "OBRE", "NBRE", "DBRE"},
    {"", "", "MRZ", "", "MAI", "", "", "", "", "OKT", "", "DEZ"},
    {"", "", "MRT", "", "MEI", "", "", "", "", "OKT", "", ""},
    {"", "", "", "", "MAJ", "", "", "AVG", "", "", "", ""},
    {"JANV", "F\xC3\x89V", "MARS", "AVR", "MAI", "JUIN", "JUIL", "AO\xC3\x9B", "SEPT", "", "",
     "D\xC3\x89"
     "C"},
    {"", "F\xC3\x89VR", "", "", "", "", "JUI", "AO\xC3\x9BT", "", "", "", ""},
};

// Upper case of ASCII letters and of the accented letters the month table
// uses (é, û as UTF-8).
std::string UpperForMonths(std::string_view s) {
    std::string r(s);
    for (size_t i = 0; i < r.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(r[i]);
        if (c >= 'a' && c <= 'z')
            r[i] = static_cast<char>(c - 32);
        else if (c == 0xC3 && i + 1 < r.size()) {
            const unsigned char n = static_cast<unsigned char>(r[i + 1]);
            // The second byte carries the case: é is C3 A9 and becomes C3 89. B7 is left out
            // because C3 B7 is the division sign.
            if (n >= 0xA0 && n <= 0xBE && n != 0xB7) r[i + 1] = static_cast<char>(n - 0x20);
            ++i;
        }
    }
    return r;
}

bool ReadInt(std::string_view s, int& value) {
    // At most nine digits, so the sum fits a 32-bit int; on failure value keeps what it had.
    if (s.empty() || s.size() > 9) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    value = v;
    return true;
}

void TrimLeftBlanks(std::string& s) {
    size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ')
        ++i;
    s.erase(0, i);
}

void TrimRightBlanks(std::string& s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
        s.pop_back();
}

// The text up to the first separator; s keeps what follows it.
std::string TakeWord(std::string& s, char separator) {
    const size_t p = s.find(separator);
    std::string word = s.substr(0, p);
    // Without a separator the whole text is the word and s ends up empty.
    s.erase(0, p == std::string::npos ? s.size() : p + 1);
    return word;
}

} // namespace

int StrToDay(std::string_view s) {
    for (int i = 0; i < 7; ++i)
        if (framework_detail::CompareKeys(s, WeekDayNames[i]) == 0) return i + 1;
    return 0;
}

int StrToMonth(std::string_view s) {
    if (s.empty()) return 0;
    const std::string upper = UpperForMonths(s);
    // The word must equal a whole cell: "sept" gives 9 through the second row, while "November" in
    // full gives 0.
    for (const auto& row : Months)
        for (int m = 0; m < 12; ++m)
            if (row[m][0] != 0 && upper == row[m]) return m + 1;
    return 0;
}

bool TryInternetStrToDateTime(std::string& s, TDateTime& dateTime) {
    dateTime = 0;
    TrimLeftBlanks(s);
    TrimRightBlanks(s);
    if (s.empty()) return false;

    if (s.size() >= 3 && StrToDay(std::string_view(s).substr(0, 3)) != 0) {
        // "Sun,06 Nov" gets a blank after the comma, so that the next TakeWord removes only the
        // weekday.
        if (s.size() >= 5 && s[3] == ',' && s[4] != ' ') s = s.substr(0, 4) + " " + s.substr(4);
        TakeWord(s, ' ');
        TrimLeftBlanks(s);
    }

    const size_t firstBlank = s.find(' ');
    const size_t dash = s.find('-', 1);
    // A dash before the first blank marks the form "06-Nov-94 08:49:37".
    const char separator = (dash != std::string::npos && dash < firstBlank) ? '-' : ' ';

    int day = 1, month = 0;
    {
        // Looks at the first word on a copy, because s must stay whole until the order is known:
        // "06 Nov" has the day first, "Nov 6" the month.
        std::string probe = s;
        const std::string first = TakeWord(probe, separator);
        if (StrToMonth(first) == 0) {
            const std::string dayWord = TakeWord(s, separator);
            if (!ReadInt(dayWord, day)) day = 1;
            TrimLeftBlanks(s);
            month = StrToMonth(TakeWord(s, separator));
            TrimLeftBlanks(s);
        } else {
            month = StrToMonth(TakeWord(s, separator));
            TrimLeftBlanks(s);
            const std::string dayWord = TakeWord(s, separator);
            if (!ReadInt(dayWord, day)) day = 1;
            TrimLeftBlanks(s);
        }
    }

    int year;
    std::string yearWord = TakeWord(s, ' ');
    if (!ReadInt(yearWord, year)) {
        // The time came first: the year follows it.
        std::string timeWord = yearWord;
        TrimLeftBlanks(s);
        yearWord = TakeWord(s, ' ');
        if (!ReadInt(yearWord, year)) return dateTime = 0, false;
        // For "Nov 6 08:49:37 1994" the time goes back to the front of s, where the time parsing
        // below expects it.
        s = timeWord + " " + s;
        TrimRightBlanks(s);
    }
    // The length of the word decides, not its value: "94" gives 1994, "49" gives 2049 and "100"
    // gives 2000.
    if (yearWord.size() == 2)
        year += year < 50 ? 2000 : 1900;
    else if (yearWord.size() == 3)
        year += 1900;

    int64_t dayNumber;
    if (month == 0 ||
        !framework::TryEncodeDay(year, static_cast<unsigned>(month), static_cast<unsigned>(day), dayNumber))
        return dateTime = 0, false;

    bool am = false, pm = false;
    if (size_t p = s.find("AM"); p != std::string::npos) {
        s.erase(p);
        am = true;
    } else if (size_t q = s.find("PM"); q != std::string::npos) {
        s.erase(q);
        pm = true;
    }
    TrimLeftBlanks(s);
    const size_t blank = s.find(' ');
    const size_t dot = s.find('.');
    const char timeSep = (dot != std::string::npos && dot < blank) ? '.' : ':';
    double time = 0;
    if (s.find(timeSep) != std::string::npos) {
        std::string timeWord = TakeWord(s, ' ');
        int h = 0, n = 0, sec = 0;
        if (!ReadInt(TakeWord(timeWord, timeSep), h)) h = 0;
        if (!ReadInt(TakeWord(timeWord, timeSep), n)) n = 0;
        if (!ReadInt(TakeWord(timeWord, timeSep), sec)) sec = 0;
        // 12 AM becomes hour 0 and 12 PM stays 12, while 1 PM becomes 13.
        if (am && h == 12) h = 0;
        if (pm && h < 12) h += 12;
        if (h > 23 || n > 59 || sec > 59) return dateTime = 0, false;
        time = (h * 3600.0 + n * 60.0 + sec) / 86400.0;
    }
    // Text left after the time, such as a zone name, stays in s for the caller and does not shift
    // the result.
    TrimLeftBlanks(s);
    dateTime = Join(dayNumber, time);
    return true;
}

TDateTime InternetStrToDateTime(std::string_view s) {
    std::string text(s);
    TDateTime result;
    // A failure returns 0, which looks the same as a date whose value is 0.
    return TryInternetStrToDateTime(text, result) ? result : 0;
}

std::string DateTimeToHttpStr(TDateTime dateTime) {
    const SplitDateTime split = Split(dateTime);
    const framework::CivilDate date = framework::DecodeDay(split.Day);
    const int weekDay = framework::DayOfWeekOfDay(split.Day);
    int64_t ms = std::llround(split.TimeOfDay * 86400000.0);
    // A time within half a millisecond of midnight can round up to a full day, which would print
    // as 24:00:00; it is held at 23:59:59 of the same day.
    if (ms >= 86400000) ms = 86399999;
    const int h = static_cast<int>(ms / 3600000), n = static_cast<int>(ms / 60000 % 60),
              sec = static_cast<int>(ms / 1000 % 60);
    char text[64];
    // GMT is written as fixed text and nothing is converted, so dateTime must already be in GMT.
    // The names come from the English tables above, whatever the default format settings are.
    std::snprintf(text, sizeof text, "%s, %02u %s %lld %02d:%02d:%02d GMT", WeekDayNames[weekDay - 1],
                  date.Day, MonthNames[date.Month - 1], static_cast<long long>(date.Year), h, n, sec);
    return text;
}

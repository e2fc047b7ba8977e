// Dates in web headers: the three forms read, the fixed one written.
#pragma once

#include <string>
#include <string_view>

using TDateTime = double;

// 1..7 for "Sun".."Sat" ignoring case, else 0.
int StrToDay(std::string_view s);
// 1..12 for a month abbreviation of several languages, else 0.
int StrToMonth(std::string_view s);
// Reads the three date forms of web headers; s keeps what follows the time
// (the zone, not applied). False with 0 when no date can be read.
bool TryInternetStrToDateTime(std::string& s, TDateTime& dateTime);
TDateTime InternetStrToDateTime(std::string_view s);
// "Sun, 06 Nov 1994 08:49:37 GMT"; the value is written as given.
std::string DateTimeToHttpStr(TDateTime dateTime);

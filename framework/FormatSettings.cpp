// The two settings profiles and the process-wide default.
#include "framework/FormatSettings.h"

// Builds two settings profiles by value and holds the one process-wide instance that callers share
// by reference. Each profile starts from the member defaults of the class, so Invariant fills in
// only the name tables, while Brazil also sets separators, formats and currency fields and keeps
// the default two-digit year window. The shared instance is replaced as a whole, and nothing locks
// it, so that must happen before other threads read it.
TFormatSettings TFormatSettings::Invariant() {
    TFormatSettings s;
    s.ShortMonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    s.LongMonthNames = {"January", "February", "March",     "April",   "May",      "June",
                        "July",    "August",   "September", "October", "November", "December"};
    s.ShortDayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    s.LongDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    return s;
}

TFormatSettings TFormatSettings::Brazil() {
    TFormatSettings s;
    s.CurrencyString = "R$";
    s.CurrencyFormat = 2; // "R$ 1"
    s.NegCurrFormat = 9;  // "-R$ 1"
    s.CurrencyDecimals = 2;
    s.ThousandSeparator = '.';
    s.DecimalSeparator = ',';
    s.DateSeparator = '/';
    s.TimeSeparator = ':';
    s.ListSeparator = ';';
    s.ShortDateFormat = "dd/mm/yyyy";
    s.LongDateFormat = "dddd, d' de 'mmmm' de 'yyyy";
    s.TimeAMString = "";
    s.TimePMString = "";
    s.ShortTimeFormat = "hh:nn";
    s.LongTimeFormat = "hh:nn:ss";
    s.ShortMonthNames = {"jan", "fev", "mar", "abr", "mai", "jun", "jul", "ago", "set", "out", "nov", "dez"};
    s.LongMonthNames = {"janeiro", "fevereiro", "março",    "abril",   "maio",     "junho",
                        "julho",   "agosto",    "setembro", "outubro", "novembro", "dezembro"};
    s.ShortDayNames = {"dom", "seg", "ter", "qua", "qui", "sex", "sáb"};
    s.LongDayNames = {"domingo",      "segunda-feira", "terça-feira", "quarta-feira",
                      "quinta-feira", "sexta-feira",   "sábado"};
    return s;
}

TFormatSettings& FormatSettings() {
    // Built on the first call, so it is ready even for static initialisers in other source files.
    static TFormatSettings settings = TFormatSettings::Invariant();
    return settings;
}

void SetDefaultFormatSettings(const TFormatSettings& settings) {
    // Assigns into the existing object, so references handed out earlier see the new values.
    FormatSettings() = settings;
}

// The start-up snapshot of the regional settings.
#include "terminals/components/RUDuConsts.h"

namespace RUDuConsts {

const TFormatSettings& RegionalSettings() {
    static const TFormatSettings snapshot = FormatSettings();
    return snapshot;
}

} // namespace RUDuConsts

TFormatSettings CreateFormatSettings() {
    return RUDuConsts::RegionalSettings();
}

// The framework's page orientation, shared by the print dialogs and the
// report pages so that both speak of one type.
#pragma once

enum TPrinterOrientation { poPortrait, poLandscape };

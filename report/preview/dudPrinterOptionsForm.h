// The printer properties window: the job options a print queue offers
// (two-sided printing, colour, quality, output tray, ...), one list each.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "gui/Controls.h"
#include "gui/Printers.h"

// Life cycle: the constructor builds one label and one list per option,
// each showing the value chosen so far (Chosen) or else the queue's
// default ("Default" when it names none); the caller shows it with ShowModal and reads Values() after OK.
// Main thread only.
class TdudPrinterOptionsForm : public TForm {
public:
    using TChoices = std::vector<std::pair<std::string, std::string>>;
    TdudPrinterOptionsForm(TComponent* AOwner, const std::string& PrinterName,
                           std::vector<gui::PrinterOption> Options, const TChoices& Chosen);
    const char* ClassName() const noexcept override { return "TdudPrinterOptionsForm"; }

    // One list per option, in the order of Options().
    std::vector<TComboBox*> Lists;
    // Says that there is nothing to choose, when the queue offers nothing.
    TLabel* EmptyL = nullptr;
    TButton* OkB;
    TButton* CancelB;

    const std::vector<gui::PrinterOption>& Options() const { return FOptions; }
    // The value of every option as the lists show it (keyword, value);
    // an option left at "Default" (the queue names no default) is absent.
    TChoices Values() const;
    // Selects Value in the list of the option Keyword; false when the
    // window has no such option or the option no such value.
    bool Choose(const std::string& Keyword, const std::string& Value);

    // The window on screen now, nullptr for none: what a test answering it
    // reaches it by.
    static TdudPrinterOptionsForm* Current();

private:
    std::vector<gui::PrinterOption> FOptions;
    // Each list's entries: the option's values, after "Default" for an
    // option the queue gives no default.
    std::vector<std::vector<gui::PrinterOptionValue>> FChoices;
};

// The printer properties window over the options of a print queue.
#include "report/preview/dudPrinterOptionsForm.h"

#include <algorithm>

#include "report/dudRes.h"
#include "report/preview/detail/dudPreviewTexts.h"

namespace {

// Lets the user pick a print queue's job options in a modal window and hands the picks back as
// keyword and value pairs. The constructor fills FOptions, FChoices and Lists so that one index
// means the same option in all three; Values and Choose rely on that, so an entry added to one
// needs its partner in the others. List positions are translated through FChoices, since the lists
// themselves hold display names. CurrentForm is set and cleared by the show and hide handlers, so
// Current gives nullptr before the window is shown.
TdudPrinterOptionsForm* CurrentForm = nullptr;

// Drops one leading '!' from the resource text, so "!Cancel" becomes "Cancel"; an empty text is
// returned as it is.
std::string Res(const std::string& Key) {
    std::string s = dudResources().Get(Key);
    if (!s.empty() && s[0] == '!') s.erase(0, 1);
    return s;
}

constexpr int kRowHeight = 30;
constexpr int kLabelWidth = 180;
constexpr int kListWidth = 220;

} // namespace

TdudPrinterOptionsForm::TdudPrinterOptionsForm(TComponent* AOwner, const std::string& PrinterName,
                                               std::vector<gui::PrinterOption> Options,
                                               const TChoices& Chosen)
    : TForm(AOwner), FOptions(std::move(Options)) {
    SetBorderStyle(bsDialog);
    SetPosition(poScreenCenter);
    SetCaption(PrinterName + " - " + preview_detail::SPrinterOptionsCaption);
    // Comes to 8 + 180 + 8 + 220 + 8 = 424, which puts OK at 256 and Cancel at 340, flush with the
    // right margin.
    const int width = 8 + kLabelWidth + 8 + kListWidth + 8;
    int top = 8;
    for (const gui::PrinterOption& o : FOptions) {
        auto* label = new TLabel(this);
        label->SetParent(this);
        label->SetBounds(8, top + 4, kLabelWidth, 20);
        label->SetCaption(o.Name + ":");
        auto* list = new TComboBox(this, csDropDownList);
        list->SetParent(this);
        list->SetBounds(8 + kLabelWidth + 8, top, kListWidth, 24);
        // An option without a default of the queue's offers "Default"
        // first: the job then leaves it to the printer.
        std::vector<gui::PrinterOptionValue> choices;
        // The empty Value marks this entry as no real choice: Values leaves it out of its result.
        if (o.Default.empty()) choices.push_back({std::string(), Res("pgDefault")});
        choices.insert(choices.end(), o.Values.begin(), o.Values.end());
        std::vector<std::string> names;
        for (const gui::PrinterOptionValue& v : choices)
            names.push_back(v.Name);
        list->SetItems(names);
        std::string current = o.Default;
        // When a keyword occurs more than once in Chosen, its last pair wins.
        for (const auto& [keyword, value] : Chosen)
            if (keyword == o.Keyword) current = value;
        // A value the queue does not offer falls back on the first entry.
        int at = 0;
        for (size_t i = 0; i < choices.size(); ++i)
            if (choices[i].Value == current) at = static_cast<int>(i);
        list->SetItemIndex(at);
        FChoices.push_back(std::move(choices));
        Lists.push_back(list);
        top += kRowHeight;
    }
    if (FOptions.empty()) {
        EmptyL = new TLabel(this);
        EmptyL->SetParent(this);
        EmptyL->SetBounds(8, top + 4, width - 16, 20);
        EmptyL->SetCaption(preview_detail::SPrinterNoOptions);
        top += kRowHeight;
    }
    top += 8;
    OkB = new TButton(this);
    OkB->SetParent(this);
    OkB->SetBounds(width - 8 - 76 - 8 - 76, top, 76, 28);
    OkB->SetModalResult(mrOk);
    OkB->SetCaption(Res("1"));
    CancelB = new TButton(this);
    CancelB->SetParent(this);
    CancelB->SetBounds(width - 8 - 76, top, 76, 28);
    CancelB->SetModalResult(mrCancel);
    CancelB->SetCaption(Res("2"));
    SetDefaultButton(OkB);
    SetClientSize(width, top + 28 + 8);
    OnShow = [this](TObject*) { CurrentForm = this; };
    OnHide = [this](TObject*) {
        // Another window of this class may have been shown since; its pointer must survive this
        // one's hiding.
        if (CurrentForm == this) CurrentForm = nullptr;
    };
    // Escape cancels, as the Cancel button would.
    OnKeyDown = [this](TObject*, int& Key, TShiftState) {
        if (Key == 27) {
            Key = 0;
            SetModalResult(mrCancel);
        }
    };
}

// Skips a list with no selection (index -1) as well as the empty "Default" value, so the result
// can be shorter than FOptions.
TdudPrinterOptionsForm::TChoices TdudPrinterOptionsForm::Values() const {
    TChoices out;
    for (size_t i = 0; i < FOptions.size(); ++i) {
        const int at = Lists[i]->ItemIndex();
        if (at >= 0 && at < static_cast<int>(FChoices[i].size()) &&
            !FChoices[i][static_cast<size_t>(at)].Value.empty())
            out.emplace_back(FOptions[i].Keyword, FChoices[i][static_cast<size_t>(at)].Value);
    }
    return out;
}

// An empty Value selects the "Default" entry where the option has one.
bool TdudPrinterOptionsForm::Choose(const std::string& Keyword, const std::string& Value) {
    for (size_t i = 0; i < FOptions.size(); ++i) {
        if (FOptions[i].Keyword != Keyword) continue;
        const auto& values = FChoices[i];
        auto it = std::find_if(values.begin(), values.end(),
                               [&](const gui::PrinterOptionValue& v) { return v.Value == Value; });
        if (it == values.end()) return false;
        Lists[i]->SetItemIndex(static_cast<int>(it - values.begin()));
        return true;
    }
    return false;
}

TdudPrinterOptionsForm* TdudPrinterOptionsForm::Current() {
    return CurrentForm;
}

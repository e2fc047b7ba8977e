// Shows the order ticket in the preview window, for a look at the window
// (and, with Ctrl+P, at its print dialog) on a desktop:
//
//   build/tools/report-preview [LINES]
//
// The ticket's lines are made up; nothing is read from a database.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "framework/FormatSettings.h"
#include "gui/Application.h"
#include "report/preview/dudPreviewForm.h"
#include "report/support/OrderTicket.h"

int main(int argc, char** argv) {
    try {
        gui::EnsureWidgetApplication();
        gui::AttachDispatcherToGuiLoop();
        // Prices as the restaurant's tickets show them.
        FormatSettings().CurrencyString = "R$";
        FormatSettings().CurrencyFormat = 2;
        FormatSettings().DecimalSeparator = ',';
        FormatSettings().ThousandSeparator = '.';
        reporttest::OrderTicket ticket(argc > 1 ? std::atoi(argv[1]) : 3);
        ticket.Report->PrintOptions().ShowDialog = true;
        ticket.Report->PreviewOptions().Maximized = false;
        ticket.Report->PreviewOptions().OutlineVisible = false;
        if (!ticket.Report->PrepareReport()) {
            std::fprintf(stderr, "report-preview: %s\n", ticket.Report->Errors().Text().c_str());
            return 1;
        }
        TdudPreviewForm form(nullptr);
        form.Init(ticket.Report);
        form.SetMainForm(true);
        form.Show();
        gui::RunGuiLoop();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "report-preview: %s\n", e.what());
        return 1;
    }
}

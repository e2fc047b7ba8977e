// The only printer a test's reports see: it draws into a recording canvas
// and counts the pages it is given, so that a print can be told from one
// that put nothing out without a print server.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "gui/RecordingCanvas.h"
#include "report/preview/dudPrinter.h"

namespace testsupport {

class CountingPrinter : public TdudVirtualPrinter {
public:
    CountingPrinter(const std::string& Name, int& Pages) : TdudVirtualPrinter(Name, ""), FPages(Pages) {}
    void BeginPage() override {
        FPage = std::make_unique<TRecordingCanvas>(600);
        FCanvas->SetTarget(FPage.get());
    }
    void EndPage() override {
        ++FPages;
        FCanvas->SetTarget(nullptr);
    }

private:
    int& FPages;
    std::unique_ptr<TRecordingCanvas> FPage;
};

// While it lives, the printers are one CountingPrinter, "Cozinha", the
// default, adding to Pages.
class PrinterScope {
public:
    explicit PrinterScope(int& Pages) {
        preview_detail::PrinterSystem s;
        s.EnumPrinters = [] { return std::vector<std::string>{"Cozinha"}; };
        s.DefaultPrinter = [] { return std::string("Cozinha"); };
        s.CreatePrinter = [&Pages](const std::string& Name,
                                   const std::string&) -> std::unique_ptr<TdudCustomPrinter> {
            return std::make_unique<CountingPrinter>(Name, Pages);
        };
        FOld = dudSetPrinters(std::make_unique<TdudPrinters>(s));
    }
    ~PrinterScope() { dudSetPrinters(std::move(FOld)); }
    PrinterScope(const PrinterScope&) = delete;
    PrinterScope& operator=(const PrinterScope&) = delete;

private:
    std::unique_ptr<TdudPrinters> FOld;
};

} // namespace testsupport

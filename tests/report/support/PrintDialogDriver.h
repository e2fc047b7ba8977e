// Answers the print dialog (and its file dialog) the way a user would, from
// timers that run inside the dialog's modal loop.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "gui/Application.h"
#include "report/preview/dudPrintDialog.h"

namespace testsupport {

// Waits for the print dialog to show, lets Fill change its controls, then
// presses OK (or Cancel). Keep the object alive while the dialog runs.
class PrintDialogAnswer {
public:
    PrintDialogAnswer(std::function<void(TdudPrintDialog&)> Fill, bool Ok = true) {
        gui::EnsureWidgetApplication();
        FTimer = std::make_unique<QTimer>();
        QObject::connect(FTimer.get(), &QTimer::timeout, [this, Fill, Ok] {
            TdudPrintDialog* d = TdudPrintDialog::Current();
            if (!d || !d->Showing()) return;
            FTimer->stop();
            Shown = true;
            if (Fill) Fill(*d);
            (Ok ? d->OkB : d->CancelB)->Click();
        });
        FTimer->start(20);
    }
    bool Shown = false;

private:
    std::unique_ptr<QTimer> FTimer;
};

// Answers every file dialog shown while it lives with FileName, or cancels
// it when FileName is empty.
class FileDialogAnswer {
public:
    explicit FileDialogAnswer(std::string FileName) {
        gui::EnsureWidgetApplication();
        FTimer = std::make_unique<QTimer>();
        QObject::connect(FTimer.get(), &QTimer::timeout, [this, FileName] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            // A dialog still reading its folder may ignore the first
            // answer: answer again on every tick until it has gone.
            Shown = true;
            if (FileName.empty()) {
                d->reject();
            } else {
                // Typed into the name box and confirmed, as a user would.
                auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
                if (!edit) return;
                edit->setText(QString::fromStdString(FileName));
                QTest::keyClick(edit, Qt::Key_Return);
            }
        });
        FTimer->start(20);
    }
    bool Shown = false;

private:
    std::unique_ptr<QTimer> FTimer;
};

} // namespace testsupport

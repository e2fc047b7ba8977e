// The fixed texts of report printing and the prepared pages store, and the
// error box they are shown in.
#pragma once

#include <string>

namespace preview_detail {

// A printer that cannot be used (not from the string table).
inline constexpr const char* SPrinterNotValid = "Printer selected is not valid";
// Page numbers to print that name no page of the report.
inline constexpr const char* SNoPagesInRange = "The page numbers to print select no page of the report";
// A print of a report that made no page.
inline constexpr const char* SNoPagesToPrint = "The report has no pages to print";
// The job name of a document without a title.
inline constexpr const char* SDefaultDocName = "Report";

// The password window's caption and prompt (not from the string table).
inline constexpr const char* SPasswordCaption = "Password";
inline constexpr const char* SPasswordPrompt = "Enter the password:";

// The printer options window: its caption after the printer's name, and
// what it says of a queue that offers nothing to choose or cannot be asked.
inline constexpr const char* SPrinterOptionsCaption = "Printer properties";
inline constexpr const char* SPrinterNoOptions = "The printer offers no options to choose.";
inline constexpr const char* SPrinterOptionsFailed = "The printer's options cannot be read: ";

// Inheriting a template whose objects clash with the report's, where no
// window can ask what to do with them.
inline constexpr const char* SDesignerNoWindow =
    "The report designer needs a window, and none can be shown here (no display, or not the main thread)";
inline constexpr const char* SDesignerNotMade = "The registered designer class made no designer";
inline constexpr const char* SInheritNoWindow =
    "Base and inherited reports have duplicate objects, and no window can ask whether to delete or "
    "rename them: inherit with the delete or rename mode";

// Shows Text in an error box titled with the string table's "mbError".
void ShowPreviewError(const std::string& Text);

} // namespace preview_detail

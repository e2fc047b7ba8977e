// The private print server that scripts/testprinter starts for the tests
// labelled "...-print", and readers for the PDF files its queues write.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

// Read from the KEY=VALUE file named by $TESTPRINTER_ENV; the first call
// also points the print client at the server (CUPS_SERVER). Throws
// std::runtime_error when the file is missing.
struct TestPrinterSettings {
    std::string Server; // 127.0.0.1:PORT
    std::string Queue;  // the default queue
    std::string Out;    // folder of the PDF files it writes
    std::string Queue2; // a queue with a non-ASCII name
    std::string Out2;
    std::string Refusing; // a queue that refuses every job
};

const TestPrinterSettings& TestPrinter();

// The PDF files in Folder, sorted.
std::vector<std::string> PdfFiles(const std::string& Folder);
// Waits (up to TimeoutMs) for a complete PDF file in Folder that is not in
// Before; "" when none came.
std::string WaitForNewPdf(const std::string& Folder, const std::vector<std::string>& Before,
                          int TimeoutMs = 30000);

struct PdfPageInfo {
    int Pages = 0;
    // Size of the first page in points as it is shown: a page the print
    // filters turned (Rotation 90 or 270) has its two sides exchanged.
    double WidthPt = 0;
    double HeightPt = 0;
    int Rotation = 0;
    std::string Title;
};
PdfPageInfo ReadPdfInfo(const std::string& File);
// The text of the file (pdftotext), pages separated by form feeds.
std::string ReadPdfText(const std::string& File);

} // namespace testsupport

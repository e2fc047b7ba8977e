// Settings of the test print server and readers of the PDF files it writes.
#include "TestPrinter.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

// Finds the test print server through a settings file named in the environment, and inspects the
// PDF files it writes by running command line tools. Callers take the settings first, list a
// queue's folder with PdfFiles, print, then pass that list to WaitForNewPdf and read the file it
// returns. File names pass through ShellQuote into RunCommand, whose exit status tells a readable
// PDF from an unfinished one.
std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    // The shell takes everything literally between single quotes except the quote itself, so each
    // one closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Standard output of a command, and whether it exited with 0.
bool RunCommand(const std::string& command, std::string& output) {
    output.clear();
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>/dev/null").c_str(), "r"), pclose);
    if (!pipe) return false;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
        output.append(buffer.data(), n);
    // release() hands the pipe over so that its exit status can be read here and the deleter does
    // not close it a second time.
    return pclose(pipe.release()) == 0;
}

} // namespace

const TestPrinterSettings& TestPrinter() {
    // Built once, on the first call; if the lambda throws, the next call tries again.
    static const TestPrinterSettings settings = [] {
        const char* path = std::getenv("TESTPRINTER_ENV");
        if (!path || !*path)
            throw std::runtime_error(
                "TESTPRINTER_ENV is not set: run printing tests through ctest (fixture testprinter)");
        std::ifstream in(path);
        if (!in) throw std::runtime_error(std::string("cannot read the test print server settings ") + path);
        std::map<std::string, std::string> v;
        std::string line;
        while (std::getline(in, line)) {
            auto eq = line.find('=');
            // Splits at the first '=', so a value may hold more of them: A=b=c gives "b=c" for A.
            if (eq != std::string::npos) v[line.substr(0, eq)] = line.substr(eq + 1);
        }
        TestPrinterSettings s;
        // A key absent from the file leaves its field empty without an error.
        s.Server = v["CUPS_SERVER"];
        s.Queue = v["TESTPRINTER_QUEUE"];
        s.Out = v["TESTPRINTER_OUT"];
        s.Queue2 = v["TESTPRINTER_QUEUE2"];
        s.Out2 = v["TESTPRINTER_OUT2"];
        s.Refusing = v["TESTPRINTER_REFUSING"];
        setenv("CUPS_SERVER", s.Server.c_str(), 1);
        return s;
    }();
    return settings;
}

std::vector<std::string> PdfFiles(const std::string& Folder) {
    std::vector<std::string> files;
    std::error_code ec;
    // With ec, a folder that cannot be opened gives an empty list instead of an exception.
    for (const auto& e : std::filesystem::directory_iterator(Folder, ec))
        if (e.path().extension() == ".pdf") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

std::string WaitForNewPdf(const std::string& Folder, const std::vector<std::string>& Before, int TimeoutMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        for (const std::string& f : PdfFiles(Folder)) {
            // Paths are compared as text, so Before must come from the same spelling of Folder.
            if (std::find(Before.begin(), Before.end(), f) != Before.end()) continue;
            // The backend may still be writing it: a complete file reads.
            std::string out;
            if (RunCommand("pdfinfo " + ShellQuote(f), out)) return f;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return "";
}

PdfPageInfo ReadPdfInfo(const std::string& File) {
    PdfPageInfo info;
    std::string out;
    if (!RunCommand("pdfinfo " + ShellQuote(File), out)) return info;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        auto value = [&](const char* key) -> std::string {
            const std::string k = key;
            if (line.compare(0, k.size(), k) != 0) return "";
            size_t v = line.find_first_not_of(' ', k.size());
            return v == std::string::npos ? "" : line.substr(v);
        };
        if (auto v = value("Pages:"); !v.empty()) info.Pages = std::atoi(v.c_str());
        if (auto v = value("Title:"); !v.empty()) info.Title = v;
        if (auto v = value("Page size:"); !v.empty())
            std::sscanf(v.c_str(), "%lf x %lf", &info.WidthPt, &info.HeightPt);
        if (auto v = value("Page rot:"); !v.empty()) info.Rotation = std::atoi(v.c_str());
    }
    // Swapped after the loop, once size and rotation are both known: 595 x 842 at 90 becomes 842 x
    // 595, while 180 leaves it alone.
    if (info.Rotation % 180 != 0) std::swap(info.WidthPt, info.HeightPt);
    return info;
}

std::string ReadPdfText(const std::string& File) {
    std::string out;
    RunCommand("pdftotext -layout " + ShellQuote(File) + " -", out);
    return out;
}

} // namespace testsupport

// Files, libraries and the component log writer of the terminal library.
#include "terminals/components/RUDuUtil.FilesIO.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>

#include "framework/DateTime.h"
#include "framework/Streams.h"
#include "framework/Text.h"
#include "platform/DynLib.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "terminals/components/RUDuConsts.h"

namespace {

// One lock for every file this process writes through WriteToTXT: a line
// is written whole before the next writer opens the file.
std::mutex& WriteLock() {
    static std::mutex lock;
    return lock;
}

// Files appended to line by line (the logs) stay open between lines:
// opening, seeking and closing the file took most of the time of a log line,
// paid on the main thread for every event of every terminal. The name is
// still looked up for every line, so a log deleted or moved away meanwhile
// is created again at its name, as when the file was opened for each line.
// Guarded by WriteLock.
class Anexos {
public:
    ~Anexos() { Fecha(); }

    // Appends to the existing regular file `id` names; false when that did
    // not work (the caller then goes the long way, which reports).
    bool Anexa(const std::string& nome, const platform::files::FileId& id, std::string_view bytes) {
        namespace files = platform::files;
        auto it = FAbertos.find(nome);
        if (it != FAbertos.end() && !(it->second.id == id)) {
            files::Close(it->second.handle);
            FAbertos.erase(it);
            it = FAbertos.end();
        }
        if (it == FAbertos.end()) {
            if (FAbertos.size() >= kMaximo) Fecha();
            int erro = 0;
            const int handle = files::Open(nome, files::OpenMode::Append, erro);
            if (handle < 0) return false;
            files::FileId aberto;
            if (!files::HandleFileId(handle, aberto)) {
                files::Close(handle);
                return false;
            }
            it = FAbertos.emplace(nome, Aberto{handle, aberto}).first;
        }
        int erro = 0;
        const auto n = static_cast<int64_t>(bytes.size());
        if (files::Write(it->second.handle, bytes.data(), n, erro) == n) return true;
        // Write retries until all is written or it fails; what went out of
        // the line before a failure is unknown, so the line is not written
        // a second time the long way.
        files::Close(it->second.handle);
        FAbertos.erase(it);
        throw EWriteError("Stream write error. " + files::ErrorText(erro));
    }

private:
    struct Aberto {
        int handle;
        platform::files::FileId id;
    };
    static constexpr size_t kMaximo = 16;

    void Fecha() {
        for (auto& [nome, a] : FAbertos)
            platform::files::Close(a.handle);
        FAbertos.clear();
    }

    std::map<std::string, Aberto> FAbertos;
};

Anexos& ArquivosAnexados() {
    static Anexos anexos;
    return anexos;
}

} // namespace

std::string ApplicationPath() {
    return platform::ExecutableDir();
}

std::string PathWithDelim(std::string_view Path) {
    std::string p = Trim(Path);
    if (!p.empty() && p.back() != '/' && p.back() != '\\') p += '/';
    return p;
}

bool FunctionDetect(const std::string& LibName, const std::string& FuncName, void*& Function) {
    void* handle = nullptr;
    return FunctionDetect(LibName, FuncName, Function, handle);
}

bool FunctionDetect(const std::string& LibName, const std::string& FuncName, void*& Function,
                    void*& LibHandle) {
    Function = nullptr;
    LibHandle = platform::LoadLibrary(LibName);
    if (!LibHandle) return false;
    Function = platform::GetProcAddress(LibHandle, FuncName.c_str());
    return Function != nullptr;
}

bool UnLoadLibrary(const std::string& LibName) {
    if (LibName.empty() || !platform::GetModuleHandle(LibName)) return true;
    return platform::UnloadLibrary(LibName);
}

std::string GetLastErrorAsHexaStr(uint32_t ErrorCode) {
    if (ErrorCode == 0) ErrorCode = static_cast<uint32_t>(errno);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(ErrorCode));
    return buf;
}

void WriteToTXT(const std::string& FileName, std::string_view Bytes, bool AppendIfExists, bool AddLineBreak,
                bool ForceDirectory) {
    if (FileName.empty()) return;
    std::lock_guard<std::mutex> guard(WriteLock());
    platform::files::FileId id;
    const bool exists = platform::files::RegularFileId(FileName, id);
    if (exists && Bytes.empty()) return;
    if (!exists && ForceDirectory) {
        const std::string folder = ExtractFilePath(FileName);
        std::error_code ec;
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    }
    std::string data(Bytes);
    if (AddLineBreak) data += CRLF;
    if (AppendIfExists && exists && ArquivosAnexados().Anexa(FileName, id, data)) return;
    if (AppendIfExists && exists) {
        TFileStream file(FileName, fmOpenReadWrite | fmShareDenyWrite);
        file.Seek(0, soFromEnd);
        file.WriteString(data);
    } else {
        TFileStream file(FileName, fmCreate | fmShareDenyWrite);
        file.WriteString(data);
    }
}

void WriteLog(const std::string& FileName, std::string_view Bytes, bool Translate) {
    if (FileName.empty()) return;
    try {
        if (Translate)
            WriteToTXT(FileName, TranslateUnprintable(Bytes), true, true, false);
        else
            WriteToTXT(FileName, Bytes, true, true, false);
    } catch (...) {
        // A log on a read-only or missing drive is simply not written.
    }
}

std::string TranslateUnprintable(std::string_view Bytes) {
    static const char* const kNames[32] = {
        "NUL",   "SOH",   "STX",   "ETX",   nullptr, "ENQ",   "ACK", nullptr, "BS",    "TAB",   "LF",
        nullptr, "FF",    "CR",    nullptr, nullptr, nullptr, "WAK", nullptr, nullptr, nullptr, "NAK",
        nullptr, nullptr, nullptr, nullptr, nullptr, "ESC",   "FS",  "GS",    nullptr, nullptr,
    };
    std::string out;
    out.reserve(Bytes.size());
    for (char c : Bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 32 && b <= 126) {
            out += c;
        } else if (b < 32 && kNames[b]) {
            out += '[';
            out += kNames[b];
            out += ']';
        } else {
            out += '[' + std::to_string(b) + ']';
        }
    }
    return out;
}

namespace components_detail {

std::string LogTimeStamp() {
    // The settings by reference: a copy a line (names of months and days)
    // cost more than the rest of the stamp.
    return FormatDateTime("dd/mm hh:nn:ss:zzz", Now(), RUDuConsts::RegionalSettings());
}

} // namespace components_detail

// Files, libraries and the component log writer of the terminal library.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Folder of the running executable with a trailing '/'.
std::string ApplicationPath();
// The trimmed path with '/' appended when it is not empty and does not end
// with a folder delimiter.
std::string PathWithDelim(std::string_view Path);

// Loads the library (once per process), looks the entry point up and stores
// it in Function; false (Function nullptr) when either fails. The library
// stays loaded.
bool FunctionDetect(const std::string& LibName, const std::string& FuncName, void*& Function);
bool FunctionDetect(const std::string& LibName, const std::string& FuncName, void*& Function,
                    void*& LibHandle);
// Frees the library loaded under that name; true when the name is empty or
// the library is not loaded.
bool UnLoadLibrary(const std::string& LibName);

// The code (the thread's last system error when 0) as 8 upper-case
// hexadecimal digits.
std::string GetLastErrorAsHexaStr(uint32_t ErrorCode = 0);

// Writes Bytes to a file:
// - an empty file name does nothing;
// - an existing file with empty Bytes is left untouched (no line break);
// - with ForceDirectory, the missing folders of a new file are created;
// - with AppendIfExists and an existing file the bytes go at its end,
//   otherwise the file is created (emptied) first;
// - CR LF follows when AddLineBreak is set.
// Raises EFCreateError/EFOpenError/EWriteError. Writes of this process are
// serialised, so the bytes of one call are never mixed with another's.
void WriteToTXT(const std::string& FileName, std::string_view Bytes, bool AppendIfExists = true,
                bool AddLineBreak = true, bool ForceDirectory = false);

// Appends one line (the bytes, rendered by TranslateUnprintable first when
// Translate is set) and CR LF to the file. Nothing when the file name is
// empty; every error is swallowed so logging never disturbs the caller.
// Safe from any thread: concurrent calls wait for each other, so no line is
// lost or interleaved.
void WriteLog(const std::string& FileName, std::string_view Bytes, bool Translate = false);

// A readable rendering of bytes: control characters as bracketed names
// ("[STX]", "[CR]"), printable ASCII as itself, any other byte as its decimal
// code in brackets ("[4]", "[200]").
std::string TranslateUnprintable(std::string_view Bytes);

namespace components_detail {
// The current local time as the component logs stamp it, "dd/mm hh:nn:ss:zzz"
// with the regional date and time separators.
std::string LogTimeStamp();
} // namespace components_detail

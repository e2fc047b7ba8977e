// The file system calls behind the portable file streams, settings files and
// file-name helpers: plain handles, kinds of path and whole-file replacement.
#pragma once

#include <cstdint>
#include <string>

namespace platform::files {

// Append: for writing, every write going to the end of the file.
enum class OpenMode { Create, Read, Write, ReadWrite, Append };

// Opens (Create: creates or truncates) a file; a directory does not open.
// Returns the handle, or -1 with `error` set to the system's error code.
int Open(const std::string& fileName, OpenMode mode, int& error);
// As Open, but only a regular file (Create: one made where nothing is at
// the name): a device, a FIFO or a socket at the name is refused with
// `error` kErrorNotRegular before it is opened, and an open never waits
// for a FIFO's other end, so a file swapped in meanwhile is refused too.
// For a caller that reads a file by its size: a device has none (endless
// zeros, a terminal's keys) and a FIFO blocks the open until a writer
// comes.
int OpenRegular(const std::string& fileName, OpenMode mode, int& error);
void Close(int handle);
// Read and Write move as much as asked (Read less at the end of the file),
// retrying interrupted calls; -1 with `error` set on failure.
int64_t Read(int handle, void* buffer, int64_t count, int& error);
int64_t Write(int handle, const void* buffer, int64_t count, int& error);
// origin: 0 from the beginning, 1 from the current position, 2 from the end.
// Returns the new position, or -1.
int64_t Seek(int handle, int64_t offset, int origin);
// Size of the open file, or -1.
int64_t Size(int handle);
// 0, or the system's error code.
int Truncate(int handle, int64_t size);

// For a writer that must be able to give up (a printer out of paper, a
// pipe nobody reads): the open does not wait for a reader and no write
// blocks. OpenNoWait returns -1 with `error` 0 while the target has no
// reader yet (a FIFO without one), so the caller may try again; other
// failures set `error`. WriteNoWait writes what the target takes within
// timeoutMs: the count written (0 when it took nothing in that time), or -1
// with `error` set.
int OpenNoWait(const std::string& fileName, OpenMode mode, int& error);
int64_t WriteNoWait(int handle, const void* buffer, int64_t count, int timeoutMs, int& error);

// For a file written under a name where someone else may plant something
// (a log beside the program): opens `fileName` for appending as OpenNoWait
// does, made (mode 0666 less the umask) when nothing is at the name, but
// never through a symbolic link at the name and only when what opened is
// this user's own: a regular file with no other name or a FIFO (a
// collector of the lines). Anything else is refused before a byte is
// written, and nothing is made where a link leads: `error` is
// kErrorLinkAtName for a link, kErrorMoreNames for a regular file of this
// user that also goes by another name (a backup's hard link, or one planted
// to have the lines appended to the file it names: the caller may move the
// name aside and open a new file), kErrorNotOwnFile for a device or another
// user's file (a directory fails with the system's EISDIR). Otherwise as
// OpenNoWait (`error` 0: a FIFO without a reader).
int OpenOwnForAppend(const std::string& fileName, int& error);
// OpenOwnForAppend's refusals (the system's error codes are above 0);
// ErrorText says them.
inline constexpr int kErrorLinkAtName = -1;
inline constexpr int kErrorNotOwnFile = -2;
inline constexpr int kErrorMoreNames = -3;
// OpenRegular's refusal of what is not a regular file.
inline constexpr int kErrorNotRegular = -4;

bool IsRegularFile(const std::string& fileName);
bool IsDirectory(const std::string& fileName);

// Which file a name or a handle leads to (device and inode): tells whether a
// name still leads to the file a handle holds open.
struct FileId {
    uint64_t device = 0, inode = 0;
    bool operator==(const FileId&) const = default;
};
// False when the name leads to no regular file.
bool RegularFileId(const std::string& fileName, FileId& id);
// With `otherNames`, also whether the handle's file is a regular file that
// goes by another name as well (a hard link made to it since it opened).
bool HandleFileId(int handle, FileId& id, bool* otherNames = nullptr);
// The file the name itself is, a link not followed (a symbolic link's own
// id); false when nothing is at the name.
bool NameFileId(const std::string& fileName, FileId& id);

enum class ReplaceResult { Replaced, NoTemporary, Failed };
// Writes `bytes` to a temporary file beside `fileName` (keeping the present
// file's permissions) and renames it over the file, so a reader sees the old
// or the new content, never a part. NoTemporary: no temporary file could be
// created there (nothing was changed). Failed: `error` holds the reason and
// the file is unchanged.
ReplaceResult ReplaceContent(const std::string& fileName, const std::string& bytes, int& error);

// The system's text for an error code (and for this file's own codes).
std::string ErrorText(int error);
// Whether a call failed because the process, or the whole system, had no
// descriptor left to give.
bool OutOfDescriptors(int error);

} // namespace platform::files

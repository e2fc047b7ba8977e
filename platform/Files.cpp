// File handles over the POSIX calls.
#include "platform/Files.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform::files {

namespace {

// Read leaves the switch for the final return, so a value outside the enum also opens read-only
// and can neither create nor truncate.
int OpenFlags(OpenMode mode) {
    switch (mode) {
    case OpenMode::Create:
        return O_RDWR | O_CREAT | O_TRUNC;
    case OpenMode::Write:
        return O_WRONLY;
    case OpenMode::ReadWrite:
        return O_RDWR;
    case OpenMode::Append:
        return O_WRONLY | O_APPEND;
    case OpenMode::Read:
        break;
    }
    return O_RDONLY;
}

} // namespace

int Open(const std::string& fileName, OpenMode mode, int& error) {
    const int flags = OpenFlags(mode);
    // O_CLOEXEC keeps the handle out of programs this process starts. The 0666 counts only when
    // O_CREAT makes a file, and the umask is taken from it.
    const int handle = ::open(fileName.c_str(), flags | O_CLOEXEC, 0666);
    if (handle < 0) {
        error = errno;
        return -1;
    }
    // The system lets a directory be opened read-only, so it has to be refused by hand. Create
    // needs no look: an open with O_CREAT fails on a directory by itself.
    if (mode != OpenMode::Create) {
        struct stat st {};
        if (::fstat(handle, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(handle);
            error = EISDIR;
            return -1;
        }
    }
    return handle;
}

int OpenRegular(const std::string& fileName, OpenMode mode, int& error) {
    struct stat st {};
    // A failing stat is no error yet: with nothing at the name, the open below either creates the
    // file or reports the reason.
    if (::stat(fileName.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // Nothing else is opened at all: opening a device may act (a tape
        // rewinds when closed), and a FIFO's open waits for a writer.
        error = S_ISDIR(st.st_mode) ? EISDIR : kErrorNotRegular;
        return -1;
    }
    // O_NONBLOCK is added for the open alone and cleared before the handle is returned. O_NOCTTY
    // keeps a terminal that turned up at the name from becoming the process's controlling
    // terminal.
    const int flags = OpenFlags(mode);
    // Whatever came to the name since the look: the open does not wait for
    // it, and the handle says what it is.
    const int handle = ::open(fileName.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (handle < 0) {
        // ENXIO comes from a FIFO without a reader or from a socket, so it means the same refusal
        // as the check above.
        error = errno == ENXIO ? kErrorNotRegular : errno;
        return -1;
    }
    if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? EISDIR : kErrorNotRegular;
        ::close(handle);
        return -1;
    }
    ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
    return handle;
}

void Close(int handle) {
    if (handle >= 0) ::close(handle);
}

// Loops because one read may return less than asked. With count 10 and 6 bytes left in the file,
// the first pass gets 6, the next gets 0 and ends the loop, and the result is 6. After a failure
// the buffer may hold bytes that the -1 does not tell of.
int64_t Read(int handle, void* buffer, int64_t count, int& error) {
    int64_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
        const ssize_t n = ::read(handle, p + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return -1;
        }
        if (n == 0) break;
        done += n;
    }
    return done;
}

// If the system takes 60 of 100 bytes, the next pass offers the 40 from p + 60. A -1 does not mean
// that nothing was written: earlier passes may have reached the file.
int64_t Write(int handle, const void* buffer, int64_t count, int& error) {
    int64_t done = 0;
    const auto* p = static_cast<const char*>(buffer);
    while (done < count) {
        const ssize_t n = ::write(handle, p + done, static_cast<size_t>(count - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return -1;
        }
        done += n;
    }
    return done;
}

int OpenNoWait(const std::string& fileName, OpenMode mode, int& error) {
    // Not OpenFlags: Create is write-only here, because on Linux a FIFO opened for both directions
    // succeeds without a reader, and the ENXIO that tells the caller to try again would not come.
    int flags = O_WRONLY;
    switch (mode) {
    case OpenMode::Create:
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case OpenMode::Append:
        flags = O_WRONLY | O_APPEND;
        break;
    case OpenMode::ReadWrite:
        flags = O_RDWR;
        break;
    case OpenMode::Read:
    case OpenMode::Write:
        break;
    }
    const int handle = ::open(fileName.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (handle < 0) {
        // A FIFO opened for writing alone fails with ENXIO until a reader
        // opens it.
        error = errno == ENXIO ? 0 : errno;
        return -1;
    }
    struct stat st {};
    if (::fstat(handle, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(handle);
        error = EISDIR;
        return -1;
    }
    return handle;
}

int OpenOwnForAppend(const std::string& fileName, int& error) {
    // O_NOFOLLOW: a link at the name fails the open (ELOOP), also with
    // O_CREAT, so nothing is written, or made, where it leads.
    const int handle =
        ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (handle < 0) {
        error = errno == ELOOP ? kErrorLinkAtName : errno == ENXIO ? 0 : errno;
        return -1;
    }
    struct stat st {};
    // The checks go through the handle, so they hold for the very file that will be written,
    // whatever happens to the name meanwhile. If fstat fails, the file counts as not own.
    const bool own = ::fstat(handle, &st) == 0 && st.st_uid == ::geteuid() &&
                     (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode));
    if (!own) {
        // Someone else's file (or a device): appending would write into it.
        ::close(handle);
        error = kErrorNotOwnFile;
        return -1;
    }
    if (S_ISREG(st.st_mode) && st.st_nlink != 1) {
        // Ours, but it also goes by another name: a backup's hard link, or
        // one planted at the name to have the lines appended to the file it
        // names. Either way it is not written here.
        ::close(handle);
        error = kErrorMoreNames;
        return -1;
    }
    return handle;
}

// Returns after the first write that succeeds, which may have taken less than count; the caller
// goes on from there. The handle must be non-blocking, as OpenNoWait makes it, or the write itself
// could outlast the timeout.
int64_t WriteNoWait(int handle, const void* buffer, int64_t count, int timeoutMs, int& error) {
    const auto* p = static_cast<const char*>(buffer);
    // A target may report room and still refuse the write (a pipe takes a
    // small write whole or not at all): the deadline holds across retries.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const ssize_t n = ::write(handle, p, static_cast<size_t>(count));
        if (n >= 0) return n;
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            error = errno;
            return -1;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Checked only after a refused write, so a timeout of 0 still makes one attempt. With 200
        // ms allowed and 150 gone, poll waits at most 50.
        if (left.count() <= 0) return 0;
        pollfd fd{handle, POLLOUT, 0};
        const int r = ::poll(&fd, 1, static_cast<int>(left.count()));
        // An interrupted poll leaves revents at 0, so none of the tests below applies and the loop
        // writes again with the time left.
        if (r < 0 && errno != EINTR) {
            error = errno;
            return -1;
        }
        if (r == 0) return 0;
        if (fd.revents & (POLLERR | POLLNVAL)) {
            error = EIO;
            return -1;
        }
        // With POLLOUT also set the write is tried again and reports its own error; a hang-up
        // alone would otherwise keep the loop spinning until the deadline.
        if (!(fd.revents & POLLOUT) && (fd.revents & POLLHUP)) {
            error = EPIPE;
            return -1;
        }
    }
}

int64_t Seek(int handle, int64_t offset, int origin) {
    // Any origin other than 1 or 2 counts from the beginning.
    const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
    const off_t r = ::lseek(handle, static_cast<off_t>(offset), whence);
    return r < 0 ? -1 : static_cast<int64_t>(r);
}

// Asks the file's status instead of seeking to its end, so the read and write position stays where
// it is.
int64_t Size(int handle) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

int Truncate(int handle, int64_t size) {
    return ::ftruncate(handle, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

bool IsRegularFile(const std::string& fileName) {
    struct stat st {};
    // stat follows links, so a link to a regular file counts as one. A name that cannot be looked
    // up gives false, the same as a missing one.
    return !fileName.empty() && ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDirectory(const std::string& fileName) {
    struct stat st {};
    return !fileName.empty() && ::stat(fileName.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RegularFileId(const std::string& fileName, FileId& id) {
    struct stat st {};
    // Follows links, so the id is that of the file a link leads to; `id` is left as it was when
    // the result is false.
    if (fileName.empty() || ::stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

bool HandleFileId(int handle, FileId& id, bool* otherNames) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return false;
    id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    // Limited to regular files because a directory commonly has a link count above 1 without
    // having a second name.
    if (otherNames) *otherNames = S_ISREG(st.st_mode) && st.st_nlink > 1;
    return true;
}

bool NameFileId(const std::string& fileName, FileId& id) {
    // lstat stops at the link itself. For a symbolic link the id therefore differs from the one
    // HandleFileId gives for a handle opened through it.
    struct stat st {};
    if (fileName.empty() || ::lstat(fileName.c_str(), &st) != 0) return false;
    id = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}

ReplaceResult ReplaceContent(const std::string& fileName, const std::string& bytes, int& error) {
    struct stat st {};
    const bool existed = ::stat(fileName.c_str(), &st) == 0;
    // The temporary file lies in the same directory because rename cannot cross file systems.
    // mkstemp writes the name it picked over the six X's, so temp holds the real name for the
    // rename and unlink below.
    std::string temp = fileName + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return ReplaceResult::NoTemporary;
    ::fchmod(fd, existed ? (st.st_mode & 07777) : 0644);
    size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<size_t>(n);
    }
    // Saved before close, which may set errno itself and hide why the write failed.
    const int err = errno;
    ok = ::close(fd) == 0 && ok;
    // The rename is reached only when every byte was written and close succeeded, so a partial
    // file never takes the name.
    if (!ok || ::rename(temp.c_str(), fileName.c_str()) != 0) {
        error = ok ? errno : err;
        ::unlink(temp.c_str());
        return ReplaceResult::Failed;
    }
    return ReplaceResult::Replaced;
}

// The module's own codes are negative and mean nothing to strerror, so they are sorted out first.
std::string ErrorText(int error) {
    if (error == kErrorLinkAtName) return "a symbolic link is at the name";
    if (error == kErrorNotOwnFile) return "not a plain file of this user";
    if (error == kErrorMoreNames) return "a file of this user that has another name";
    if (error == kErrorNotRegular) return "Not a regular file";
    return std::strerror(error);
}

bool OutOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE;
}

} // namespace platform::files

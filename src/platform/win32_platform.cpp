/*
 * Does the Win32 work behind the platform's files, environment, arguments, console and outputs,
 * turning UTF-8 paths into wide ones and Win32 errors into errno values. A replacement goes in
 * steps: the target is inspected, a plan is chosen, and the caller gets either a temporary to be
 * moved into place or the file itself to write; write, finish and putInPlace then follow in that
 * order. Live temporaries stand in a table shared with the console handler's thread, under one
 * lock. prepareConsoleEvents installs that handler.
 */
#include "platform/win32_platform.h"

// clang-format off
#include <windows.h>
#include <aclapi.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <utility>

#include "codec/colour.h"
#include "codec/cp437.h"
#include "codec/text_mode.h"
#include "platform/dos_path.h"
#include "platform/replacement_plan.h"

namespace hk::platform {

namespace {

// Converts UTF-8 to UTF-16 in two calls: the first only measures, the second fills a string of
// that size. The length is passed explicitly, so no closing zero is counted: the three bytes of a
// euro sign give one unit. Empty text returns early because MultiByteToWideChar fails on a length
// of 0.
std::wstring wide(std::string_view text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    }
    return result;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                           nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                              nullptr);
    }
    return result;
}

// A host path as the Win32 calls take it: backslashes, and past the old
// limit of 260 characters the "\\?\" form of the full path.
std::wstring win32Path(const std::string& hostPath) {
    // An empty path stands for the current directory here, so a caller for whom it means something
    // else must test it first.
    std::wstring path = wide(hostPath.empty() ? "." : hostPath);
    std::replace(path.begin(), path.end(), L'/', L'\\');
    // The bound is 248 (260 less 12), where CreateDirectoryW already stops, to leave room for an
    // 8.3 name. A path already in the prefixed form must not get the prefix twice.
    if (path.size() < MAX_PATH - 12 || path.rfind(L"\\\\?\\", 0) == 0) return path;
    // The first call returns the size with the closing zero, the second the length without it. If
    // either fails, the path goes back unprefixed and the call that uses it is left to report the
    // error.
    const DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD got = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (got == 0 || got >= size) return path;
    full.resize(got);
    // A share needs a form of its own: "\\server\share\x" becomes "\\?\UNC\server\share\x", while
    // "C:\x" becomes "\\?\C:\x".
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// Splits a host path at its last slash or backslash (after a drive's colon
// too): the directory part keeps its separator.
std::pair<std::string, std::string> splitHostPath(const std::string& hostPath) {
    std::size_t at = hostPath.find_last_of("/\\");
    // "C:NOTE.TXT" has no slash, so the split falls after the colon and gives "C:" and "NOTE.TXT".
    if (at == std::string::npos && hostPath.size() >= 2 && hostPath[1] == ':') at = 1;
    if (at == std::string::npos) return {"", hostPath};
    return {hostPath.substr(0, at + 1), hostPath.substr(at + 1)};
}

int lastErrno() { return errnoOfWin32Error(::GetLastError()); }

// Loops because WriteFile may take less than it is given, in pieces of at most 1 GiB because its
// length is a 32-bit DWORD. A call that succeeds but takes no bytes counts as a failure, or the
// loop would not end.
bool writeAll(HANDLE handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), piece, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// Delete sharing is included so that a file held open here can still be renamed or removed
// meanwhile.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a directory too, so a caller that wants a file
// must check the attributes itself. A link is followed unless the caller adds
// FILE_FLAG_OPEN_REPARSE_POINT.
HANDLE openExisting(const std::wstring& path, DWORD access, DWORD flags = 0) {
    return ::CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// Owns one Win32 handle and closes it at the end of its scope. It cannot be copied, as two owners
// would close the same handle twice; release hands the handle over instead.
class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
    void reset(HANDLE handle) {
        close();
        handle_ = handle;
    }
    // The field is emptied as CloseHandle is called, so a later close or the destructor does
    // nothing. Having nothing to close counts as success.
    bool close() {
        if (!valid()) return true;
        return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
    }

private:
    HANDLE handle_;
};

std::int64_t unixSecondsOf(const FILETIME& time) {
    // A FILETIME counts 100-nanosecond ticks. 116444736000000000 ticks divided by 10000000 are
    // 11644473600 seconds, and less the difference that is 0, the first second of 1970. Parts of a
    // second are dropped.
    const std::uint64_t ticks = (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    constexpr std::int64_t kEpochDifference = 11644473600;  // 1601-01-01 to 1970-01-01, in seconds
    return static_cast<std::int64_t>(ticks / 10000000) - kEpochDifference;
}

// Reads at given offsets: each ReadFile gets its own offset in an OVERLAPPED, so the calls need
// not come in order.
class Win32InputFile : public InputFile {
public:
    Win32InputFile(HANDLE handle, std::string hostPath) : handle_(handle), hostPath_(std::move(hostPath)) {}

    const std::string& hostPath() const override { return hostPath_; }

    // Fills the buffer as far as the file goes. A count below the buffer's size means that the end
    // was reached, and an offset past the end gives 0.
    Result<std::size_t, FileError> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        std::size_t done = 0;
        while (done < buffer.size()) {
            // The 64-bit offset goes in two halves: 0x100000005 is OffsetHigh 1 and Offset 5.
            const std::uint64_t at = offset + done;
            OVERLAPPED where{};
            where.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
            where.OffsetHigh = static_cast<DWORD>(at >> 32);
            const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, 1u << 30));
            DWORD got = 0;
            if (!::ReadFile(handle_.get(), buffer.data() + done, piece, &got, &where)) {
                // Reading from past the end is the end, not a failure.
                const DWORD error = ::GetLastError();
                if (error == ERROR_HANDLE_EOF) break;
                return FileError{hostPath_, errnoOfWin32Error(error), {}};
            }
            if (got == 0) break;
            done += got;
        }
        return done;
    }

private:
    Handle handle_;
    std::string hostPath_;
};

// Reads onward from the handle's own position. The destructor closes the handle only if it is
// owned: a file from openHostStream is, standard input is not, as it belongs to the process.
class Win32InputStream : public InputStream {
public:
    Win32InputStream(HANDLE handle, bool owned, std::string hostPath)
        : handle_(handle), owned_(owned), hostPath_(std::move(hostPath)) {}
    ~Win32InputStream() override {
        if (owned_) ::CloseHandle(handle_);
    }

    // Makes one ReadFile per call, so the count may fall short of the buffer before the end is
    // reached. An empty buffer returns 0 without touching the handle.
    Result<std::size_t, FileError> read(std::span<std::uint8_t> buffer) override {
        if (buffer.empty()) return std::size_t{0};
        DWORD got = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
        if (!::ReadFile(handle_, buffer.data(), piece, &got, nullptr)) {
            const DWORD error = ::GetLastError();
            // The writer of a pipe went away: the end of the stream.
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return std::size_t{0};
            return FileError{hostPath_, errnoOfWin32Error(error), {}};
        }
        return static_cast<std::size_t>(got);
    }

private:
    HANDLE handle_;
    bool owned_;
    std::string hostPath_;
};

// The temporary files in being, kept where the console handler (which runs
// on a thread of its own) can remove them. The lock is held while a
// temporary is made and remembered, while it is renamed and forgotten, and
// by the handler until the process ends, so that no temporary escapes it.
constexpr int kTemporarySlots = 16;
// Guards both arrays below. The functions ending in Locked expect the caller to hold it;
// std::mutex is not recursive, so they must not take it themselves.
std::mutex temporaryLock;
std::wstring temporaryPaths[kTemporarySlots];
bool temporaryInUse[kTemporarySlots];

// Takes the first free slot and returns its number, or -1 when all 16 are in use;
// forgetTemporaryLocked does nothing on -1.
int rememberTemporaryLocked(const std::wstring& path) {
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        if (temporaryInUse[slot]) continue;
        temporaryPaths[slot] = path;
        temporaryInUse[slot] = true;
        return slot;
    }
    return -1;
}

void forgetTemporaryLocked(int slot) {
    if (slot >= 0) temporaryInUse[slot] = false;
}

void removeTemporariesLocked() {
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        if (temporaryInUse[slot]) ::DeleteFileW(temporaryPaths[slot].c_str());
        temporaryInUse[slot] = false;
    }
}

// Runs on a thread that Windows makes for the event. With the lock never released, other threads
// stop at their next change to a temporary, so none is made after the sweep.
BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: {
            temporaryLock.lock();  // held until the process ends
            removeTemporariesLocked();
            // The exit status of a process ended by Ctrl-C, as the default
            // handler gives it.
            ::ExitProcess(STATUS_CONTROL_C_EXIT);
        }
        default:
            return FALSE;
    }
}

// Writes the whole content of the file `from` over the file `to` as a plain
// create would: `to` is opened without being removed, truncated and written.
int copyInPlace(const std::wstring& from, const std::wstring& to) {
    Handle source(openExisting(from, GENERIC_READ));
    if (!source.valid()) return lastErrno();
    Handle target(::CreateFileW(to.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target.valid()) return lastErrno();
    // The position is still 0, so this cuts the file to nothing before the copy.
    if (!::SetEndOfFile(target.get())) return lastErrno();
    std::vector<char> buffer(1 << 16);
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(source.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            return lastErrno();
        }
        if (got == 0) break;
        if (!writeAll(target.get(), std::string_view(buffer.data(), got))) return lastErrno();
    }
    if (!::FlushFileBuffers(target.get())) return lastErrno();
    // Closed by hand rather than by the destructor, where the result would be lost.
    if (!target.close()) return lastErrno();
    return 0;
}

// Whether the file may not be removed now: another program holds it open
// without delete sharing, or the runner may not delete it.
bool heldAgainstRemoval(const std::wstring& path) {
    // Asking for DELETE access is the test: Windows refuses it while another open handle lacks
    // delete sharing. The handle is closed again at once and nothing is removed. Other errors,
    // such as a missing file, do not count as held.
    Handle removable(openExisting(path, DELETE));
    if (removable.valid()) return false;
    const DWORD error = ::GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED;
}

// The refusals after which putInPlace may still write the bulletin in place; it reports other
// errors of the move as they are.
bool refusedForSharing(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT;
}

// The atomic form: a temporary beside the bulletin, put in its place.
class Win32ReplacementFile : public ReplacementFile {
public:
    // Takes over the open handle, the temporary and its slot, which may be -1. `replacing` says
    // that a bulletin was there when the name was inspected; only then may putInPlace fall back to
    // copying.
    Win32ReplacementFile(HANDLE handle, std::wstring tempPath, int slot, std::string finalPath, bool replacing)
        : handle_(handle), tempPath_(std::move(tempPath)), finalPath_(std::move(finalPath)),
          replacing_(replacing), slot_(slot) {}

    // An object dropped before its content is in place takes its temporary with it. Deleting the
    // file and freeing the slot happen under one hold of the lock, so the console handler sees
    // them as one step.
    ~Win32ReplacementFile() override {
        handle_.close();
        const std::lock_guard<std::mutex> held(temporaryLock);
        if (!renamed_) ::DeleteFileW(tempPath_.c_str());
        forgetTemporaryLocked(slot_);
    }

    Status<FileError> write(std::string_view bytes) override {
        if (!handle_.valid()) return failure(EBADF);
        if (!writeAll(handle_.get(), bytes)) return failure(lastErrno());
        return {};
    }

    // Must succeed before putInPlace. The handle is closed even when the flush failed, and the
    // flush error is reported first. Afterwards the handle is empty, so write and a second finish
    // return EBADF.
    Status<FileError> finish() override {
        if (!handle_.valid()) return failure(EBADF);
        const int flushed = ::FlushFileBuffers(handle_.get()) ? 0 : lastErrno();
        const int closed = handle_.close() ? 0 : lastErrno();
        if (flushed != 0) return failure(flushed);
        if (closed != 0) return failure(closed);
        finished_ = true;
        return {};
    }

    // The move is written through (MOVEFILE_WRITE_THROUGH): there is no
    // directory left to flush, so the name returned is always empty.
    Result<std::string, FileError> putInPlace() override {
        if (!finished_ || renamed_) return failure(EBADF);
        const std::wstring target = win32Path(finalPath_);
        const std::lock_guard<std::mutex> held(temporaryLock);
        // MoveFileExW puts the temporary in the bulletin's place (the new
        // file was given the old one's attributes; its security was found
        // the old one's). One held open since it was first looked at is
        // written in place without trying.
        DWORD error = ERROR_SUCCESS;
        bool done = false;
        if (replacing_ && heldAgainstRemoval(target)) {
            // This error is one that refusedForSharing accepts, so the copy below is taken.
            error = ERROR_SHARING_VIOLATION;
        } else {
            done = ::MoveFileExW(tempPath_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
            if (!done) error = ::GetLastError();
        }
        if (!done && replacing_ && refusedForSharing(error)) {
            // Another program holds the bulletin open without letting it be
            // removed (as a DOS program under an emulator does): written in
            // place, as a plain create would have.
            if (const int copied = copyInPlace(tempPath_, target); copied != 0) return failure(copied);
            done = true;
        } else if (done) {
            renamed_ = true;
        }
        if (!done) return failure(errnoOfWin32Error(error));
        forgetTemporaryLocked(slot_);
        slot_ = -1;
        // After a copy the temporary still stands beside the bulletin and is removed here; after a
        // move its name is gone already.
        if (!renamed_) ::DeleteFileW(tempPath_.c_str());
        renamed_ = true;
        return std::string();
    }

    Status<FileError> flushDirectory() override {
        if (!renamed_) return failure(EBADF);
        return {};
    }

private:
    FileError failure(int systemError) const { return FileError{finalPath_, systemError, {}}; }

    Handle handle_;
    std::wstring tempPath_;
    std::string finalPath_;
    bool replacing_;
    int slot_;
    bool finished_ = false;
    // Means that the content is in place, by move or by copy, which ends the destructor's duty to
    // delete the temporary.
    bool renamed_ = false;
};

// The in-place form, and the one through a device or pipe. A regular file
// is truncated only when the first bytes are written.
class Win32DirectFile : public ReplacementFile {
public:
    Win32DirectFile(HANDLE handle, std::string path, bool regular)
        : handle_(handle), path_(std::move(path)), regular_(regular) {}

    Status<FileError> write(std::string_view bytes) override {
        if (!handle_.valid()) return failure(EBADF);
        if (const int error = startContent(); error != 0) return failure(error);
        if (!writeAll(handle_.get(), bytes)) return failure(lastErrno());
        return {};
    }

    // startContent runs here too, so a bulletin with no bytes written still ends up empty: 500 old
    // bytes and no write give a file of 0 bytes. Dropping the object before write or finish leaves
    // the old bytes as they were.
    Status<FileError> finish() override {
        if (!handle_.valid()) return failure(EBADF);
        int error = startContent();
        // A device or pipe has nothing to flush that a plain create would
        // have asked for.
        if (error == 0 && regular_ && !::FlushFileBuffers(handle_.get())) error = lastErrno();
        const int closed = handle_.close() ? 0 : lastErrno();
        if (error != 0) return failure(error);
        if (closed != 0) return failure(closed);
        finished_ = true;
        return {};
    }

    // Written where it is: nothing is renamed, no directory changes.
    Result<std::string, FileError> putInPlace() override {
        if (!finished_) return failure(EBADF);
        return std::string();
    }

    Status<FileError> flushDirectory() override {
        if (!finished_) return failure(EBADF);
        return {};
    }

private:
    // Cuts a regular file at its position, which is still 0 before the first byte, so all the old
    // content goes. started_ keeps later writes from cutting again.
    int startContent() {
        if (started_) return 0;
        started_ = true;
        if (regular_ && !::SetEndOfFile(handle_.get())) return lastErrno();
        return 0;
    }

    FileError failure(int systemError) const { return FileError{path_, systemError, {}}; }

    Handle handle_;
    std::string path_;
    bool regular_;
    bool started_ = false;
    bool finished_ = false;
};

// Whether the file or directory behind `handle` is owned by the runner, the
// Administrators or the system (the owners a link may have and be followed).
bool ownedByRunnerOrSystem(HANDLE handle) {
    // owner points into the descriptor, which is therefore freed only after the last comparison.
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // A descriptor that cannot be read gives false, and inspect then treats the link as foreign.
    if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                          &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool trusted = owner != nullptr && (::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                                        ::IsWellKnownSid(owner, WinLocalSystemSid));
    HANDLE token = nullptr;
    if (!trusted && owner != nullptr && ::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        // The call above, with no buffer, only sets the size, which varies because the SID is
        // stored behind the TOKEN_USER that points to it.
        std::vector<unsigned char> user(size);
        if (size > 0 && ::GetTokenInformation(token, TokenUser, user.data(), size, &size)) {
            trusted = ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
        }
        ::CloseHandle(token);
    }
    ::LocalFree(descriptor);
    return trusted;
}

// The path a handle leads to, in the form the user would write it.
std::string finalPathOf(HANDLE handle, const std::string& fallback) {
    // Tried first with 260 characters. If that is too small the call returns the size it needs and
    // is made once more; a second failure gives the fallback.
    std::wstring path(MAX_PATH, L'\0');
    DWORD got = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (got >= path.size()) {
        path.resize(got + 1);
        got = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    }
    if (got == 0 || got >= path.size()) return fallback;
    path.resize(got);
    // "\\?\UNC\server\share\x" loses 8 characters and gets "\\" back; "\\?\C:\x" loses 4. The UNC
    // test must come first, as the shorter prefix matches both.
    if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        path = L"\\\\" + path.substr(8);
    } else if (path.rfind(L"\\\\?\\", 0) == 0) {
        path = path.substr(4);
    }
    return narrow(path);
}

// What the host says of the name a bulletin is written under.
struct Inspection {
    std::string path;  // where the bulletin is written: the target of a link
    bool exists = false;
    bool readOnly = false;
    int error = 0;
    std::string foreignLink;  // a link owned by someone else, where one was met
};

// Looks at the name itself and then at a link's target, filling `facts` for decideReplacement and
// returning what createHostReplacement needs besides. An early return leaves the remaining facts
// as they were. A missing file is no failure: exists is false and error is 0.
Inspection inspect(const std::string& hostPath, BulletinFacts& facts) {
    Inspection found;
    found.path = hostPath;
    const std::wstring path = win32Path(hostPath);
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself and not what it leads to, so that its owner
    // can be checked before it is followed.
    Handle link(openExisting(path, FILE_READ_ATTRIBUTES, FILE_FLAG_OPEN_REPARSE_POINT));
    if (!link.valid()) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) found.error = errnoOfWin32Error(error);
        return found;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const DWORD type = ::GetFileType(link.get());
    if (type != FILE_TYPE_DISK) {
        found.exists = true;
        facts.kind = type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE ? NodeKind::node : NodeKind::other;
        return found;
    }
    if (!::GetFileInformationByHandle(link.get(), &info)) {
        found.error = lastErrno();
        return found;
    }
    Handle target;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        // A symbolic link or junction: followed as a symbolic link is on a
        // POSIX host, unless someone else planted it.
        // An owner that cannot be read is not known to be a trusted one.
        const Handle owner(openExisting(path, READ_CONTROL, FILE_FLAG_OPEN_REPARSE_POINT));
        if (!owner.valid() || !ownedByRunnerOrSystem(owner.get())) {
            facts.foreignLink = true;
            found.foreignLink = hostPath;
            return found;
        }
        target.reset(openExisting(path, FILE_READ_ATTRIBUTES));
        if (!target.valid()) {
            const DWORD error = ::GetLastError();
            // A link to nothing: created through, as a plain create would.
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                facts.directoryWritable = false;
                return found;
            }
            found.error = errnoOfWin32Error(error);
            return found;
        }
        // Overwrites the link's information, so that the kind, link count and read-only state
        // below are the target's.
        if (!::GetFileInformationByHandle(target.get(), &info)) {
            found.error = lastErrno();
            return found;
        }
        // With the target's own path, a temporary is made in the target's directory and moved over
        // the target, and the link stays.
        found.path = finalPathOf(target.get(), hostPath);
    }
    found.exists = true;
    facts.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? NodeKind::directory : NodeKind::regular;
    facts.linkCount = info.nNumberOfLinks;
    // The read-only attribute is how a SysOp freezes a bulletin here.
    found.readOnly = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    facts.fileWritable = !found.readOnly;
    if (facts.kind == NodeKind::regular) {
        // Another program that holds the file open without delete sharing
        // makes its replacement fail.
        facts.heldOpen = heldAgainstRemoval(win32Path(found.path));
    }
    return found;
}

// What a file's security descriptor says for its replacement.
struct Security {
    bool known = false;      // the file system keeps security descriptors (FAT does not)
    bool ownerSame = true;   // the other file has the same owner
    bool ownAccess = false;  // access entries of its own, or none inherited: a new file would not get them
};

// Whether two access lists hold the same entries in the same order.
bool sameAccessEntries(PACL one, PACL other) {
    // To Windows a null list grants full access and an empty one grants none, so null equals only
    // null.
    if (one == nullptr || other == nullptr) return one == other;
    if (one->AceCount != other->AceCount) return false;
    for (DWORD i = 0; i < one->AceCount; ++i) {
        void* a = nullptr;
        void* b = nullptr;
        if (!::GetAce(one, i, &a) || !::GetAce(other, i, &b)) return false;
        const auto* headerA = static_cast<ACE_HEADER*>(a);
        const auto* headerB = static_cast<ACE_HEADER*>(b);
        // The sizes are compared first so that memcmp stays inside both entries. The flags are
        // among the bytes, so an inherited entry differs from the same one set by hand.
        if (headerA->AceSize != headerB->AceSize || std::memcmp(a, b, headerA->AceSize) != 0) return false;
    }
    return true;
}

// The security of the file behind `old`, against a file `made` by the run.
// The old file has access of its own when its list is protected from
// inheritance or holds an entry not inherited, and the new file's list is
// not the same (wine, for one, gives every file entries of its own, the
// same for an old file as for a new one).
Security compareSecurity(HANDLE old, HANDLE made) {
    Security result;
    // The owner and list pointers lead into the descriptors, which are freed only after the
    // comparisons. If either descriptor cannot be read, the defaults of Security are returned.
    PSID oldOwner = nullptr;
    PACL oldList = nullptr;
    PSECURITY_DESCRIPTOR oldDescriptor = nullptr;
    if (::GetSecurityInfo(old, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &oldOwner,
                          nullptr, &oldList, nullptr, &oldDescriptor) != ERROR_SUCCESS) {
        return result;
    }
    PSID madeOwner = nullptr;
    PACL madeList = nullptr;
    PSECURITY_DESCRIPTOR madeDescriptor = nullptr;
    if (oldOwner != nullptr &&
        ::GetSecurityInfo(made, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &madeOwner,
                          nullptr, &madeList, nullptr, &madeDescriptor) == ERROR_SUCCESS) {
        result.known = true;
        result.ownerSame = madeOwner != nullptr && ::EqualSid(oldOwner, madeOwner);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        bool own = ::GetSecurityDescriptorControl(oldDescriptor, &control, &revision) && (control & SE_DACL_PROTECTED);
        for (DWORD i = 0; oldList != nullptr && i < oldList->AceCount && !own; ++i) {
            void* entry = nullptr;
            if (::GetAce(oldList, i, &entry) && (static_cast<ACE_HEADER*>(entry)->AceFlags & INHERITED_ACE) == 0) {
                own = true;
            }
        }
        // A protected list whose entries equal the new file's gives own true but ownAccess false:
        // the new file has the same access already, so nothing is lost by the move.
        result.ownAccess = own && !sameAccessEntries(oldList, madeList);
        ::LocalFree(madeDescriptor);
    }
    ::LocalFree(oldDescriptor);
    return result;
}

// Six letters or digits drawn at random, for names no other run takes.
std::string randomSuffix() {
    // Seeded once per process; the process id makes runs started in the same tick draw from
    // different seeds.
    static std::mt19937 generator(static_cast<unsigned>(::GetTickCount()) ^ ::GetCurrentProcessId());
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string suffix;
    // sizeof counts the closing zero, hence the 1 taken off: 36 characters, and six of them make
    // about 2.2 billion suffixes.
    for (int i = 0; i < 6; ++i) suffix.push_back(kLetters[generator() % (sizeof(kLetters) - 1)]);
    return suffix;
}

// "C:\HK\" and "NEWS.TXT" give a name like "C:\HK\.NEWS.TXT.k3x9ab". The same directory keeps it
// on the same volume, which the final move needs, as it is asked for without leave to copy.
std::wstring temporaryNameFor(const std::string& directory, const std::string& name) {
    return win32Path(directory + "." + name + "." + randomSuffix());
}

// GetConsoleMode succeeds only on a console handle, which tells a console from other character
// devices such as NUL.
bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && ::GetConsoleMode(handle, &mode);
}

}  // namespace

std::wstring win32PathOf(const std::string& hostPath) { return win32Path(hostPath); }

// Folds many codes into few, so the mapping cannot be reversed: a sharing violation and a refused
// access both become EACCES. Code that must tell them apart tests the Win32 code before converting
// it. Unlisted codes become EIO.
int errnoOfWin32Error(unsigned long win32Error) {
    switch (win32Error) {
        case ERROR_SUCCESS:
            return 0;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_NAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_UNABLE_TO_REMOVE_REPLACED:
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
        case ERROR_BUFFER_OVERFLOW:
            return ENAMETOOLONG;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
            return EINVAL;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        default:
            return EIO;
    }
}

std::vector<std::string> win32Arguments(std::size_t wanted) {
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> result;
    if (arguments == nullptr) return result;
    const std::size_t given = count > 1 ? static_cast<std::size_t>(count - 1) : 0;
    // With 5 arguments given and 2 wanted, the loop runs from 1 + 5 - 2 = 4 to 5. A `wanted` above
    // 5 is cut to 5, so the loop starts at 1 and the program's name at 0 is never included.
    for (std::size_t i = 1 + given - std::min(wanted, given); i <= given; ++i) result.push_back(narrow(arguments[i]));
    ::LocalFree(arguments);
    return result;
}

// Binary mode stops the C runtime from turning line feeds into CR LF and from ending input at
// Ctrl-Z. This must run before the first temporary is made, or a Ctrl-C would leave it behind.
void prepareConsoleEvents() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

// For callers that do not hold the lock; the console handler takes it itself, because it must not
// let it go again.
void removeLiveTemporaries() {
    const std::lock_guard<std::mutex> held(temporaryLock);
    removeTemporariesLocked();
}

std::optional<std::string> Win32Environment::lookup(std::string_view name) const {
    const std::wstring key = wide(name);
    // Values up to 255 characters fit at the first try. One of 300 returns 301, the size with its
    // zero; the buffer grows to that and the next call returns 300. Looping also covers a value
    // that grows between two calls.
    std::wstring value(256, L'\0');
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD got = ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
        // 0 means either no such variable or an empty value; the last error, cleared before the
        // call, tells them apart.
        if (got == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (got < value.size()) {
            value.resize(got);
            return narrow(value);
        }
        value.resize(got);
    }
}

std::optional<std::string> Win32Environment::currentDirectory() const {
    const DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return std::nullopt;
    std::wstring path(size, L'\0');
    const DWORD got = ::GetCurrentDirectoryW(size, path.data());
    // The first call counts the closing zero and the second does not, so got is normally size less
    // 1. A larger value means that the current directory changed to a longer one in between.
    if (got == 0 || got >= size) return std::nullopt;
    path.resize(got);
    return narrow(path);
}

Win32FileSystem::Win32FileSystem(const Environment& environment) : environment_(environment) {}

Result<std::unique_ptr<InputFile>, FileError> Win32FileSystem::openForReading(const std::string& dosPath) {
    return openHostFileForReading(hostPathOf(dosPath));
}

// Names are found without regard to case by Windows itself.
Result<std::unique_ptr<InputFile>, FileError> Win32FileSystem::openHostFileForReading(const std::string& path) {
    Handle handle(openExisting(win32Path(path), GENERIC_READ));
    if (!handle.valid()) return FileError{path, lastErrno(), {}};
    BY_HANDLE_FILE_INFORMATION info{};
    // A directory opens too, and shares FILE_TYPE_DISK with files, so its attribute is tested.
    // Pipes and devices are refused because readAt needs offsets.
    const bool disk = ::GetFileType(handle.get()) == FILE_TYPE_DISK;
    if (disk && ::GetFileInformationByHandle(handle.get(), &info) &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return FileError{path, EISDIR, "not a regular file"};
    }
    if (!disk) return FileError{path, EINVAL, "not a regular file"};
    return std::unique_ptr<InputFile>(std::make_unique<Win32InputFile>(handle.release(), path));
}

Result<std::unique_ptr<ReplacementFile>, FileError> Win32FileSystem::createReplacement(const std::string& dosPath) {
    return createHostReplacement(hostPathOf(dosPath));
}

std::string Win32FileSystem::hostPathOf(const std::string& dosPath) {
    std::string path = hostPathFor(dosPath, environment_);
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string Win32FileSystem::hostPathOfTyped(const std::string& name) {
    // A name that exists as typed wins over the drive mapping. The empty name is left out because
    // win32Path turns it into ".", which exists.
    if (!name.empty() && ::GetFileAttributesW(win32Path(name).c_str()) != INVALID_FILE_ATTRIBUTES) return name;
    // A name no drive mapping changes is the user's own, in either slash.
    std::string unified = name;
    std::replace(unified.begin(), unified.end(), '\\', '/');
    if (hostPathFor(name, environment_) == unified) return name;
    return hostPathOf(name);
}

// Opens a disk file for reading from its start and gives its last write time in Unix seconds.
// Refusals of pipes and devices carry 0 as the error, with the reason in the detail; a directory
// gives EISDIR.
Result<OpenedStream, FileError> Win32FileSystem::openHostStream(const std::string& hostPath) {
    Handle handle(openExisting(win32Path(hostPath), GENERIC_READ));
    if (!handle.valid()) return FileError{hostPath, lastErrno(), {}};
    const DWORD type = ::GetFileType(handle.get());
    if (type == FILE_TYPE_PIPE) return FileError{hostPath, 0, "a FIFO, not a regular file"};
    if (type == FILE_TYPE_CHAR) return FileError{hostPath, 0, "a device, not a regular file"};
    BY_HANDLE_FILE_INFORMATION info{};
    if (type != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle.get(), &info)) {
        return FileError{hostPath, 0, "not a regular file"};
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return FileError{hostPath, EISDIR, {}};
    const std::int64_t modified = unixSecondsOf(info.ftLastWriteTime);
    return OpenedStream{std::make_unique<Win32InputStream>(handle.release(), true, hostPath), modified};
}

Result<OpenedStream, FileError> Win32FileSystem::openStandardInput() {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    BY_HANDLE_FILE_INFORMATION info{};
    // The time is known only where input is redirected from a disk file; for a console or a pipe
    // it is 0.
    const bool regular = input != INVALID_HANDLE_VALUE && input != nullptr &&
                         ::GetFileType(input) == FILE_TYPE_DISK && ::GetFileInformationByHandle(input, &info);
    return OpenedStream{std::make_unique<Win32InputStream>(input, false, "standard input"),
                        regular ? unixSecondsOf(info.ftLastWriteTime) : 0};
}

// Asks decideReplacement again whenever more is known: after inspect, after the temporary's
// security is compared with the old file's, and after a temporary could not be made. The facts
// must be updated before each call, as they are all it is given. A temporary that is kept goes
// back as a Win32ReplacementFile and a refusal as a FileError; the rest falls through to a
// Win32DirectFile on the bulletin itself.
Result<std::unique_ptr<ReplacementFile>, FileError> Win32FileSystem::createHostReplacement(
    const std::string& hostPath) {
    if (splitHostPath(hostPath).second.empty()) return FileError{hostPath, EISDIR, {}};
    BulletinFacts facts;
    // Owners and access are known only once the temporary is made (below).
    facts.keepsUnixOwners = false;
    const Inspection found = inspect(hostPath, facts);
    if (found.error != 0) return FileError{found.path, found.error, {}};
    // Split again, as the path may now be a link's target in another directory.
    const auto [directory, name] = splitHostPath(found.path);
    if (name.empty()) return FileError{found.path, EISDIR, {}};

    Plan plan = decideReplacement(facts);
    if (plan.method == Method::atomic) {
        HANDLE handle = INVALID_HANDLE_VALUE;
        std::wstring tempPath;
        int slot = -1;
        DWORD error = ERROR_SUCCESS;
        // Only a name already taken leads to another try; another error ends the loop at once.
        for (int attempt = 0; attempt < 100; ++attempt) {
            tempPath = temporaryNameFor(directory, name);
            // Held from the creation to the remembering, so that the console handler cannot run
            // between them and miss the file.
            const std::lock_guard<std::mutex> held(temporaryLock);
            // CREATE_NEW never opens an existing file, so a clash of names cannot overwrite one.
            // GENERIC_READ includes the right to read the security descriptor, which
            // compareSecurity needs.
            handle = ::CreateFileW(tempPath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, kShareAll, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle != INVALID_HANDLE_VALUE) {
                slot = rememberTemporaryLocked(tempPath);
                break;
            }
            error = ::GetLastError();
            if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
        }
        if (handle != INVALID_HANDLE_VALUE && found.exists) {
            // The new file must be the old one's in owner and access, as on
            // a POSIX host, or the bulletin is written in place; its
            // attributes are given to the new file.
            const Handle old(openExisting(win32Path(found.path), READ_CONTROL | FILE_READ_ATTRIBUTES));
            const Security security = old.valid() ? compareSecurity(old.get(), handle) : Security{};
            // The POSIX facts carry the Windows findings: the same owner stands for an owner that
            // can be set, and no access of its own for a mode that can be set.
            facts.keepsUnixOwners = security.known;
            facts.ownerSettable = security.ownerSame;
            facts.modeSettable = !security.ownAccess;
            plan = decideReplacement(facts);
            FILE_BASIC_INFO basic{};
            BY_HANDLE_FILE_INFORMATION oldInfo{};
            if (plan.method == Method::atomic && old.valid() && ::GetFileInformationByHandle(old.get(), &oldInfo)) {
                constexpr DWORD kCarried = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
                // Only the four attributes in kCarried pass over: hidden plus compressed gives
                // hidden. With none of them FILE_ATTRIBUTE_NORMAL is needed, as 0 would leave the
                // attributes unchanged, just as the zero times in `basic` leave the dates.
                basic.FileAttributes = (oldInfo.dwFileAttributes & kCarried) != 0
                                           ? oldInfo.dwFileAttributes & kCarried
                                           : FILE_ATTRIBUTE_NORMAL;
                ::SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
            }
            // The comparison has ruled out a move, so the temporary is closed, deleted and
            // forgotten. The invalid handle then skips the return below.
            if (plan.method != Method::atomic) {
                ::CloseHandle(handle);
                const std::lock_guard<std::mutex> held(temporaryLock);
                ::DeleteFileW(tempPath.c_str());
                forgetTemporaryLocked(slot);
                handle = INVALID_HANDLE_VALUE;
                error = ERROR_SUCCESS;
            }
        }
        if (handle != INVALID_HANDLE_VALUE) {
            return std::unique_ptr<ReplacementFile>(std::make_unique<Win32ReplacementFile>(
                handle, std::move(tempPath), slot, found.path, found.exists));
        }
        // (Not atomic after all: written in place, below.)
        if (plan.method == Method::atomic) {
            if (error == ERROR_ACCESS_DENIED) {
                // A directory the runner may not create in: as on a POSIX host.
                facts.directoryWritable = false;
            } else if (error == ERROR_FILENAME_EXCED_RANGE || error == ERROR_INVALID_NAME ||
                       error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL || error == ERROR_FILE_EXISTS ||
                       error == ERROR_ALREADY_EXISTS) {
                // A temporary the directory cannot hold where the bulletin
                // itself fits: written as a plain create would write it.
                facts.temporaryRefused = true;
            } else {
                facts.temporaryError = errnoOfWin32Error(error);
            }
            plan = decideReplacement(facts);
        }
    }

    if (plan.method == Method::refuse) {
        // A foreign link is tested first, since inspect stopped there and learnt nothing of the
        // file behind it.
        if (!found.foreignLink.empty()) {
            return FileError{found.foreignLink, plan.systemError,
                             found.foreignLink + " is a symbolic link or junction owned by another user, " +
                                 "not followed"};
        }
        if (facts.kind == NodeKind::regular && found.readOnly) {
            return FileError{found.path, plan.systemError,
                             "read-only attribute: left as it is; attrib -r to let runs replace it"};
        }
        return FileError{found.path, plan.systemError, {}};
    }

    // A bulletin that was found must still be there. CREATE_NEW fails if another program has made
    // the file meanwhile, while OPEN_ALWAYS takes it either way. None of the three truncates;
    // Win32DirectFile does that when the content starts.
    const DWORD disposition = found.exists ? OPEN_EXISTING : facts.temporaryRefused ? CREATE_NEW
                                                                                    : OPEN_ALWAYS;
    Handle handle(::CreateFileW(win32Path(found.path).c_str(), GENERIC_WRITE, kShareAll, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) return FileError{found.path, lastErrno(), {}};
    const bool regular = ::GetFileType(handle.get()) == FILE_TYPE_DISK;
    return std::unique_ptr<ReplacementFile>(std::make_unique<Win32DirectFile>(handle.release(), found.path, regular));
}

Result<std::string, FileError> Win32FileSystem::readHostFile(const std::string& hostPath, std::uint64_t limit) {
    auto opened = openHostStream(hostPath);
    if (!opened) return opened.error();
    return readWhole(*opened.value().stream, hostPath, limit);
}

std::optional<std::uint64_t> Win32FileSystem::hostFileSize(const std::string& hostPath) {
    // Asks by name without opening the file for reading. The two halves are joined to 64 bits:
    // high 1 and low 0 are 4 GiB.
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(win32Path(hostPath).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool Win32FileSystem::sameHostFile(const std::string& hostPath, const std::string& otherHostPath) {
    // Volume serial number and file index together identify a file, so two spellings, a link and
    // its target, or two hard links count as the same. A path that cannot be opened has no
    // identity, so two missing paths are not the same file.
    const auto identity = [](const std::string& path) -> std::optional<std::array<DWORD, 3>> {
        const Handle handle(openExisting(win32Path(path), FILE_READ_ATTRIBUTES));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!handle.valid() || !::GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
        return std::array<DWORD, 3>{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    };
    const auto one = identity(hostPath);
    const auto other = identity(otherHostPath);
    return one && other && *one == *other;
}

Status<FileError> Win32FileSystem::checkPrivatePlace(const std::string&) { return {}; }

// Climbs until it meets a directory that exists and creates on the way back. With only "C:\"
// there, "C:\state\hkranker" calls itself with "C:\state\", which is made first because its parent
// "C:\" counts as the top.
Status<FileError> Win32FileSystem::createDirectories(const std::string& hostPath) {
    // "C:\state\hkranker\" is made as "C:\state\hkranker"; what stands in the
    // way is named as on a POSIX host, without a separator at its end.
    std::string path = hostPath;
    // The colon test keeps the separator of "C:\", since "C:" alone means the current directory of
    // that drive.
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\') && path[path.size() - 2] != ':') {
        path.pop_back();
    }
    if (path.empty()) return {};
    const DWORD attributes = ::GetFileAttributesW(win32Path(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
        return FileError{path, ENOTDIR, {}};
    }
    const std::string parent = splitHostPath(path).first;
    // Down from the drive or the share, which exist or not.
    const bool top = parent.empty() || (parent.size() <= 3 && parent.size() >= 2 && parent[1] == ':') ||
                     parent == path;
    if (!top) {
        if (auto made = createDirectories(parent); !made) return made.error();
    }
    if (::CreateDirectoryW(win32Path(path).c_str(), nullptr)) return {};
    const DWORD error = ::GetLastError();
    // Another process may have made the directory since the check above, which is as good as
    // making it here.
    if (error == ERROR_ALREADY_EXISTS && (::GetFileAttributesW(win32Path(path).c_str()) & FILE_ATTRIBUTE_DIRECTORY)) {
        return {};
    }
    return FileError{path, errnoOfWin32Error(error), {}};
}

HostFileFacts Win32FileSystem::inspectHostFile(const std::string& hostPath, std::size_t headBytes) {
    HostFileFacts facts;
    const std::wstring path = win32Path(hostPath);
    // A link to nothing is something there, and no regular file.
    facts.exists = ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (!facts.exists) return facts;
    // From here on a failed open, a pipe or a device returns with only exists set.
    Handle handle(openExisting(path, GENERIC_READ));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle.valid() || ::GetFileType(handle.get()) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(handle.get(), &info)) {
        return facts;
    }
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    facts.regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    if (!facts.regular) return facts;
    // Sized for the request and cut afterwards to what was read: 16 bytes asked of a 5-byte file
    // give 5.
    facts.head.resize(headBytes);
    std::size_t got = 0;
    while (got < headBytes) {
        DWORD n = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(headBytes - got, 1u << 30));
        if (!::ReadFile(handle.get(), facts.head.data() + got, piece, &n, nullptr) || n == 0) break;
        got += n;
    }
    facts.head.resize(got);
    return facts;
}

// Returns true when this call made the file and false when the name was taken, so of several
// callers racing for it only one gets true. The file is left empty and closed. The reparse flag
// keeps a link at that name from being followed, so it counts as taken.
Result<bool, FileError> Win32FileSystem::createPrivateFile(const std::string& hostPath) {
    Handle handle(::CreateFileW(win32Path(hostPath).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (handle.valid()) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
    return FileError{hostPath, errnoOfWin32Error(error), {}};
}

Status<FileError> Win32FileSystem::removeHostFile(const std::string& hostPath) {
    if (::DeleteFileW(win32Path(hostPath).c_str())) return {};
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    return FileError{hostPath, errnoOfWin32Error(error), {}};
}

// True for a remote drive and for FAT, FAT32 and exFAT volumes. It judges by the directory, so the
// file need not exist yet, and answers false where the volume cannot be asked.
bool Win32FileSystem::lacksSharedMemory(const std::string& hostPath) {
    std::wstring directory = win32Path(splitHostPath(hostPath).first.empty() ? "." : splitHostPath(hostPath).first);
    wchar_t volume[MAX_PATH + 1] = {};
    if (!::GetVolumePathNameW(directory.c_str(), volume, MAX_PATH)) return false;
    if (::GetDriveTypeW(volume) == DRIVE_REMOTE) return true;
    // Asked of the directory itself (asking the volume's root opens the
    // device, which needs rights a user may lack).
    const Handle handle(openExisting(directory, FILE_READ_ATTRIBUTES));
    wchar_t fileSystem[MAX_PATH + 1] = {};
    if (!handle.valid() ||
        !::GetVolumeInformationByHandleW(handle.get(), nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH)) {
        return false;
    }
    const std::wstring name = fileSystem;
    return name == L"FAT" || name == L"FAT32" || name == L"exFAT";
}

// Copies each file under its last name into a new directory, which the caller removes with
// removePrivateDirectory. Missing files are left out. After another failure the directory is
// removed here, so no partial copy is handed out. Two paths with the same last name collide on
// CREATE_NEW and fail the call.
Result<std::string, FileError> Win32FileSystem::copyToPrivateDirectory(const std::vector<std::string>& hostPaths) {
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH, temp);
    if (length == 0 || length > MAX_PATH) return FileError{"%TEMP%", lastErrno(), {}};
    std::string directory;
    for (int attempt = 0;; ++attempt) {
        directory = narrow(temp) + "hkstats-look-" + randomSuffix();
        if (::CreateDirectoryW(win32Path(directory).c_str(), nullptr)) break;
        if (::GetLastError() != ERROR_ALREADY_EXISTS || attempt == 100) return FileError{directory, lastErrno(), {}};
    }
    for (const std::string& path : hostPaths) {
        Handle from(openExisting(win32Path(path), GENERIC_READ));
        if (!from.valid()) {
            // Saved before removePrivateDirectory, whose own calls may change the last error.
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) continue;
            removePrivateDirectory(directory);
            return FileError{path, errnoOfWin32Error(error), {}};
        }
        const std::string target = directory + "\\" + splitHostPath(path).second;
        Handle to(::CreateFileW(win32Path(target).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                nullptr));
        bool ok = to.valid();
        std::vector<char> buffer(1 << 16);
        while (ok) {
            DWORD n = 0;
            if (!::ReadFile(from.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &n, nullptr)) {
                ok = false;
                break;
            }
            if (n == 0) break;
            ok = writeAll(to.get(), std::string_view(buffer.data(), n));
        }
        // Read before the close, which may change the last error. If only the close fails,
        // `failed` stays 0 and EIO is reported.
        const int failed = ok ? 0 : lastErrno();
        if (!to.close() && ok) ok = false;
        if (!ok) {
            removePrivateDirectory(directory);
            return FileError{target, failed != 0 ? failed : EIO, {}};
        }
    }
    return directory;
}

// Deletes the files directly inside and then the directory, which Windows removes only when it is
// empty. It reports nothing, so the caller's first error stands.
void Win32FileSystem::removePrivateDirectory(const std::string& directory) {
    WIN32_FIND_DATAW entry{};
    const HANDLE found = ::FindFirstFileW(win32Path(directory + "\\*").c_str(), &entry);
    if (found != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name != L"." && name != L"..") ::DeleteFileW(win32Path(directory + "\\" + narrow(name)).c_str());
        } while (::FindNextFileW(found, &entry));
        ::FindClose(found);
    }
    ::RemoveDirectoryW(win32Path(directory).c_str());
}

Win32DirectConsole::Win32DirectConsole(const Environment& environment) {
    // CONOUT$ is the console itself, wherever standard output is redirected. Without a console
    // handle_ becomes null, which the other methods test for.
    handle_ = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
    if (!isConsole(handle_)) {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
        handle_ = nullptr;
        return;
    }
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(handle_, &info)) savedAttribute_ = info.wAttributes;
    colour_ = codec::colourWanted(true, environment.lookup("NO_COLOR"), environment.lookup("TERM"));
}

Win32DirectConsole::~Win32DirectConsole() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
}

void Win32DirectConsole::setAttribute(std::uint8_t attribute) {
    if (!colour_ || handle_ == nullptr) return;
    ::SetConsoleTextAttribute(handle_, attribute);
    // Set only past the check above, so finish never restores colours on a null handle or where
    // none were changed.
    coloured_ = true;
}

// Takes CP437 text. A console gets it as UTF-16, which does not depend on its code page; without
// one it goes to standard error as UTF-8.
void Win32DirectConsole::write(std::string_view text) {
    const std::string utf8 = codec::cp437TextToUtf8(text);
    if (handle_ == nullptr) {
        writeAll(::GetStdHandle(STD_ERROR_HANDLE), utf8);
        return;
    }
    const std::wstring shown = wide(utf8);
    DWORD written = 0;
    ::WriteConsoleW(handle_, shown.data(), static_cast<DWORD>(shown.size()), &written, nullptr);
}

void Win32DirectConsole::finish() {
    if (coloured_) ::SetConsoleTextAttribute(handle_, savedAttribute_);
    coloured_ = false;
}

Win32ByteOutput Win32ByteOutput::standardOutput() { return Win32ByteOutput(STD_OUTPUT_HANDLE, "standard output"); }

Win32ByteOutput Win32ByteOutput::standardError() { return Win32ByteOutput(STD_ERROR_HANDLE, "standard error"); }

Status<FileError> Win32ByteOutput::write(std::string_view bytes) {
    if (!writeAll(::GetStdHandle(which_), bytes)) return FileError{name_, lastErrno(), {}};
    return {};
}

bool Win32ByteOutput::isTerminal() const { return isConsole(::GetStdHandle(which_)); }

// A console is flushed at 1024 bytes, so that text shows soon, and a file or pipe at 65536, which
// takes fewer calls.
Win32TextOutput::Win32TextOutput()
    : flushAt_(isConsole(::GetStdHandle(STD_OUTPUT_HANDLE)) ? std::size_t{1} << 10 : std::size_t{1} << 16) {}

Win32TextOutput::~Win32TextOutput() { flush(); }

void Win32TextOutput::write(std::string_view text) {
    // A large piece without a line feed, from 512 bytes on a console and 32768 elsewhere, goes out
    // directly. The buffer must be empty, or the piece would overtake text still waiting.
    if (buffer_.empty() && text.size() >= flushAt_ / 2 && text.find('\n') == std::string_view::npos) {
        send(text);
        return;
    }
    codec::appendTextMode(buffer_, text);
    if (buffer_.size() >= flushAt_) flush();
}

void Win32TextOutput::flush() {
    send(buffer_);
    buffer_.clear();
}

void Win32TextOutput::send(std::string_view bytes) {
    // Nothing sent leaves lineOpen_ as it was, as there is no last byte to judge by.
    if (bytes.empty()) return;
    writeAll(::GetStdHandle(STD_OUTPUT_HANDLE), bytes);
    lineOpen_ = bytes.back() != '\n';
}

namespace {

// True where both are consoles or both lead to the same disk file, as with "> run.log 2>&1". Pipes
// are not compared and give false.
bool standardErrorIsStandardOutput() {
    const HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (isConsole(out) && isConsole(err)) return true;
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    return ::GetFileType(out) == FILE_TYPE_DISK && ::GetFileType(err) == FILE_TYPE_DISK &&
           ::GetFileInformationByHandle(out, &a) && ::GetFileInformationByHandle(err, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

}  // namespace

void Win32DiagnosticOutput::writeLine(std::string_view line) {
    const bool shared = standardErrorIsStandardOutput();
    // On a shared target the message needs a line of its own, so an open line such as "50%" is
    // ended first. Without textOut_ the state is unknown and the line feed is written in any case.
    std::string text = shared && (textOut_ == nullptr || textOut_->lineOpen()) ? "\n" : "";
    text.append(line).append("\n");
    writeAll(::GetStdHandle(STD_ERROR_HANDLE), text);
    if (shared && textOut_ != nullptr) textOut_->lineEndedElsewhere();
}

}  // namespace hk::platform

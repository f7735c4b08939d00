#include "platform/posix_platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <vector>

#include "codec/colour.h"
#include "codec/text_mode.h"
#include "codec/cp437.h"
#include "platform/dos_path.h"

namespace hk::platform {

std::optional<std::string> PosixEnvironment::lookup(std::string_view name) const {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

namespace {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

class PosixInputFile : public InputFile {
public:
    explicit PosixInputFile(int fd) : fd_(fd) {}
    ~PosixInputFile() override { ::close(fd_); }

    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const std::uint64_t at = offset + done;
            if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
            const ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done,
                                      static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

private:
    int fd_;
};

// The temporary files in being, kept where a signal handler can remove them
// (plain arrays: a handler may only make async-signal-safe calls).
constexpr int kTemporarySlots = 16;
constexpr std::size_t kTemporaryPathRoom = 4096;
volatile std::sig_atomic_t temporaryInUse[kTemporarySlots];
char temporaryPaths[kTemporarySlots][kTemporaryPathRoom];

// A slot for the path, or -1 when none is free or the path is too long (the
// file is then only left behind by a run killed outright).
int rememberTemporary(const std::string& path) {
    if (path.size() >= kTemporaryPathRoom) return -1;
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        if (temporaryInUse[slot]) continue;
        std::copy(path.begin(), path.end(), temporaryPaths[slot]);
        temporaryPaths[slot][path.size()] = '\0';
        temporaryInUse[slot] = 1;
        return slot;
    }
    return -1;
}

void forgetTemporary(int slot) {
    if (slot >= 0) temporaryInUse[slot] = 0;
}

extern "C" void removeTemporariesAndDie(int signalNumber) {
    removeLiveTemporaries();
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

class PosixReplacementFile : public ReplacementFile {
public:
    PosixReplacementFile(int fd, std::string tempPath, std::string finalPath, std::string directory)
        : fd_(fd), tempPath_(std::move(tempPath)), finalPath_(std::move(finalPath)),
          directory_(std::move(directory)), slot_(rememberTemporary(tempPath_)) {}

    ~PosixReplacementFile() override {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(tempPath_.c_str());
        forgetTemporary(slot_);
    }

    Status<FileError> write(std::string_view bytes) override {
        if (fd_ < 0) return failure(EBADF);
        if (!writeAll(fd_, bytes)) return failure(errno);
        return {};
    }

    Status<FileError> commit() override {
        if (fd_ < 0) return failure(EBADF);
        const int synced = ::fsync(fd_) == 0 ? 0 : errno;
        const int closed = ::close(fd_) == 0 ? 0 : errno;
        fd_ = -1;
        if (synced != 0) return failure(synced);
        if (closed != 0) return failure(closed);
        if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) return failure(errno);
        renamed_ = true;
        forgetTemporary(slot_);
        slot_ = -1;
        // Make the rename itself durable. File systems that cannot flush a
        // directory say so with EINVAL; that is no failure of ours.
        const int dir = ::open(directory_.empty() ? "." : directory_.c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) return {};
        const int dirSynced = ::fsync(dir) == 0 || errno == EINVAL || errno == ENOTSUP ? 0 : errno;
        ::close(dir);
        if (dirSynced != 0) return failure(dirSynced);
        return {};
    }

private:
    FileError failure(int systemError) const { return FileError{finalPath_, systemError, {}}; }

    int fd_;
    std::string tempPath_;
    std::string finalPath_;
    std::string directory_;
    int slot_;
    bool renamed_ = false;
};

}  // namespace

void removeLiveTemporaries() {
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        if (temporaryInUse[slot]) ::unlink(temporaryPaths[slot]);
    }
}

void removeTemporariesOnInterrupt() {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) std::signal(signalNumber, removeTemporariesAndDie);
}

PosixFileSystem::PosixFileSystem(const Environment& environment) : environment_(environment) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    createMode_ = static_cast<mode_t>(0666 & ~mask);
}

Result<std::unique_ptr<InputFile>, FileError> PosixFileSystem::openForReading(const std::string& dosPath) {
    const std::string path = resolveCase(hostPathFor(dosPath, environment_));
    // Non-blocking, so that a FIFO where a file should be fails the open
    // below instead of waiting for a writer; regular files read as ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return FileError{path, errno, {}};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return FileError{path, error, {}};
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return FileError{path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "not a regular file"};
    }
    return std::unique_ptr<InputFile>(std::make_unique<PosixInputFile>(fd));
}

Result<std::unique_ptr<ReplacementFile>, FileError> PosixFileSystem::createReplacement(
    const std::string& dosPath) {
    // The directory and, when an entry of that name exists in any case, the
    // entry itself are resolved case-insensitively, so an existing bulletin
    // is replaced in place rather than written beside it.
    std::string finalPath = resolveCase(hostPathFor(dosPath, environment_));
    // A bulletin the SysOp has made a symbolic link (into a web directory,
    // say) is replaced where the link points, as a plain create would write
    // through it; the link itself stays.
    struct stat link {};
    if (::lstat(finalPath.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (char* target = ::realpath(finalPath.c_str(), nullptr)) {
            finalPath = target;
            std::free(target);
        }
    }
    const auto [directory, name] = splitDirectory(finalPath);
    if (name.empty()) return FileError{finalPath, EISDIR, {}};

    mode_t mode = createMode_;
    struct stat existing {};
    if (::stat(finalPath.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) return FileError{finalPath, EISDIR, {}};
        mode = existing.st_mode & 07777;  // replacing keeps the file's permissions
    }

    std::string pattern = directory + "." + name + ".XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return FileError{finalPath, errno, {}};
    std::string tempPath(temp.data());
    if (::fchmod(fd, mode) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(tempPath.c_str());
        return FileError{finalPath, error, {}};
    }
    return std::unique_ptr<ReplacementFile>(
        std::make_unique<PosixReplacementFile>(fd, std::move(tempPath), finalPath, directory));
}

PosixDirectConsole::PosixDirectConsole(const Environment& environment) {
    fd_ = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ownsFd_ = fd_ >= 0;
    if (!ownsFd_) fd_ = STDERR_FILENO;
    colour_ = codec::colourWanted(::isatty(fd_) == 1, environment.lookup("NO_COLOR"), environment.lookup("TERM"));
}

PosixDirectConsole::~PosixDirectConsole() {
    if (ownsFd_) ::close(fd_);
}

void PosixDirectConsole::setAttribute(std::uint8_t attribute) {
    if (!colour_) return;
    writeAll(fd_, codec::ansiForAttribute(attribute));
    coloured_ = true;
}

void PosixDirectConsole::write(std::string_view text) { writeAll(fd_, codec::cp437TextToUtf8(text)); }

void PosixDirectConsole::finish() {
    if (coloured_) writeAll(fd_, "\x1b[0m");
    coloured_ = false;
}

PosixTextOutput::PosixTextOutput()
    : flushAt_(::isatty(STDOUT_FILENO) == 1 ? std::size_t{1} << 10 : std::size_t{1} << 16) {}

PosixTextOutput::~PosixTextOutput() { flush(); }

void PosixTextOutput::write(std::string_view text) {
    codec::appendTextMode(buffer_, text);
    if (buffer_.size() >= flushAt_) flush();
}

void PosixTextOutput::flush() {
    writeAll(STDOUT_FILENO, buffer_);
    buffer_.clear();
}

}  // namespace hk::platform

#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif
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
#include "platform/replacement_plan.h"

namespace hk::platform {

std::optional<std::string> PosixEnvironment::lookup(std::string_view name) const {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

bool PosixEnvironment::administrator() const { return ::geteuid() == 0; }

std::optional<std::string> PosixEnvironment::currentDirectory() const {
    std::vector<char> buffer(256);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE || buffer.size() > (std::size_t{1} << 20)) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
    return std::string(buffer.data());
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
    PosixInputFile(int fd, std::string hostPath) : fd_(fd), hostPath_(std::move(hostPath)) {}
    ~PosixInputFile() override { ::close(fd_); }

    const std::string& hostPath() const override { return hostPath_; }

    Result<std::size_t, FileError> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        std::size_t done = 0;
        while (done < buffer.size()) {
            const std::uint64_t at = offset + done;
            // No file reaches past the largest offset: its end lies before.
            if (at > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) break;
            const ssize_t n = ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return FileError{hostPath_, errno, {}};
            if (n == 0) break;
            done += static_cast<std::size_t>(n);
        }
        return done;
    }

private:
    int fd_;
    std::string hostPath_;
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

// The catchable signals whose default action ends the process. SIGPIPE and
// SIGXFSZ are among them but are ignored instead: a write to a reader that
// went away, or past a file-size limit, then fails with EPIPE or EFBIG and
// the run reports it. The faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP,
// SIGABRT, SIGSYS) are included: the process dies of them just the same, only
// after its temporaries are gone. The real-time signals are added at run time.
// clang-format off
constexpr int kTerminatingSignals[] = {
    SIGHUP,  SIGINT,  SIGQUIT,   SIGILL,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2, SIGALRM, SIGTERM,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
    SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
    SIGSYS,
};
// clang-format on

// What each handled signal did before: restored before the signal is raised
// again, so a handler of the sanitizers (or the default action) still runs.
struct sigaction previousActions[NSIG];
sigset_t handledSignals;

// A fault the kernel raised at an instruction that faults again when it is
// run again (a bad address, a bad opcode, a division by zero). A breakpoint
// trap and a system call refused by seccomp (SIGTRAP, SIGSYS) are delivered
// after their instruction, so they are not among them.
bool refaultsOnReturn(int signalNumber, const siginfo_t* info) {
    const bool fault = signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGFPE ||
                       signalNumber == SIGILL;
    return fault && info != nullptr && info->si_code > 0;
}

extern "C" void removeTemporariesAndDie(int signalNumber, siginfo_t* info, void*) {
    removeLiveTemporaries();
    ::sigaction(signalNumber, &previousActions[signalNumber], nullptr);
    // A real fault: returning runs the instruction again, and it faults again
    // with its own address and cause, for the restored action (a sanitizer's
    // report, a core) to see.
    if (refaultsOnReturn(signalNumber, info)) return;
    // Sent (kill, raise, abort) or not repeatable: still blocked inside this
    // handler, delivered to the restored action as the handler returns.
    ::raise(signalNumber);
}

// Keeps the handled signals out for as long as it lives, so that a temporary
// is never created without being remembered, nor renamed while remembered.
class SignalsHeld {
public:
    SignalsHeld() { ::sigprocmask(SIG_BLOCK, &handledSignals, &saved_); }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

// Flushes a directory's entries to disk. File systems that cannot flush a
// directory say so with EINVAL or ENOTSUP; that is no failure.
int syncDirectory(const std::string& directory) {
    const int dir = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    const int error = ::fsync(dir) == 0 || errno == EINVAL || errno == ENOTSUP ? 0 : errno;
    ::close(dir);
    return error;
}

// The atomic form: a hidden temporary beside the bulletin, renamed over it.
class PosixReplacementFile : public ReplacementFile {
public:
    PosixReplacementFile(int fd, std::string tempPath, int slot, std::string finalPath, std::string directory)
        : fd_(fd), tempPath_(std::move(tempPath)), finalPath_(std::move(finalPath)),
          directory_(std::move(directory)), slot_(slot) {}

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
        {
            const SignalsHeld held;
            if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) return failure(errno);
            renamed_ = true;
            forgetTemporary(slot_);
            slot_ = -1;
        }
        if (const int error = syncDirectory(directory_); error != 0) return failure(error);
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

// The in-place form, for a regular file that cannot be replaced atomically and
// for a device, FIFO or socket: the file itself, opened for writing. A regular
// file is truncated only when the first bytes are written, so it keeps its
// old content until the pass has everything ready.
class PosixDirectFile : public ReplacementFile {
public:
    PosixDirectFile(int fd, std::string path, bool regular)
        : fd_(fd), path_(std::move(path)), regular_(regular) {}

    ~PosixDirectFile() override {
        if (fd_ >= 0) ::close(fd_);
    }

    Status<FileError> write(std::string_view bytes) override {
        if (fd_ < 0) return failure(EBADF);
        if (const int error = startContent(); error != 0) return failure(error);
        if (!writeAll(fd_, bytes)) return failure(errno);
        return {};
    }

    Status<FileError> commit() override {
        if (fd_ < 0) return failure(EBADF);
        int error = startContent();
        // A device or FIFO that cannot be flushed (EINVAL) has nothing to
        // flush; a plain create would not have asked.
        if (error == 0 && ::fsync(fd_) != 0 && (regular_ || (errno != EINVAL && errno != ENOTSUP && errno != EROFS))) {
            error = errno;
        }
        const int closed = ::close(fd_) == 0 || errno == EINTR ? 0 : errno;
        fd_ = -1;
        if (error != 0) return failure(error);
        if (closed != 0) return failure(closed);
        return {};
    }

private:
    int startContent() {
        if (started_) return 0;
        started_ = true;
        if (regular_ && ::ftruncate(fd_, 0) != 0) return errno;
        return 0;
    }

    FileError failure(int systemError) const { return FileError{path_, systemError, {}}; }

    int fd_;
    std::string path_;
    bool regular_;
    bool started_ = false;
};

// Where a bulletin's name leads once its symbolic links are followed.
struct LinkWalk {
    std::string path;  // the first name on the way that is not a link
    bool exists = false;
    struct stat info {};      // its lstat, when it exists
    int error = 0;            // an lstat or readlink failure on the way, or ELOOP
    std::string foreignLink;  // a link owned by neither the runner nor root, where one was met
    uid_t foreignOwner = 0;
};

// The effective user of the process, asked of the host once: nothing in the
// process changes it.
uid_t effectiveUser() {
    static const uid_t user = ::geteuid();
    return user;
}

// Follows the links of the last component as open would (at most 40), but
// stops at a link that neither the runner nor root owns: such a link may have
// been planted by another user to turn the run against a file of its choice.
LinkWalk followLinks(std::string path) {
    LinkWalk walk;
    const uid_t runner = effectiveUser();
    for (int hop = 0; hop <= 40; ++hop) {
        walk.path = path;
        if (::lstat(path.c_str(), &walk.info) != 0) {
            if (errno != ENOENT) walk.error = errno;
            return walk;
        }
        if (!S_ISLNK(walk.info.st_mode)) {
            walk.exists = true;
            return walk;
        }
        if (walk.info.st_uid != runner && walk.info.st_uid != 0) {
            walk.foreignLink = path;
            walk.foreignOwner = walk.info.st_uid;
            return walk;
        }
        std::vector<char> target(static_cast<std::size_t>(walk.info.st_size > 0 ? walk.info.st_size : 255) + 2);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) {
            walk.error = n < 0 ? errno : ENOENT;
            return walk;
        }
        std::string next(target.data(), static_cast<std::size_t>(n));
        path = next.front() == '/' ? next : splitDirectory(path).first + next;
    }
    walk.error = ELOOP;
    return walk;
}

// What resolveCase asks of this host: whether a name exists as written and
// which entries a directory holds.
class PosixDirectoryLookup : public DirectoryLookup {
public:
    bool existsAsWritten(const std::string& hostPath) const override {
        struct stat info {};
        return ::lstat(hostPath.c_str(), &info) == 0;
    }

    std::vector<std::string> entries(const std::string& directory) const override {
        std::vector<std::string> names;
        DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
        if (dir == nullptr) return names;
        while (const dirent* entry = ::readdir(dir)) names.emplace_back(entry->d_name);
        ::closedir(dir);
        return names;
    }
};

std::string resolveCaseOnHost(const std::string& hostPath) { return resolveCase(hostPath, PosixDirectoryLookup{}); }

bool accessible(const std::string& path, int how) {
    return ::faccessat(AT_FDCWD, path.empty() ? "." : path.c_str(), how, AT_EACCESS) == 0;
}

// Whether the runner may give a file it creates this owner and group.
bool ownerSettable(const struct stat& info) {
    const uid_t runner = effectiveUser();
    if (runner == 0) return true;
    if (info.st_uid != runner) return false;
    if (info.st_gid == ::getegid()) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, info.st_gid) != groups.begin() + got;
}

// A file system known by its type to keep no Unix owners or permissions.
// FUSE drivers for FAT cannot be told from others by type; the permission
// probe on the temporary finds them.
bool knownToKeepNoOwners(const std::string& directory) {
#ifdef __linux__
    struct statfs info {};
    if (::statfs(directory.empty() ? "." : directory.c_str(), &info) != 0) return false;
    constexpr unsigned long kMsdos = 0x4d44;      // msdos and vfat
    constexpr unsigned long kExfat = 0x2011BAB0;  // exfat
    const auto type = static_cast<unsigned long>(info.f_type);
    return type == kMsdos || type == kExfat;
#else
    (void)directory;
    return false;
#endif
}

// An access ACL (setfacl) is part of who may read a bulletin: whether the
// file at `path` has none and now neither has the new file (whose bits are
// `mode`), or its ACL is now the new file's as well.
bool carryAccessList(const std::string& path, int fd, mode_t mode) {
    constexpr const char* kAccessList = "system.posix_acl_access";
    const ssize_t size = ::lgetxattr(path.c_str(), kAccessList, nullptr, 0);
    if (size < 0 && errno == ENODATA) {
        // No ACL of its own: none on the new file either, though it may have
        // inherited one from the directory's default ACL. Without it the
        // permission bits set before are the whole of who may read it.
        if (::fremovexattr(fd, kAccessList) != 0) return errno == ENODATA || errno == ENOTSUP;
        return ::fchmod(fd, mode) == 0;
    }
    if (size < 0) return errno == ENOTSUP;
    if (size == 0) return true;
    std::vector<char> list(static_cast<std::size_t>(size));
    const ssize_t got = ::lgetxattr(path.c_str(), kAccessList, list.data(), list.size());
    return got > 0 && ::fsetxattr(fd, kAccessList, list.data(), static_cast<std::size_t>(got), 0) == 0;
}

// The answers of a file system that cannot store what it was asked to.
bool unsupportedOwnership(int error) {
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

// A file opened for reading and what fstat says of it.
struct OpenedForReading {
    int fd;
    struct stat info;
};

// Opens `path` for reading, non-blocking, so that a FIFO where a file should
// be fails the caller's type check at once instead of waiting in open for a
// writer (regular files read as ever).
Result<OpenedForReading, FileError> openNonBlocking(const std::string& path) {
    OpenedForReading opened{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK), {}};
    if (opened.fd < 0) return FileError{path, errno, {}};
    if (::fstat(opened.fd, &opened.info) != 0) {
        const int error = errno;
        ::close(opened.fd);
        return FileError{path, error, {}};
    }
    return opened;
}

}  // namespace

void removeLiveTemporaries() {
    for (int slot = 0; slot < kTemporarySlots; ++slot) {
        if (temporaryInUse[slot]) ::unlink(temporaryPaths[slot]);
    }
}

void prepareSignals() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    sigemptyset(&handledSignals);
    for (const int s : kTerminatingSignals) sigaddset(&handledSignals, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&handledSignals, s);

    struct sigaction action {};
    action.sa_sigaction = removeTemporariesAndDie;
    action.sa_flags = SA_SIGINFO;
    action.sa_mask = handledSignals;
    // One call a signal installs the handler and tells what was there. The
    // signals are held meanwhile, so none meets the handler before its
    // previous action is known; a signal the caller ignores (nohup's SIGHUP)
    // is given back its SIG_IGN, which also drops one that came meanwhile.
    sigset_t saved;
    ::sigprocmask(SIG_BLOCK, &handledSignals, &saved);
    for (int s = 1; s < NSIG; ++s) {
        if (sigismember(&handledSignals, s) != 1) continue;
        struct sigaction previous {};
        if (::sigaction(s, &action, &previous) != 0) continue;
        if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) {
            ::sigaction(s, &previous, nullptr);
            continue;
        }
        // Prepared a second time, the first one's record stays.
        if ((previous.sa_flags & SA_SIGINFO) && previous.sa_sigaction == removeTemporariesAndDie) continue;
        previousActions[s] = previous;
    }
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
}

PosixFileSystem::PosixFileSystem(const Environment& environment) : environment_(environment) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    createMode_ = static_cast<mode_t>(0666 & ~mask);
}

Result<std::unique_ptr<InputFile>, FileError> PosixFileSystem::openForReading(const std::string& dosPath) {
    return openHostFileForReading(hostPathFor(dosPath, environment_));
}

Result<std::unique_ptr<InputFile>, FileError> PosixFileSystem::openHostFileForReading(const std::string& hostPath) {
    const std::string path = resolveCaseOnHost(hostPath);
    auto opened = openNonBlocking(path);
    if (!opened) return opened.error();
    const auto [fd, info] = opened.value();
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return FileError{path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "not a regular file"};
    }
    return std::unique_ptr<InputFile>(std::make_unique<PosixInputFile>(fd, path));
}

Result<std::unique_ptr<ReplacementFile>, FileError> PosixFileSystem::createReplacement(
    const std::string& dosPath) {
    // The directory and, when an entry of that name exists in any case, the
    // entry itself are resolved case-insensitively, so an existing bulletin
    // is replaced in place rather than written beside it.
    return createHostReplacement(hostPathOf(dosPath));
}

std::string PosixFileSystem::hostPathOf(const std::string& dosPath) {
    return resolveCaseOnHost(hostPathFor(dosPath, environment_));
}

std::string PosixFileSystem::hostPathOfTyped(const std::string& name) {
    struct stat info {};
    if (!name.empty() && ::lstat(name.c_str(), &info) == 0) return name;
    return hostPathOf(name);
}

namespace {

class PosixInputStream : public InputStream {
public:
    PosixInputStream(int fd, bool owned, std::string hostPath)
        : fd_(fd), owned_(owned), hostPath_(std::move(hostPath)) {}
    ~PosixInputStream() override {
        if (owned_) ::close(fd_);
    }

    Result<std::size_t, FileError> read(std::span<std::uint8_t> buffer) override {
        for (;;) {
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n >= 0) return static_cast<std::size_t>(n);
            if (errno != EINTR) return FileError{hostPath_, errno, {}};
        }
    }

private:
    int fd_;
    bool owned_;
    std::string hostPath_;
};

std::int64_t modifiedSecondsOf(const struct stat& info) { return static_cast<std::int64_t>(info.st_mtime); }

}  // namespace

Result<OpenedStream, FileError> PosixFileSystem::openHostStream(const std::string& hostPath) {
    auto opened = openNonBlocking(hostPath);
    if (!opened) return opened.error();
    const auto [fd, info] = opened.value();
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        const char* kind = S_ISFIFO(info.st_mode)                           ? "a FIFO"
                           : S_ISSOCK(info.st_mode)                         ? "a socket"
                           : S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ? "a device"
                                                                            : "not a regular file";
        if (S_ISDIR(info.st_mode)) return FileError{hostPath, EISDIR, {}};
        return FileError{hostPath, 0, std::string(kind) + ", not a regular file"};
    }
    return OpenedStream{std::make_unique<PosixInputStream>(fd, true, hostPath), modifiedSecondsOf(info)};
}

Result<OpenedStream, FileError> PosixFileSystem::openStandardInput() {
    struct stat info {};
    const bool regular = ::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode);
    return OpenedStream{std::make_unique<PosixInputStream>(STDIN_FILENO, false, "standard input"),
                        regular ? modifiedSecondsOf(info) : 0};
}

namespace {

// Everything the decision needs of one bulletin, and the temporary that was
// made to learn part of it (kept for an atomic replacement).
struct GatheredBulletin {
    LinkWalk walk;
    std::string directory;
    BulletinFacts facts;
    int temporaryFd = -1;
    std::string temporaryPath;
    int temporarySlot = -1;

    void discardTemporary() {
        if (temporaryFd < 0) return;
        ::close(temporaryFd);
        ::unlink(temporaryPath.c_str());
        forgetTemporary(temporarySlot);
        temporaryFd = -1;
    }
};

// What the host says of the bulletin at `named`: where its links lead, what
// is there, who may write it and its directory, what the file system keeps.
// When an atomic replacement is still possible the temporary is made, and
// what it shows completes the facts. An error is one no plan can go past.
Result<GatheredBulletin, FileError> gatherBulletin(const std::string& named, mode_t createMode) {
    if (splitDirectory(named).second.empty()) return FileError{named, EISDIR, {}};
    GatheredBulletin gathered;
    gathered.walk = followLinks(named);
    const LinkWalk& walk = gathered.walk;
    if (walk.error != 0) return FileError{walk.path, walk.error, {}};
    const auto [directory, name] = splitDirectory(walk.path);
    if (name.empty()) return FileError{walk.path, EISDIR, {}};
    gathered.directory = directory;

    BulletinFacts& facts = gathered.facts;
    facts.foreignLink = !walk.foreignLink.empty();
    if (walk.exists) {
        const mode_t type = walk.info.st_mode & S_IFMT;
        const bool node = type == S_IFCHR || type == S_IFBLK || type == S_IFIFO || type == S_IFSOCK;
        facts.kind = type == S_IFREG   ? NodeKind::regular
                     : type == S_IFDIR ? NodeKind::directory
                     : node            ? NodeKind::node
                                       : NodeKind::other;
        facts.linkCount = static_cast<unsigned long>(walk.info.st_nlink);
        // Root may write any file; a file without a single write bit is one a
        // SysOp has frozen, and root leaves it as the SysOp's own runs must.
        facts.fileWritable = accessible(walk.path, W_OK) && (effectiveUser() != 0 || (walk.info.st_mode & 0222) != 0);
        facts.ownerSettable = ownerSettable(walk.info);
    }
    facts.directoryWritable = accessible(directory, W_OK | X_OK);
    facts.keepsUnixOwners = !knownToKeepNoOwners(directory);
    if (!temporaryWanted(facts)) return gathered;

    // The temporary. Setting its mode tells whether the file system keeps
    // Unix permissions; replacing keeps the file's permission bits, without
    // setuid, setgid and sticky, and a new file gets what a plain create
    // would give it.
    const mode_t mode = walk.exists ? (walk.info.st_mode & 0777) : createMode;
    std::string pattern = directory + "." + name + ".XXXXXX";
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    {
        const SignalsHeld held;
        gathered.temporaryFd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (gathered.temporaryFd >= 0) gathered.temporarySlot = rememberTemporary(temp.data());
    }
    if (gathered.temporaryFd < 0) {
        const int error = errno;
        const bool forItsNameOrRoom = error == ENAMETOOLONG || error == EINVAL || error == EEXIST ||
                                      error == ENOSPC || error == EDQUOT;
        if (forItsNameOrRoom) {
            facts.temporaryRefused = true;
        } else {
            facts.temporaryError = error;
        }
        return gathered;
    }
    gathered.temporaryPath = temp.data();
    const int fd = gathered.temporaryFd;

    if (facts.keepsUnixOwners && ::fchmod(fd, mode) != 0) {
        const int error = errno;
        if (!unsupportedOwnership(error)) {
            gathered.discardTemporary();
            return FileError{walk.path, error, {}};
        }
        // FAT and its kind show every file with one fixed mode: nothing to
        // carry over. Anywhere else the old mode would be lost.
        struct stat made {};
        const bool fixedMode =
            ::fstat(fd, &made) == 0 && (!walk.exists || (made.st_mode & 07777) == (walk.info.st_mode & 07777));
        if (fixedMode) {
            facts.keepsUnixOwners = false;
        } else {
            facts.modeSettable = false;
        }
    }
    if (walk.exists && facts.keepsUnixOwners && facts.ownerSettable && facts.modeSettable) {
        struct stat made {};
        const bool same =
            ::fstat(fd, &made) == 0 && made.st_uid == walk.info.st_uid && made.st_gid == walk.info.st_gid;
        // Refused where ownerSettable could not tell (root without the right
        // on a network file system, say).
        if (!same && (::fchown(fd, walk.info.st_uid, walk.info.st_gid) != 0 || ::fchmod(fd, mode) != 0)) {
            facts.ownerSettable = false;
        } else if (!carryAccessList(walk.path, fd, mode)) {
            facts.modeSettable = false;
        }
    }
    return gathered;
}

// Why a plan refuses the bulletin, in the words of its error.
FileError refusal(const GatheredBulletin& gathered, const Plan& plan) {
    const LinkWalk& walk = gathered.walk;
    const BulletinFacts& facts = gathered.facts;
    if (!facts.foreignLink) {
        if (facts.kind == NodeKind::regular && !facts.fileWritable && (walk.info.st_mode & 0222) == 0) {
            return FileError{walk.path, plan.systemError,
                             "no write bit: left as it is; chmod u+w to let runs replace it"};
        }
        return FileError{walk.path, plan.systemError, {}};
    }
    const uid_t runner = effectiveUser();
    std::string detail = walk.foreignLink + " is a symbolic link owned by uid " + std::to_string(walk.foreignOwner) +
                         ", not followed for a run as " +
                         (runner == 0 ? std::string("root") : "uid " + std::to_string(runner));
    return FileError{walk.foreignLink, plan.systemError, std::move(detail)};
}

// The bulletin opened to be written in place or through its node: never
// created over, never truncated at open, never a wait for a FIFO's reader
// (ENXIO instead), and never through a link that appeared since the walk.
Result<std::unique_ptr<ReplacementFile>, FileError> openDirect(const GatheredBulletin& gathered, mode_t createMode) {
    const LinkWalk& walk = gathered.walk;
    int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    if (!walk.exists) flags |= O_CREAT;
    if (!walk.exists && gathered.facts.temporaryRefused) flags |= O_EXCL;
    const int fd = ::open(walk.path.c_str(), flags, createMode);
    if (fd < 0) {
        const int error = errno;
        if (error == ENXIO && walk.exists && S_ISFIFO(walk.info.st_mode)) {
            return FileError{walk.path, error, "a FIFO with no reader: nothing was written"};
        }
        return FileError{walk.path, error, {}};
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0) {
        const int error = errno;
        ::close(fd);
        return FileError{walk.path, error, {}};
    }
    // Written as a plain create writes: waiting for a slow reader of a FIFO.
    const int status = ::fcntl(fd, F_GETFL);
    if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd);
        return FileError{walk.path, error, {}};
    }
    return std::unique_ptr<ReplacementFile>(std::make_unique<PosixDirectFile>(fd, walk.path, S_ISREG(opened.st_mode)));
}

}  // namespace

Result<std::unique_ptr<ReplacementFile>, FileError> PosixFileSystem::createHostReplacement(
    const std::string& hostPath) {
    auto gathered = gatherBulletin(hostPath, createMode_);
    if (!gathered) return gathered.error();
    GatheredBulletin& bulletin = gathered.value();
    const Plan plan = decideReplacement(bulletin.facts);
    if (plan.method == Method::atomic) {
        return std::unique_ptr<ReplacementFile>(std::make_unique<PosixReplacementFile>(
            bulletin.temporaryFd, std::move(bulletin.temporaryPath), bulletin.temporarySlot, bulletin.walk.path,
            bulletin.directory));
    }
    bulletin.discardTemporary();
    if (plan.method == Method::refuse) return refusal(bulletin, plan);
    return openDirect(bulletin, createMode_);
}

Result<std::string, FileError> PosixFileSystem::readHostFile(const std::string& hostPath, std::uint64_t limit) {
    auto opened = openHostStream(hostPath);
    if (!opened) return opened.error();
    return readWhole(*opened.value().stream, hostPath, limit);
}

std::optional<std::uint64_t> PosixFileSystem::hostFileSize(const std::string& hostPath) {
    struct stat info {};
    if (::stat(hostPath.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool PosixFileSystem::sameHostFile(const std::string& hostPath, const std::string& otherHostPath) {
    struct stat one {};
    struct stat other {};
    if (::stat(hostPath.c_str(), &one) != 0 || ::stat(otherHostPath.c_str(), &other) != 0) return false;
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

Status<FileError> PosixFileSystem::createDirectories(const std::string& hostPath) {
    if (hostPath.empty()) return {};
    struct stat info {};
    if (::stat(hostPath.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return {};
        return FileError{hostPath, ENOTDIR, {}};
    }
    const auto slash = hostPath.find_last_of('/', hostPath.size() - 1);
    if (slash != std::string::npos && slash > 0) {
        if (auto parent = createDirectories(hostPath.substr(0, slash)); !parent) return parent.error();
    }
    if (::mkdir(hostPath.c_str(), 0700) == 0 || errno == EEXIST) return {};
    const int failed = errno;
    return FileError{hostPath, failed, {}};
}

HostFileFacts PosixFileSystem::inspectHostFile(const std::string& hostPath, std::size_t headBytes) {
    HostFileFacts facts;
    struct stat info {};
    if (::stat(hostPath.c_str(), &info) != 0) {
        struct stat link {};
        // A dangling link is something there, and no regular file.
        facts.exists = ::lstat(hostPath.c_str(), &link) == 0;
        return facts;
    }
    facts.exists = true;
    facts.regular = S_ISREG(info.st_mode);
    facts.size = static_cast<std::uint64_t>(info.st_size);
    if (!facts.regular) return facts;
    const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return facts;
    facts.head.resize(headBytes);
    std::size_t got = 0;
    while (got < headBytes) {
        const ssize_t n = ::pread(fd, facts.head.data() + got, headBytes - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    facts.head.resize(got);
    ::close(fd);
    return facts;
}

Result<bool, FileError> PosixFileSystem::createPrivateFile(const std::string& hostPath) {
    const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        return FileError{hostPath, errno, {}};
    }
    // The umask may have taken more than the group's and others' bits. A
    // file system that keeps no modes (FAT through FUSE) gives what its
    // mount says.
    const int changed = ::fchmod(fd, 0600);
    const int failed = errno;
    ::close(fd);
    if (changed != 0 && failed != ENOSYS && failed != EOPNOTSUPP && failed != EPERM) {
        ::unlink(hostPath.c_str());
        return FileError{hostPath, failed, {}};
    }
    return true;
}

Status<FileError> PosixFileSystem::removeHostFile(const std::string& hostPath) {
    if (::unlink(hostPath.c_str()) == 0 || errno == ENOENT) return {};
    return FileError{hostPath, errno, {}};
}

bool PosixFileSystem::lacksSharedMemory(const std::string& hostPath) {
#ifdef __linux__
    const std::string directory = splitDirectory(hostPath).first;
    struct statfs info {};
    if (::statfs(directory.empty() ? "." : directory.c_str(), &info) != 0) return false;
    switch (static_cast<unsigned long>(info.f_type)) {
        case 0x4d44:      // FAT (msdos, vfat)
        case 0x2011BAB0:  // exFAT
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x65735546:  // FUSE (fusefat, sshfs, ...)
        case 0x01021997:  // 9P
            return true;
        default: return false;
    }
#else
    (void)hostPath;
    return false;
#endif
}

Result<std::string, FileError> PosixFileSystem::copyToPrivateDirectory(const std::vector<std::string>& hostPaths) {
    const auto tmp = environment_.lookup("TMPDIR");
    std::string pattern = (tmp && tmp->starts_with('/') ? *tmp : std::string("/tmp")) + "/hkstats-look-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) return FileError{pattern, errno, {}};
    for (const std::string& path : hostPaths) {
        const int from = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (from < 0) {
            if (errno == ENOENT) continue;
            const int failed = errno;
            removePrivateDirectory(pattern);
            return FileError{path, failed, {}};
        }
        const std::string target = pattern + "/" + splitDirectory(path).second;
        const int to = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        bool ok = to >= 0;
        std::vector<char> buffer(65536);
        while (ok) {
            const ssize_t n = ::read(from, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            ok = writeAll(to, std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        }
        const int failed = errno;
        ::close(from);
        if (to >= 0) ::close(to);
        if (!ok) {
            removePrivateDirectory(pattern);
            return FileError{target, failed, {}};
        }
    }
    return pattern;
}

void PosixFileSystem::removePrivateDirectory(const std::string& directory) {
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") (void)::unlink((directory + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    (void)::rmdir(directory.c_str());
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

Status<FileError> PosixByteOutput::write(std::string_view bytes) {
    if (!writeAll(fd_, bytes)) return FileError{name_, errno, {}};
    return {};
}

bool PosixByteOutput::isTerminal() const { return ::isatty(fd_) == 1; }

PosixTextOutput::PosixTextOutput()
    : flushAt_(::isatty(STDOUT_FILENO) == 1 ? std::size_t{1} << 10 : std::size_t{1} << 16) {}

PosixTextOutput::~PosixTextOutput() { flush(); }

void PosixTextOutput::write(std::string_view text) {
    // A piece that would make up most of a buffer, without a LF and with
    // nothing before it, goes out as it is instead of through the buffer.
    if (buffer_.empty() && text.size() >= flushAt_ / 2 && text.find('\n') == std::string_view::npos) {
        send(text);
        return;
    }
    codec::appendTextMode(buffer_, text);
    if (buffer_.size() >= flushAt_) flush();
}

void PosixTextOutput::flush() {
    send(buffer_);
    buffer_.clear();
}

void PosixTextOutput::send(std::string_view bytes) {
    if (bytes.empty()) return;
    writeAll(STDOUT_FILENO, bytes);
    lineOpen_ = bytes.back() != '\n';
}

namespace {

bool standardErrorIsStandardOutput() {
    struct stat out {};
    struct stat err {};
    return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 &&
           out.st_dev == err.st_dev && out.st_ino == err.st_ino;
}

}  // namespace

void PosixDiagnosticOutput::writeLine(std::string_view line) {
    const bool shared = standardErrorIsStandardOutput();
    std::string text = shared && (textOut_ == nullptr || textOut_->lineOpen()) ? "\n" : "";
    text.append(line).append("\n");
    writeAll(STDERR_FILENO, text);
    if (shared && textOut_ != nullptr) textOut_->lineEndedElsewhere();
}

}  // namespace hk::platform

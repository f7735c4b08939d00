#include "platform/posix_platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#ifdef __linux__
#include <sys/sysmacros.h>
#endif
#ifdef __linux__
#include <linux/fs.h>
#include <sys/fsuid.h>
#include <sys/statvfs.h>
#include <sys/vfs.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "codec/ascii_case.h"
#include "codec/colour.h"
#include "codec/text_mode.h"
#include "codec/cp437.h"
#include "platform/access_list.h"
#include "platform/dos_path.h"
#include "platform/posix_access_list.h"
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

// The account whose rights a file operation is done with. A run as root does
// the I/O of a path that another account controls (a directory on the way
// owned by it, or writable by a group or by everyone) with that account's
// file-system identity, so that the kernel itself refuses what the account
// could not do: read a root-only file through its link, create a file in a
// root-only directory it linked in, write a file it hard-linked.
struct Account {
    bool ofProcess = true;  // the process's own identity: nothing to switch
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    std::string controls;  // the directory that gave the account, for messages
};

// The process's own groups, taken once before any switch.
struct ProcessIdentity {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

const ProcessIdentity& processIdentity() {
    static const ProcessIdentity identity = [] {
        ProcessIdentity found{::geteuid(), ::getegid(), {}};
        const int count = ::getgroups(0, nullptr);
        if (count > 0) {
            found.groups.resize(static_cast<std::size_t>(count));
            const int got = ::getgroups(count, found.groups.data());
            found.groups.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        }
        return found;
    }();
    return identity;
}

// Nobody: the rights of everyone, for a directory that everyone (or one
// group, `group`) may write.
constexpr uid_t kNobody = 65534;

// The groups the host's account database gives the user `entry`: its own
// and its others (none when they cannot be listed).
std::vector<gid_t> groupsOf(const passwd& entry) {
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0 && count > 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) count = 0;
    }
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    return groups;
}

Account accountOfUser(uid_t uid, gid_t fallbackGroup, std::string controls) {
    Account account;
    account.ofProcess = false;
    account.uid = uid;
    account.gid = fallbackGroup;
    account.controls = std::move(controls);
    if (const passwd* entry = ::getpwuid(uid); entry != nullptr) {
        account.gid = entry->pw_gid;
        account.groups = groupsOf(*entry);
    } else {
        account.groups = {fallbackGroup};
    }
    return account;
}

// Whether the host's account database makes the user `uid` a member of the
// group `gid`; a user it does not know is a member of none.
bool userInGroup(std::uint32_t uid, std::uint32_t gid) {
    const passwd* entry = ::getpwuid(static_cast<uid_t>(uid));
    if (entry == nullptr) return false;
    const std::vector<gid_t> groups = groupsOf(*entry);
    return entry->pw_gid == static_cast<gid_t>(gid) ||
           std::find(groups.begin(), groups.end(), static_cast<gid_t>(gid)) != groups.end();
}

Account accountOfEveryone(bool groupOnly, gid_t group, std::string controls) {
    Account account;
    account.ofProcess = false;
    account.uid = kNobody;
    account.gid = groupOnly ? group : kNobody;
    if (groupOnly) account.groups = {group};
    account.controls = std::move(controls);
    return account;
}

#ifdef __linux__
// A stat of what statx found.
struct stat statOf(const struct statx& extended) {
    struct stat info {};
    info.st_dev = makedev(extended.stx_dev_major, extended.stx_dev_minor);
    info.st_ino = static_cast<ino_t>(extended.stx_ino);
    info.st_mode = static_cast<mode_t>(extended.stx_mode);
    info.st_nlink = static_cast<nlink_t>(extended.stx_nlink);
    info.st_uid = extended.stx_uid;
    info.st_gid = extended.stx_gid;
    info.st_rdev = makedev(extended.stx_rdev_major, extended.stx_rdev_minor);
    info.st_size = static_cast<off_t>(extended.stx_size);
    info.st_blksize = static_cast<blksize_t>(extended.stx_blksize);
    info.st_blocks = static_cast<blkcnt_t>(extended.stx_blocks);
    info.st_atim = {static_cast<time_t>(extended.stx_atime.tv_sec), static_cast<long>(extended.stx_atime.tv_nsec)};
    info.st_mtim = {static_cast<time_t>(extended.stx_mtime.tv_sec), static_cast<long>(extended.stx_mtime.tv_nsec)};
    info.st_ctim = {static_cast<time_t>(extended.stx_ctime.tv_sec), static_cast<long>(extended.stx_ctime.tv_nsec)};
    return info;
}
#endif

// Whether the append-only and immutable flags a statx reports are taken
// from it (useReportedFileFlags).
std::atomic<bool> reportedFlagsUsed{true};

#if defined(__linux__) && defined(STATX_ATTR_APPEND)
// What a statx says of the append-only and immutable flags (chattr +a, +i):
// whether its file system reports both, and those of them that are set.
struct ReportedFlags {
    bool reported = false;
    unsigned long long set = 0;
};

ReportedFlags reportedFlagsOf(const struct statx& extended) {
    constexpr unsigned long long kBoth = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
    const unsigned long long mask = reportedFlagsUsed.load(std::memory_order_relaxed) ? extended.stx_attributes_mask : 0;
    return {(mask & kBoth) == kBoth, extended.stx_attributes & mask & kBoth};
}
#endif

// A directory as it is now: its stat (links followed) and, where the file
// system reports them, whether it is append-only or immutable (chattr +a,
// +i), which no stat field shows.
struct DirectoryState {
    struct stat info {};
    unsigned long long attributes = 0;
    bool flagsReported = false;  // `attributes` tells both flags
};

bool statDirectory(const std::string& path, DirectoryState& state) {
#if defined(__linux__) && defined(STATX_ATTR_APPEND)
    struct statx extended {};
    if (::statx(AT_FDCWD, path.empty() ? "." : path.c_str(), 0, STATX_BASIC_STATS, &extended) == 0) {
        state.info = statOf(extended);
        const ReportedFlags flags = reportedFlagsOf(extended);
        state.attributes = flags.set;
        state.flagsReported = flags.reported;
        return true;
    }
    if (errno != ENOSYS) return false;
#endif
    state.attributes = 0;
    state.flagsReported = false;
    return ::stat(path.empty() ? "." : path.c_str(), &state.info) == 0;
}

// Whether a directory is still the one it was: the same one (device,
// inode), with the same owner, group, mode and chattr attributes.
bool sameDirectory(const DirectoryState& now, const DirectoryState& then) {
    return now.info.st_dev == then.info.st_dev && now.info.st_ino == then.info.st_ino &&
           now.info.st_uid == then.info.st_uid && now.info.st_gid == then.info.st_gid &&
           now.info.st_mode == then.info.st_mode && now.attributes == then.attributes;
}

// What the walk of controllerOf found for the directories before a path's
// last component: the account of the deepest one that is not root's alone,
// and the directory the walk ended in, as it was then.
struct DirectoryWalk {
    Account found;
    std::string prefix;  // the walk's last directory, as controllerOf names it
    DirectoryState last;
    bool writersAsked = false;  // the last directory is root's and not sticky: `writers` is who else may write it
    DirectoryWriters writers;
};

}  // namespace

// What a bulletin's directory tells every bulletin in it, asked once and
// kept for as long as the directory is the same one (device, inode) with the
// same owner, group and mode, and is asked for the same account.
struct DirectoryFacts {
    DirectoryState info;  // the directory when the facts were taken
    uid_t accountUid = 0;
    gid_t accountGid = 0;
    bool ofProcess = true;
    bool appendOnly = false;     // chattr +a
    bool writable = false;       // the account may create and rename there
    bool volumeKnown = false;    // one statfs told the two below
    bool readOnly = false;       // mounted read-only
    bool keepsNoOwners = false;  // FAT, exFAT
};

struct DirectoryWalks {
    std::mutex lock;
    std::map<std::string, DirectoryWalk> byPath;
    std::map<std::string, DirectoryFacts> facts;
};

namespace {

// Whether a directory's access ACL may let others than root and everyone
// write it, by its mode: the mode's group bits are the ACL's mask where it
// has one, and no named user, named group nor the directory's group gets
// write beyond the mask; write for the others shows in the mode itself.
bool accessListCounts(mode_t mode) { return (mode & 0020) && !(mode & 0002); }

// Who besides root may create, rename and remove entries in the directory
// `path` of root's (`info`, not sticky): those its mode's group and other
// bits let, or, where it has an access ACL, those its ACL lets (writersOf).
// The ACL is read only where the mask may give write (accessListCounts). One
// the file system cannot keep (FAT, a tmpfs without them) leaves the mode;
// one that is there but cannot be read, libacl itself not to be had
// included, is taken to let several accounts write, the safe side.
DirectoryWriters writersOfRootsDirectory(const std::string& path, const struct stat& info) {
    if (info.st_mode & 0002) return {Writers::everyone, 0};
    if (!(info.st_mode & 0020)) return {};
    const DirectoryWriters byMode = info.st_gid != 0 ? DirectoryWriters{Writers::group, info.st_gid} : DirectoryWriters{};
#ifdef __linux__
    // Whether it has one at all, first: most directories have none, and a
    // lookup of the attribute's size alone tells that in one call.
    const char* name = path.empty() ? "." : path.c_str();
    if (::getxattr(name, "system.posix_acl_access", nullptr, 0) < 0) {
        return errno == ENODATA || errno == ENOTSUP || errno == ENOSYS ? byMode : DirectoryWriters{Writers::several, 0};
    }
    // Read with libacl, which the first such directory of the process opens.
    return writersByAccessList(name, info.st_gid, kAccessListLibrary, userInGroup).value_or(byMode);
#else
    (void)path;
    return byMode;
#endif
}

// The account whose rights a run as root uses in a directory of root's that
// `writers` may write (std::nullopt: root's alone).
std::optional<Account> accountOfWriters(const DirectoryWriters& writers, const std::string& prefix) {
    switch (writers.who) {
        case Writers::rootOnly: return std::nullopt;
        // A user the ACL names whom the host does not know gets nobody's
        // group, not the directory's: that is root's own, or one the ACL
        // did not let write.
        case Writers::user: return accountOfUser(writers.id, kNobody, prefix);
        case Writers::group: return accountOfEveryone(true, writers.id, prefix);
        case Writers::everyone: return accountOfEveryone(false, 0, prefix);
        // Two or more accounts may each plant what they like there, and no
        // one of them has rights that are only what every other could do:
        // nobody's, with no groups, are (what anyone at all could do), so a
        // file any of them planted is written only if all could write it.
        case Writers::several: return accountOfEveryone(false, 0, prefix);
    }
    return std::nullopt;
}

bool sameTime(const struct timespec& a, const struct timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether who may write the walk's last directory, now `now` (the same
// directory, owner, group and mode), is still who did when it was walked. A
// new ACL, or one that names others, need not change the mode (its group
// bits are only the mask), but it changes the directory's ctime: when that
// moved where the ACL counts, the ACL is read again. A bulletin put in place
// moves it too; the walk then keeps the directory as it is now, so that each
// change is asked about once.
bool sameWriters(DirectoryWalk& walk, const DirectoryState& now) {
    if (!walk.writersAsked || !accessListCounts(now.info.st_mode) ||
        sameTime(now.info.st_ctim, walk.last.info.st_ctim)) {
        return true;
    }
    if (writersOfRootsDirectory(walk.prefix, now.info) != walk.writers) return false;
    walk.last = now;
    return true;
}

// Whether the entries of the directory `parent` are each their owner's: a
// sticky directory that everyone (or a group) may write, such as /tmp.
bool entriesAreTheirOwners(const struct stat& parent) { return (parent.st_mode & S_ISVTX) && (parent.st_mode & 0022); }

// What the directory `path` (`info`) makes of `found`, the account of the
// directories above it: a directory owned by a user is that user's; one of
// root's, not sticky, is theirs whom its mode or ACL lets write it
// (`writers`, when asked for, receives who they are), and leaves `found` as
// it is when only root may.
void judgeDirectory(const std::string& path, const struct stat& info, Account& found,
                    DirectoryWriters* writers = nullptr) {
    if (info.st_uid != 0) {
        found = accountOfUser(info.st_uid, info.st_gid, path);
    } else if (!(info.st_mode & S_ISVTX)) {
        const DirectoryWriters who = writersOfRootsDirectory(path, info);
        if (std::optional<Account> account = accountOfWriters(who, path)) found = std::move(*account);
        if (writers != nullptr) *writers = who;
    }
}

// The account of the deepest directory, not root's alone, that resolving
// the absolute `path` passes through, link by link: each directory a link
// of the chain lies in and every directory on the way to where it leads,
// judged as controllerOf judges the directories of a path without links
// (`..` judges the directory it goes back to again, as a walk of the
// path's text does). Where a name on the way cannot be looked up (missing,
// perhaps only for a moment while another account swaps it), what was
// found before it stands: the directory that would hold the name has been
// judged.
Account controllerThroughLinks(const std::string& path) {
    std::vector<std::string> pending;  // the components still to resolve, the next one last
    const auto push = [&pending](const std::string& text) {
        std::vector<std::string> components;
        for (std::size_t at = 0; at <= text.size();) {
            const std::size_t slash = std::min(text.find('/', at), text.size());
            if (slash > at) components.push_back(text.substr(at, slash - at));
            at = slash + 1;
        }
        pending.insert(pending.end(), components.rbegin(), components.rend());
    };
    push(path);
    Account found;
    std::string current = "/";
    struct stat parent {};
    if (::stat("/", &parent) != 0) return found;
    int links = 0;
    while (!pending.empty()) {
        const std::string component = std::move(pending.back());
        pending.pop_back();
        if (component == ".") continue;
        if (component == "..") {
            const std::size_t slash = current.rfind('/');
            current = slash == 0 ? "/" : current.substr(0, slash);
            if (::stat(current.c_str(), &parent) != 0) return found;
            judgeDirectory(current, parent, found);
            continue;
        }
        const std::string next = current == "/" ? "/" + component : current + "/" + component;
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0) return found;
        // An entry in a sticky directory that everyone may write is its owner's.
        if (entriesAreTheirOwners(parent) && info.st_uid != 0) {
            found = accountOfUser(info.st_uid, info.st_gid, next);
        }
        if (S_ISLNK(info.st_mode)) {
            if (++links > 40) return found;  // ELOOP
            std::vector<char> target(4096);
            const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
            if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return found;
            const std::string to(target.data(), static_cast<std::size_t>(n));
            if (to.front() == '/') {
                current = "/";
                if (::stat("/", &parent) != 0) return found;
            }
            push(to);
            continue;
        }
        if (!S_ISDIR(info.st_mode)) return found;
        current = next;
        parent = info;
        judgeDirectory(current, info, found);
    }
    return found;
}

// What a walk of a path's text found, `walked`, with what its walk link by
// link found, `through`: an account either found stands; two different
// accounts (each could steer the other's path) leave the run nobody's
// rights, what each of them could do.
Account bothWalks(Account walked, const Account& through, const std::string& prefix) {
    if (through.ofProcess) return walked;
    if (walked.ofProcess) return through;
    if (walked.uid == through.uid && walked.gid == through.gid && walked.groups == through.groups) return walked;
    return accountOfEveryone(false, 0, walked.controls + " and " + through.controls + " (" + prefix + ")");
}

// Who controls the entry `path` names, as far as a run as root is concerned:
// the account of the deepest directory on the way (links followed) that is
// not root's alone. A directory owned by a user is that user's; one owned by
// root that a group or everyone may write (without the sticky bit), by its
// mode or by its access ACL, is theirs (writersOfRootsDirectory); in a
// sticky directory (/tmp) each entry is its owner's. Root's own paths,
// and every path of a run that is not root, need no other account.
// With `walks`, the walk of the directories is done once per directory for
// the life of the file system (the 21 bulletins share one): it is taken again
// whenever the directory the path names now is another one (device, inode),
// or has another owner, group or mode, or another access ACL.
// `directoryNow`, when given and the walk reached it, receives the walk's
// last directory as it is now (the directory of the path's last component)
// and `directoryKnown` is set: the caller need not ask again.
Account controllerOf(const std::string& path, DirectoryWalks* walks = nullptr,
                     DirectoryState* directoryNow = nullptr, bool* directoryKnown = nullptr) {
    if (processIdentity().uid != 0 || path.empty()) return {};
    std::string absolute = path;
    if (absolute.front() != '/') {
        std::vector<char> buffer(4096);
        if (::getcwd(buffer.data(), buffer.size()) == nullptr) return {};
        absolute = std::string(buffer.data()) + "/" + path;
    }
    Account found;
    std::string prefix;
    std::size_t at = 0;
    struct stat parent {};
    bool haveParent = false;
    const std::size_t lastStart = absolute.rfind('/') + 1;
    // The walk's key: its directories, one slash between each (HK's own
    // "C:\HK\" makes "users100//HK.DAT").
    std::string directories;
    for (std::size_t i = 0; i < lastStart; ++i) {
        if (absolute[i] != '/' || directories.empty() || directories.back() != '/') directories.push_back(absolute[i]);
    }
    if (walks != nullptr) {
        const std::lock_guard<std::mutex> held(walks->lock);
        const auto known = walks->byPath.find(directories);
        DirectoryState now;
        if (known != walks->byPath.end() && statDirectory(known->second.prefix, now)) {
            if (sameDirectory(now, known->second.last) && sameWriters(known->second, now)) {
                found = known->second.found;
                prefix = known->second.prefix;
                parent = now.info;
                haveParent = true;
                at = lastStart;
                if (directoryNow != nullptr) *directoryNow = now;
                if (directoryKnown != nullptr) *directoryKnown = true;
            }
        }
    }
    while (at < absolute.size()) {
        const std::size_t slash = absolute.find('/', at);
        const std::size_t end = slash == std::string::npos ? absolute.size() : slash;
        const std::string component = absolute.substr(at, end - at);
        at = end + 1;
        if (component.empty() && !prefix.empty()) continue;
        prefix += (prefix.empty() || prefix.back() == '/' ? "" : "/") + (component.empty() ? "/" : component);
        const bool last = slash == std::string::npos;
        // An entry in a sticky directory that everyone may write is its owner's.
        if (haveParent && entriesAreTheirOwners(parent)) {
            struct stat entry {};
            if (::lstat(prefix.c_str(), &entry) == 0 && entry.st_uid != 0) {
                found = accountOfUser(entry.st_uid, entry.st_gid, prefix);
            }
        }
        if (last) break;
        DirectoryState state;
        if (!statDirectory(prefix, state) || !S_ISDIR(state.info.st_mode)) {
            // Not there (yet, or for the moment): where a link on the way
            // leads, the directories up to the missing name still count.
            found = bothWalks(found, controllerThroughLinks(prefix), prefix);
            break;
        }
        const struct stat& info = state.info;
        const bool askWriters = info.st_uid == 0 && !(info.st_mode & S_ISVTX);
        DirectoryWriters writers;
        judgeDirectory(prefix, info, found, &writers);
        parent = info;
        haveParent = true;
        // The directory of the last component (only slashes between them).
        const bool lastDirectory = absolute.find_first_not_of('/', at) >= lastStart;
        // Reached through a link, it is also the account's that controls a
        // directory on the way to where the link leads (the one that holds
        // a link of the chain, or one on the way to that): that account
        // could put another directory, or a link, there in its place.
        if (lastDirectory) {
            char* resolved = ::realpath(prefix.c_str(), nullptr);
            const bool throughLinks = resolved == nullptr || prefix != resolved;
            std::free(resolved);
            if (throughLinks) found = bothWalks(found, controllerThroughLinks(prefix), prefix);
        }
        if (lastDirectory && directoryNow != nullptr) *directoryNow = state;
        if (lastDirectory && directoryKnown != nullptr) *directoryKnown = true;
        if (lastDirectory && walks != nullptr) {
            const std::lock_guard<std::mutex> held(walks->lock);
            walks->byPath[directories] = DirectoryWalk{found, prefix, state, askWriters, writers};
        }
    }
    return found;
}

// The first of the two that is another account than the process's.
Account eitherController(Account first, Account second) { return first.ofProcess ? second : first; }

// How many ActingAs of this thread have switched its file-system identity
// (Linux keeps the identity per thread): none, and the thread has its own.
thread_local int actingDepth = 0;

// Does the file operations of its lifetime with the account's file-system
// identity (Linux's fsuid, fsgid and groups; the process is single-threaded),
// and puts the process's own back when it ends. `failed` says the switch was
// refused: the operation must then not be done.
class ActingAs {
public:
    explicit ActingAs(const Account& account) {
#ifdef __linux__
        if (account.ofProcess) return;
        switched_ = true;
        ++actingDepth;
        const bool ok = ::setgroups(account.groups.size(), account.groups.data()) == 0 &&
                        (::setfsgid(account.gid), static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1))) == account.gid) &&
                        (::setfsuid(account.uid), static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) == account.uid);
        failed_ = !ok;
#else
        (void)account;
#endif
    }
    ~ActingAs() {
#ifdef __linux__
        if (!switched_) return;
        --actingDepth;
        const ProcessIdentity& self = processIdentity();
        ::setfsuid(self.uid);
        ::setfsgid(self.gid);
        if (::setgroups(self.groups.size(), self.groups.data()) != 0) std::abort();
        if (static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1))) != self.uid) std::abort();
#endif
    }
    ActingAs(const ActingAs&) = delete;
    ActingAs& operator=(const ActingAs&) = delete;
    bool failed() const { return failed_; }

private:
    bool switched_ = false;
    bool failed_ = false;
};

// The process's own identity again, inside an ActingAs: for operations on a
// file descriptor of a file the run made itself (giving it its owner).
class ActingAsProcess {
public:
    ActingAsProcess() {
#ifdef __linux__
        if (actingDepth == 0) return;
        const ProcessIdentity& self = processIdentity();
        saved_.uid = static_cast<uid_t>(::setfsuid(static_cast<uid_t>(-1)));
        saved_.gid = static_cast<gid_t>(::setfsgid(static_cast<gid_t>(-1)));
        switched_ = saved_.uid != self.uid;
        if (!switched_) return;
        const int count = ::getgroups(0, nullptr);
        saved_.groups.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        if (count > 0 && ::getgroups(count, saved_.groups.data()) < 0) saved_.groups.clear();
        ::setfsuid(self.uid);
        ::setfsgid(self.gid);
        if (::setgroups(self.groups.size(), self.groups.data()) != 0) std::abort();
#endif
    }
    ~ActingAsProcess() {
#ifdef __linux__
        if (!switched_) return;
        if (::setgroups(saved_.groups.size(), saved_.groups.data()) != 0) std::abort();
        ::setfsgid(saved_.gid);
        ::setfsuid(saved_.uid);
#endif
    }
    ActingAsProcess(const ActingAsProcess&) = delete;
    ActingAsProcess& operator=(const ActingAsProcess&) = delete;

private:
    ProcessIdentity saved_{};
    bool switched_ = false;
};

// Why an operation done for another account failed, for standard error.
std::string actingDetail(const Account& account, int error) {
    if (account.ofProcess || (error != EACCES && error != EPERM)) return {};
    return "opened with the rights of uid " + std::to_string(account.uid) + ", who controls " + account.controls +
           "; the run as root does no more there than that account could";
}

// The chattr flags of an open file (0 where the file system has none).
unsigned fileFlags(int fd) {
#ifdef __linux__
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) return 0;
    return static_cast<unsigned>(flags);
#else
    (void)fd;
    return 0;
#endif
}

// The chattr flags of the entry at `path` itself, never through a link. A
// regular file (`writableFile`) that may be written but not read is opened
// to write, which changes nothing of it (no truncation, no data).
unsigned flagsAt(const std::string& path, bool directory, bool writableFile = false) {
    const char* at = path.empty() ? "." : path.c_str();
    const int common = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    int fd = ::open(at, O_RDONLY | common | (directory ? O_DIRECTORY : 0));
    if (fd < 0 && errno == EACCES && writableFile && !directory) fd = ::open(at, O_WRONLY | common);
    if (fd < 0) return 0;
    const unsigned flags = fileFlags(fd);
    ::close(fd);
    return flags;
}

#ifdef __linux__
// The flags a file keeps when it is rewritten in place, which a new file
// must be given to keep them: no dump, no access time, synchronous, no
// copy on write.
constexpr unsigned kKeptFlags = FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_NOCOW_FL;
#endif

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
        // The path whole before a handler may see the slot in use.
        std::atomic_signal_fence(std::memory_order_seq_cst);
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
// is never created without being remembered, nor renamed while remembered:
// a handler never removes a name that is not this run's temporary.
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

// The atomic form: a hidden temporary beside the bulletin, renamed over it
// with the rights of `account`.
class PosixReplacementFile : public ReplacementFile {
public:
    PosixReplacementFile(int fd, std::string tempPath, int slot, std::string finalPath, std::string directory,
                         Account account)
        : fd_(fd), tempPath_(std::move(tempPath)), finalPath_(std::move(finalPath)),
          directory_(std::move(directory)), account_(std::move(account)), slot_(slot) {}

    ~PosixReplacementFile() override {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) {
            const ActingAs acting(account_);
            ::unlink(tempPath_.c_str());
        }
        forgetTemporary(slot_);
    }

    Status<FileError> write(std::string_view bytes) override {
        if (fd_ < 0) return failure(EBADF);
        if (!writeAll(fd_, bytes)) return failure(errno);
        return {};
    }

    Status<FileError> finish() override {
        if (fd_ < 0) return failure(EBADF);
        const int synced = ::fsync(fd_) == 0 ? 0 : errno;
        const int closed = ::close(fd_) == 0 ? 0 : errno;
        fd_ = -1;
        if (synced != 0) return failure(synced);
        if (closed != 0) return failure(closed);
        finished_ = true;
        return {};
    }

    // The data is on the disk before its name: a crash after the rename
    // finds the new file whole, or the old one.
    Result<std::string, FileError> putInPlace() override {
        if (!finished_ || renamed_) return failure(EBADF);
        const ActingAs acting(account_);
        if (acting.failed()) return failure(EPERM);
        {
            const SignalsHeld held;
            if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) return failure(errno);
            renamed_ = true;
            forgetTemporary(slot_);
            slot_ = -1;
        }
        return directory_.empty() ? std::string(".") : directory_;
    }

    Status<FileError> flushDirectory() override {
        if (!renamed_) return failure(EBADF);
        if (const int error = syncDirectory(directory_); error != 0) return failure(error);
        return {};
    }

private:
    FileError failure(int systemError) const { return FileError{finalPath_, systemError, {}}; }

    int fd_;
    std::string tempPath_;
    std::string finalPath_;
    std::string directory_;
    Account account_;
    int slot_;
    bool finished_ = false;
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

    // Written where it is: nothing to rename, no directory entry changed.
    Status<FileError> finish() override {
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
        finished_ = true;
        return {};
    }

    Result<std::string, FileError> putInPlace() override {
        if (!finished_) return failure(EBADF);
        return std::string();
    }

    Status<FileError> flushDirectory() override {
        if (!finished_) return failure(EBADF);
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
    bool finished_ = false;
};

// Whether a file is immutable or append-only (chattr +i, +a), where a
// lookup's statx told: `reported` false when its file system does not say.
struct FrozenFlags {
    bool reported = false;
    bool immutable = false;
    bool appendOnly = false;
};

// Where a bulletin's name leads once its symbolic links are followed.
struct LinkWalk {
    std::string path;  // the first name on the way that is not a link
    bool exists = false;
    // `path` is a link of /proc to a pipe, socket or other object without a
    // name (/dev/stdout onto a pipe): only opening the link itself reaches it.
    bool magic = false;
    struct stat info {};  // its lstat (for a magic link, what it leads to), when it exists
    // Whether `path` is a mount point (a file bind-mounted over it), where
    // the lstat's statx told: 1 or 0; -1 when the host did not say.
    int mountRoot = -1;
    FrozenFlags frozen;       // what the lstat's statx told of `path`'s flags
    int error = 0;            // an lstat or readlink failure on the way, or ELOOP
    std::string foreignLink;  // a link owned by neither the runner nor root, where one was met
    uid_t foreignOwner = 0;
};

// Whether the link at `path`, reading `target`, is one of /proc's links to
// an object without a name ("pipe:[123]").
bool magicLink(const std::string& path, const std::string& target) {
#ifdef __linux__
    if (target.empty() || target.front() == '/') return false;
    const bool unnamed = target.rfind("pipe:[", 0) == 0 || target.rfind("socket:[", 0) == 0 ||
                         target.rfind("anon_inode:", 0) == 0;
    if (!unnamed) return false;
    struct statfs info {};
    constexpr unsigned long kProc = 0x9fa0;
    const std::string directory = splitDirectory(path).first;
    return ::statfs(directory.empty() ? "." : directory.c_str(), &info) == 0 &&
           static_cast<unsigned long>(info.f_type) == kProc;
#else
    (void)path;
    (void)target;
    return false;
#endif
}

}  // namespace

// What one lookup of an entry, never through a link, found: its lstat,
// whether it is a mount point and whether it is append-only or immutable,
// where the host tells (one statx for all).
struct LookedUpEntry {
    struct stat info {};
    int mountRoot = -1;  // 1 or 0; -1 when the host did not say
    FrozenFlags frozen;
};

namespace {

using Entry = LookedUpEntry;

// Looks up the entry at `path` itself; false and errno when it cannot.
bool lookUpEntry(const std::string& path, Entry& entry) {
#if defined(__linux__) && defined(STATX_ATTR_MOUNT_ROOT)
    struct statx extended {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &extended) == 0) {
        entry.info = statOf(extended);
        entry.mountRoot = (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) == 0 ? -1
                          : (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0    ? 1
                                                                                      : 0;
        const ReportedFlags flags = reportedFlagsOf(extended);
        entry.frozen = {flags.reported, (flags.set & STATX_ATTR_IMMUTABLE) != 0, (flags.set & STATX_ATTR_APPEND) != 0};
        return true;
    }
    if (errno != ENOSYS) return false;
#endif
    entry.mountRoot = -1;
    entry.frozen = {};
    return ::lstat(path.c_str(), &entry.info) == 0;
}

// The effective user of the process, asked of the host once: nothing in the
// process changes it.
uid_t effectiveUser() { return processIdentity().uid; }

// Follows the links of the last component as open would (at most 40), but
// stops at a link that neither the runner, nor root, nor `trusted` (the
// account a run as root acts for) owns: such a link may have been planted by
// another user to turn the run against a file of its choice. `firstHop`,
// when given, is what a lookup of `path` itself just found.
LinkWalk followLinks(std::string path, uid_t trusted, const Entry* firstHop = nullptr) {
    LinkWalk walk;
    const uid_t runner = effectiveUser();
    for (int hop = 0; hop <= 40; ++hop) {
        walk.path = path;
        Entry entry;
        if (hop == 0 && firstHop != nullptr) {
            entry = *firstHop;
        } else if (!lookUpEntry(path, entry)) {
            if (errno != ENOENT) walk.error = errno;
            return walk;
        }
        walk.info = entry.info;
        walk.mountRoot = entry.mountRoot;
        walk.frozen = entry.frozen;
        if (!S_ISLNK(walk.info.st_mode)) {
            walk.exists = true;
            return walk;
        }
        if (walk.info.st_uid != runner && walk.info.st_uid != 0 && walk.info.st_uid != trusted) {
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
        if (magicLink(path, next)) {
            if (::stat(path.c_str(), &walk.info) != 0) {
                walk.error = errno;
                return walk;
            }
            walk.exists = true;
            walk.magic = true;
            walk.mountRoot = -1;
            walk.frozen = {};
            return walk;
        }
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
    const ProcessIdentity& self = processIdentity();
    if (self.uid == 0) return true;
    if (info.st_uid != self.uid) return false;
    if (info.st_gid == self.gid) return true;
    return std::find(self.groups.begin(), self.groups.end(), info.st_gid) != self.groups.end();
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

// What one statfs tells of the file system of a directory: whether it is
// mounted read-only (as statvfs would say) and whether its type keeps no
// Unix owners (as knownToKeepNoOwners would say).
struct VolumeFacts {
    bool known = false;
    bool readOnly = false;
    bool keepsNoOwners = false;
};

bool volumeOf(const std::string& directory, VolumeFacts& facts) {
#ifdef __linux__
    struct statfs info {};
    if (::statfs(directory.empty() ? "." : directory.c_str(), &info) != 0) return false;
    constexpr long kFlagsValid = 0x0020;  // ST_VALID: f_flags holds the mount's flags
    if ((info.f_flags & kFlagsValid) == 0) return false;
    constexpr unsigned long kMsdos = 0x4d44;
    constexpr unsigned long kExfat = 0x2011BAB0;
    const auto type = static_cast<unsigned long>(info.f_type);
    facts.known = true;
    facts.readOnly = (info.f_flags & ST_RDONLY) != 0;
    facts.keepsNoOwners = type == kMsdos || type == kExfat;
    return true;
#else
    (void)directory;
    (void)facts;
    return false;
#endif
}

// An access ACL (setfacl) as the file at a path has it: none, one the file
// system cannot tell (no ACLs there), or its bytes.
struct AccessList {
    enum class State { none,
                       unknown,
                       present } state = State::none;
    std::vector<char> bytes;
};

constexpr const char* kAccessList = "system.posix_acl_access";

AccessList readAccessList(const std::string& path) {
    AccessList list;
    const ssize_t size = ::lgetxattr(path.c_str(), kAccessList, nullptr, 0);
    if (size < 0) {
        list.state = errno == ENODATA ? AccessList::State::none : AccessList::State::unknown;
        if (errno == ENOTSUP) list.state = AccessList::State::none;
        return list;
    }
    list.bytes.resize(static_cast<std::size_t>(size));
    const ssize_t got = size == 0 ? 0 : ::lgetxattr(path.c_str(), kAccessList, list.bytes.data(), list.bytes.size());
    if (got < 0) {
        list.state = AccessList::State::unknown;
        return list;
    }
    list.bytes.resize(static_cast<std::size_t>(got));
    list.state = got == 0 ? AccessList::State::none : AccessList::State::present;
    return list;
}

using UserAttributes = std::vector<std::pair<std::string, std::vector<char>>>;

// What a new file takes over from the extended attributes of the file at
// `path`: its access ACL, and its user's own attributes (user.*), which a
// file rewritten in place keeps (nothing when they cannot be listed). One
// listing tells both: an ACL is read only when the file has one listed.
struct CarriedAttributes {
    AccessList accessList;
    std::optional<UserAttributes> user;
};

CarriedAttributes readCarriedAttributes(const std::string& path) {
    CarriedAttributes carried;
    carried.user = UserAttributes{};
    UserAttributes& attributes = *carried.user;
    const ssize_t size = ::llistxattr(path.c_str(), nullptr, 0);
    if (size < 0) {
        // No extended attributes on this file system: no ACL either.
        if (errno == ENOTSUP) return carried;
        carried.accessList = readAccessList(path);
        carried.user.reset();
        return carried;
    }
    std::vector<char> names(static_cast<std::size_t>(size));
    const ssize_t got = size == 0 ? 0 : ::llistxattr(path.c_str(), names.data(), names.size());
    if (got < 0) {
        carried.accessList = readAccessList(path);
        carried.user.reset();
        return carried;
    }
    for (std::size_t at = 0; at < static_cast<std::size_t>(got);) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        if (name == kAccessList) carried.accessList = readAccessList(path);
        if (name.rfind("user.", 0) != 0) continue;
        const ssize_t length = ::lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
        std::vector<char> value(static_cast<std::size_t>(std::max<ssize_t>(length, 0)));
        if (length < 0 ||
            (length > 0 && ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size()) != length)) {
            carried.user.reset();
            return carried;
        }
        attributes.emplace_back(name, std::move(value));
    }
    return carried;
}

// An access ACL is part of who may read a bulletin: whether the old file had
// none and now neither has the new file (whose bits are `mode`), or its ACL
// is now the new file's as well.
bool carryAccessList(const AccessList& old, int fd, mode_t mode) {
    switch (old.state) {
        case AccessList::State::none: {
            // No ACL of its own: none on the new file either, though it may
            // have inherited one from the directory's default ACL. The new
            // file itself says whether it did (what it was born with, whatever
            // the directory says by now). Without one the permission bits set
            // before are the whole of who may read it.
            const ssize_t inherited = ::fgetxattr(fd, kAccessList, nullptr, 0);
            if (inherited == 0 || (inherited < 0 && (errno == ENODATA || errno == ENOTSUP))) return true;
            if (::fremovexattr(fd, kAccessList) != 0) return errno == ENODATA || errno == ENOTSUP;
            return ::fchmod(fd, mode) == 0;
        }
        case AccessList::State::unknown: return false;
        case AccessList::State::present: break;
    }
    return ::fsetxattr(fd, kAccessList, old.bytes.data(), old.bytes.size(), 0) == 0;
}

// The answers of a file system that cannot store what it was asked to.
bool unsupportedOwnership(int error) {
    return error == EPERM || error == ENOSYS || error == EOPNOTSUPP || error == ENOTSUP;
}

}  // namespace

void useReportedFileFlags(bool use) { reportedFlagsUsed.store(use, std::memory_order_relaxed); }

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

namespace {

// Opens the regular file at `path` for reading, non-blocking, following no
// symbolic link anywhere on the way, and only when it has a single link;
// -1 otherwise. Such a file is its maker's own: whoever put it there owns
// it, and can read it.
int openFileWithoutLinks(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty()) return -1;
    if (absolute.front() != '/') {
        std::vector<char> buffer(4096);
        if (::getcwd(buffer.data(), buffer.size()) == nullptr) return -1;
        absolute = std::string(buffer.data()) + "/" + path;
    }
    int directory = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::size_t at = 1;
    while (directory >= 0) {
        const std::size_t slash = absolute.find('/', at);
        const std::string component = absolute.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (slash == std::string::npos) break;
        at = slash + 1;
        if (component.empty() || component == ".") continue;
        const int next = component == ".." ? -1 : ::openat(directory, component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(directory);
        directory = next;
    }
    if (directory < 0) return -1;
    const std::string name = absolute.substr(at);
    const int fd = name.empty() || name == ".." ? -1
                                                : ::openat(directory, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    ::close(directory);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1) return fd;
    ::close(fd);
    return -1;
}

// Opens `path` for reading, non-blocking, with the rights of whoever controls
// it (controllerOf): a run as root reads nothing through another account's
// link or directory that the account could not read itself. -1 and errno on
// failure.
// With `walks`, the walk of the directories is kept for the run as the
// bulletins' is (controllerOf).
int openToRead(const std::string& path, DirectoryWalks* walks = nullptr) {
    const Account account = controllerOf(path, walks);
    int fd = -1;
    int error = 0;
    {
        const ActingAs acting(account);
        if (acting.failed()) {
            errno = EPERM;
            return -1;
        }
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        error = fd < 0 ? errno : 0;
    }
    if (fd >= 0 || account.ofProcess || error != EACCES) {
        errno = error;
        return fd;
    }
    // A file with a single link, reached through no symbolic link at all (a
    // SysOp's root-only HK.DAT in the BBS account's directory, the BBS's own
    // 0600 USER.DAT in a directory its group may write): no link on the way
    // can have led the run to it, and no other file's content is in it.
    fd = openFileWithoutLinks(path);
    errno = fd >= 0 ? 0 : EACCES;
    return fd;
}

std::string readDetail(const std::string& path, int error) {
    if (error != EACCES && error != EPERM) return {};
    return actingDetail(controllerOf(path), error);
}

// A file opened for reading and what fstat says of it.
struct OpenedForReading {
    int fd;
    struct stat info;
};

// Opens `path` for reading (openToRead: with the rights of whoever controls
// it), non-blocking, so that a FIFO where a file should be fails the
// caller's type check at once instead of waiting in open for a writer
// (regular files read as ever).
Result<OpenedForReading, FileError> openNonBlocking(const std::string& path, DirectoryWalks* walks = nullptr) {
    OpenedForReading opened{openToRead(path, walks), {}};
    if (opened.fd < 0) return FileError{path, errno, readDetail(path, errno)};
    if (::fstat(opened.fd, &opened.info) != 0) {
        const int error = errno;
        ::close(opened.fd);
        return FileError{path, error, {}};
    }
    return opened;
}

}  // namespace

PosixFileSystem::PosixFileSystem(const Environment& environment)
    : environment_(environment), walks_(std::make_shared<DirectoryWalks>()) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    createMode_ = static_cast<mode_t>(0666 & ~mask);
}

Result<std::unique_ptr<InputFile>, FileError> PosixFileSystem::openForReading(const std::string& dosPath) {
    return openHostFileForReading(hostPathFor(dosPath, environment_));
}

Result<std::unique_ptr<InputFile>, FileError> PosixFileSystem::openHostFileForReading(const std::string& hostPath) {
    // A name that exists as written resolves to itself: it is opened as
    // written, and its case is resolved only when nothing is there.
    std::string path = hostPath;
    auto opened = openNonBlocking(path, walks_.get());
    if (!opened && opened.error().systemError == ENOENT) {
        if (std::string resolved = resolveCaseOnHost(hostPath); resolved != hostPath) {
            path = std::move(resolved);
            opened = openNonBlocking(path, walks_.get());
        }
    }
    if (!opened) return opened.error();
    const auto [fd, info] = opened.value();
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return FileError{path, S_ISDIR(info.st_mode) ? EISDIR : EINVAL, "not a regular file"};
    }
    {
        const std::lock_guard<std::mutex> held(readFilesLock_);
        const auto known = std::find_if(readFiles_.begin(), readFiles_.end(),
                                        [&](const ReadFile& file) { return file.path == path; });
        const ReadFile opened{path, info.st_dev, info.st_ino};
        if (known == readFiles_.end()) {
            readFiles_.push_back(opened);
        } else {
            *known = opened;
        }
    }
    return std::unique_ptr<InputFile>(std::make_unique<PosixInputFile>(fd, path));
}

Result<std::unique_ptr<ReplacementFile>, FileError> PosixFileSystem::createReplacement(
    const std::string& dosPath) {
    // The directory and, when an entry of that name exists in any case, the
    // entry itself are resolved case-insensitively, so an existing bulletin
    // is replaced in place rather than written beside it. A name that exists
    // as written resolves to itself, and its lookup serves the walk.
    const std::string written = hostPathFor(dosPath, environment_);
    Entry entry;
    if (!written.empty() && lookUpEntry(written, entry)) return replaceWithLookup(written, &entry);
    return replaceWithLookup(resolveCaseOnHost(written), nullptr);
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
    Account account;  // whose rights the bulletin is written with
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

// Whether the existing file whose walk is `walk` is a mount point of its
// own: a file bind-mounted over it, which no rename can replace. The walk's
// statx tells where the host can; otherwise its device is compared with its
// directory's (`directory`, when known).
bool mountPointAt(const LinkWalk& walk, const std::string& directory, const struct stat* directoryInfo) {
    if (walk.mountRoot >= 0) return walk.mountRoot == 1;
    struct stat parent {};
    if (directoryInfo != nullptr) return directoryInfo->st_dev != walk.info.st_dev;
    return ::stat(directory.empty() ? "." : directory.c_str(), &parent) == 0 && parent.st_dev != walk.info.st_dev;
}

// Whether the directory's facts taken before still hold for it as it is now
// and for this account.
bool sameDirectoryFacts(const DirectoryFacts& facts, const DirectoryState& now, const Account& account) {
    return sameDirectory(now, facts.info) && facts.ofProcess == account.ofProcess &&
           (account.ofProcess || (facts.accountUid == account.uid && facts.accountGid == account.gid));
}

// What a directory tells every bulletin in it that the run may keep: its
// chattr append-only flag (from `now`, its statx, where that reports it), its
// file system's, whether the account may write there.
void askDirectory(const std::string& directory, DirectoryFacts& facts, const DirectoryState* now) {
#if defined(__linux__) && defined(STATX_ATTR_APPEND)
    if (now != nullptr && now->flagsReported) {
        facts.appendOnly = (now->attributes & STATX_ATTR_APPEND) != 0;
    } else {
        facts.appendOnly = (flagsAt(directory, true) & FS_APPEND_FL) != 0;
    }
#elif defined(__linux__)
    (void)now;
    facts.appendOnly = (flagsAt(directory, true) & FS_APPEND_FL) != 0;
#else
    (void)now;
#endif
    VolumeFacts volume;
    if (volumeOf(directory, volume)) {
        facts.volumeKnown = true;
        facts.readOnly = volume.readOnly;
        facts.keepsNoOwners = volume.keepsNoOwners;
    }
    facts.writable = accessible(directory, W_OK | X_OK);
}

// What the bulletins' directory `directory` (whose stat is `now`) tells every
// bulletin in it, asked with the rights of `account`: kept in `walks` for the
// next bulletin of the same directory, asked again when it changed.
DirectoryFacts directoryFactsOf(const std::string& directory, const DirectoryState& now, const Account& account,
                                DirectoryWalks& walks) {
    {
        const std::lock_guard<std::mutex> held(walks.lock);
        const auto known = walks.facts.find(directory);
        if (known != walks.facts.end() && sameDirectoryFacts(known->second, now, account)) return known->second;
    }
    DirectoryFacts facts;
    facts.info = now;
    facts.ofProcess = account.ofProcess;
    facts.accountUid = account.uid;
    facts.accountGid = account.gid;
    askDirectory(directory, facts, &now);
    const std::lock_guard<std::mutex> held(walks.lock);
    walks.facts[directory] = facts;
    return facts;
}

// A name for the temporary beside the bulletin: `.NAME.` and six letters or
// digits, different on each call.
std::string temporaryName(const std::string& directory, const std::string& name) {
    static unsigned long long sequence = 0;
    constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    static const auto process = static_cast<unsigned long long>(::getpid());  // asked once a run
    unsigned long long value = static_cast<unsigned long long>(now.tv_nsec) ^ (process << 20) ^
                               (++sequence * 0x9E3779B97F4A7C15ull);
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        suffix.push_back(kLetters[value % kLetters.size()]);
        value /= kLetters.size();
    }
    return directory + "." + name + "." + suffix;
}

// What the host says of the bulletin that `walk` found: what is there, who
// may write it and its directory, what the file system keeps. When an atomic
// replacement is still possible the temporary is made, and what it shows
// completes the facts. Runs with the rights of `gathered.account`; an error
// is one no plan can go past. What does not change between the bulletins of
// one directory is asked once (directoryFactsOf); `directoryInfo`, when
// given, is the directory's stat as it is now.
Result<GatheredBulletin, FileError> gatherBulletin(GatheredBulletin gathered, DirectoryWalks& walks,
                                                   const DirectoryState* directoryInfo) {
    const LinkWalk& walk = gathered.walk;
    if (walk.error != 0) return FileError{walk.path, walk.error, actingDetail(gathered.account, walk.error)};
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
        // Acting for another account, the file itself is only ever written
        // with that account's rights, where the kernel asks; its name may be
        // replaced whoever may write the file.
        facts.fileWritable = gathered.account.ofProcess
                                 ? accessible(walk.path, W_OK) && (effectiveUser() != 0 || (walk.info.st_mode & 0222) != 0)
                                 : (walk.info.st_mode & 0222) != 0;
        facts.ownerSettable = ownerSettable(walk.info);
    }
    // The directory as it is now: its stat keys what is known of it.
    DirectoryState directoryState;
    const bool haveDirectory =
        directoryInfo != nullptr ? (directoryState = *directoryInfo, true) : statDirectory(directory, directoryState);
    const struct stat& directoryNow = directoryState.info;
    DirectoryFacts known;
    if (haveDirectory) {
        known = directoryFactsOf(directory, directoryState, gathered.account, walks);
    } else {
        askDirectory(directory, known, nullptr);
    }
    // The file's chattr flags, asked of the file at most once: for whether
    // it is immutable or append-only where the walk's statx (of the file the
    // rest of the facts are of) does not tell, and for the flags carried over.
    std::optional<unsigned> flagsOfFile;
    const auto fileFlagsNow = [&] {
        if (!flagsOfFile) flagsOfFile = flagsAt(walk.path, false, true);
        return *flagsOfFile;
    };
    if (facts.kind == NodeKind::regular && !walk.magic) {
#ifdef __linux__
        if (walk.frozen.reported) {
            facts.immutable = walk.frozen.immutable;
            facts.appendOnlyFile = walk.frozen.appendOnly;
        } else {
            const unsigned flags = fileFlagsNow();
            facts.immutable = (flags & FS_IMMUTABLE_FL) != 0;
            facts.appendOnlyFile = (flags & FS_APPEND_FL) != 0;
        }
#endif
        facts.mountPoint = mountPointAt(walk, directory, haveDirectory ? &directoryNow : nullptr);
        facts.foreignHardLink =
            !gathered.account.ofProcess && facts.linkCount > 1 && walk.info.st_uid != gathered.account.uid;
    }
    if (!walk.magic) {
        facts.appendOnlyDirectory = known.appendOnly;
        if (!(walk.exists && facts.mountPoint) && known.volumeKnown) {
            facts.readOnlyFileSystem = known.readOnly;
        } else {
            const std::string onVolume = walk.exists && facts.mountPoint ? walk.path : directory;
            struct statvfs volume {};
            facts.readOnlyFileSystem = ::statvfs(onVolume.empty() ? "." : onVolume.c_str(), &volume) == 0 &&
                                       (volume.f_flag & ST_RDONLY) != 0;
        }
    }
    facts.directoryWritable = known.writable;
    facts.keepsUnixOwners = known.volumeKnown ? !known.keepsNoOwners : !knownToKeepNoOwners(directory);
    if (!temporaryWanted(facts)) return gathered;

    // What the new file takes over from the old one, read with the rights
    // of the account: nothing from a file another owner hard-linked in.
    const bool carry = walk.exists && !facts.foreignHardLink;
    const CarriedAttributes carried = carry ? readCarriedAttributes(walk.path) : CarriedAttributes{{}, UserAttributes{}};
    const AccessList& oldList = carried.accessList;
    const std::optional<UserAttributes>& userAttributes = carried.user;
#ifdef __linux__
    const unsigned keptFlags = carry ? (facts.kind == NodeKind::regular && !walk.magic ? fileFlagsNow()
                                                                                       : flagsAt(walk.path, false)) &
                                           kKeptFlags
                                     : 0;
#else
    (void)fileFlagsNow;
    const unsigned keptFlags = 0;
#endif

    // The temporary. For a new bulletin it is created as a plain create
    // creates a file (0666, less the umask, or as the directory's default
    // ACL says); to replace a file it is created for the runner alone until
    // it is given that file's mode, so that no one else can open it on the
    // way (the group a new file gets is the file system's to say: a grpid
    // mount gives the directory's). Setting its mode tells whether the file
    // system keeps Unix permissions; replacing keeps the file's permission
    // bits, without setuid, setgid and sticky.
    const mode_t wanted = walk.info.st_mode & 0777;
    const mode_t createWith = carry ? 0600 : 0666;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        const std::string candidate = temporaryName(directory, name);
        // Remembered as it is made, under held signals: a name that was
        // there already (another run's temporary) is never removed by a
        // handler of this run.
        const SignalsHeld held;
        const int slot = rememberTemporary(candidate);
        gathered.temporaryFd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                                      createWith);
        error = gathered.temporaryFd >= 0 ? 0 : errno;
        if (gathered.temporaryFd >= 0) {
            gathered.temporaryPath = candidate;
            gathered.temporarySlot = slot;
        } else {
            forgetTemporary(slot);
        }
    }
    if (gathered.temporaryFd < 0) {
        const bool forItsNameOrRoom = error == ENAMETOOLONG || error == EINVAL || error == EEXIST ||
                                      error == ENOSPC || error == EDQUOT;
        if (forItsNameOrRoom) {
            facts.temporaryRefused = true;
        } else {
            facts.temporaryError = error;
        }
        return gathered;
    }
    const int fd = gathered.temporaryFd;
    // What a temporary that replaces a file was born with, as the file
    // system says (a new bulletin keeps whatever it was born with: nothing
    // below asks).
    struct stat created {};
    if (carry && ::fstat(fd, &created) != 0) {
        const int failed = errno;
        gathered.discardTemporary();
        return FileError{walk.path, failed, {}};
    }
    const mode_t mode = wanted;

    // Operations on the run's own new file: with the process's own rights,
    // so that root can give it the old file's owner. A new bulletin keeps
    // the mode it was created with; a file born with the old one's owner
    // and group needs only its mode set. Setting the mode is also what
    // tells a file system that keeps no Unix owners (it refuses it), whose
    // fixed owner the runner may not be.
    const ActingAsProcess asProcess;
    const bool same = created.st_uid == walk.info.st_uid && created.st_gid == walk.info.st_gid;
    const bool modeWanted = (created.st_mode & 07777) != mode || !same || !facts.ownerSettable;
    if (carry && facts.keepsUnixOwners && modeWanted && ::fchmod(fd, mode) != 0) {
        const int failed = errno;
        if (!unsupportedOwnership(failed)) {
            gathered.discardTemporary();
            return FileError{walk.path, failed, {}};
        }
        // FAT and its kind show every file with one fixed mode: nothing to
        // carry over. Anywhere else the old mode would be lost.
        struct stat made {};
        const bool fixedMode = ::fstat(fd, &made) == 0 && (made.st_mode & 07777) == (walk.info.st_mode & 07777);
        if (fixedMode) {
            facts.keepsUnixOwners = false;
        } else {
            facts.modeSettable = false;
        }
    }
    if (carry && facts.keepsUnixOwners && facts.ownerSettable && facts.modeSettable) {
        // Refused where ownerSettable could not tell (root without the right
        // on a network file system, say).
        if (!same && (::fchown(fd, walk.info.st_uid, walk.info.st_gid) != 0 || ::fchmod(fd, mode) != 0)) {
            facts.ownerSettable = false;
        } else if (!carryAccessList(oldList, fd, mode)) {
            facts.modeSettable = false;
        }
    }
    // The user's extended attributes, as a file rewritten in place keeps
    // them; where they cannot be carried over, the file is written in place.
    if (!userAttributes) facts.modeSettable = false;
    for (const auto& [attribute, value] : userAttributes ? *userAttributes : UserAttributes{}) {
        if (!facts.modeSettable) break;
        if (::fsetxattr(fd, attribute.c_str(), value.data(), value.size(), 0) != 0) facts.modeSettable = false;
    }
#ifdef __linux__
    // The chattr flags a file rewritten in place would keep; where they
    // cannot be given, the file is written in place and keeps them.
    if (keptFlags != 0 && facts.modeSettable) {
        const int flags = static_cast<int>(fileFlags(fd) | keptFlags);
        if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) facts.modeSettable = false;
    }
#else
    (void)keptFlags;
#endif
    return gathered;
}

// Why a plan refuses the bulletin, in the words of its error.
FileError refusal(const GatheredBulletin& gathered, const Plan& plan) {
    const LinkWalk& walk = gathered.walk;
    const BulletinFacts& facts = gathered.facts;
    if (!facts.foreignLink) {
        if (plan.systemError == EROFS) {
            return FileError{walk.path, plan.systemError, "a read-only file system: nothing was written"};
        }
        if (facts.kind == NodeKind::regular && facts.immutable) {
            return FileError{walk.path, plan.systemError,
                             "an immutable file (chattr +i): left as it is; chattr -i to let runs replace it"};
        }
        if (facts.kind == NodeKind::regular && facts.appendOnlyFile) {
            return FileError{walk.path, plan.systemError,
                             "an append-only file (chattr +a): left as it is; chattr -a to let runs replace it"};
        }
        if (facts.kind == NodeKind::regular && !facts.fileWritable && (walk.info.st_mode & 0222) == 0) {
            return FileError{walk.path, plan.systemError,
                             "no write bit: left as it is; chmod u+w to let runs replace it"};
        }
        return FileError{walk.path, plan.systemError, actingDetail(gathered.account, plan.systemError)};
    }
    const uid_t runner = effectiveUser();
    std::string detail = walk.foreignLink + " is a symbolic link owned by uid " + std::to_string(walk.foreignOwner) +
                         ", not followed for a run as " +
                         (runner == 0 ? std::string("root") : "uid " + std::to_string(runner));
    return FileError{walk.foreignLink, plan.systemError, std::move(detail)};
}

// The bulletin opened to be written in place or through its node: never
// created over, never truncated at open, never a wait for a FIFO's reader
// (ENXIO instead), and never through a link that appeared since the walk
// (except /proc's own link to a pipe or socket, which only it reaches).
Result<std::unique_ptr<ReplacementFile>, FileError> openDirect(const GatheredBulletin& gathered, mode_t createMode) {
    const LinkWalk& walk = gathered.walk;
    int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (!walk.magic) flags |= O_NOFOLLOW;
    if (!walk.exists) flags |= O_CREAT;
    if (!walk.exists && (gathered.facts.temporaryRefused || gathered.facts.appendOnlyDirectory)) flags |= O_EXCL;
    const int fd = ::open(walk.path.c_str(), flags, createMode);
    if (fd < 0) {
        const int error = errno;
        if (error == ENXIO && walk.exists && S_ISFIFO(walk.info.st_mode)) {
            return FileError{walk.path, error, "a FIFO with no reader: nothing was written"};
        }
        if (error == EROFS) return FileError{walk.path, error, "a read-only file system: nothing was written"};
        std::string detail = actingDetail(gathered.account, error);
        if (gathered.facts.appendOnlyDirectory && detail.empty()) {
            detail = "in an append-only directory (chattr +a): written in place, as no temporary could be put there";
        }
        return FileError{walk.path, error, std::move(detail)};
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

// The file of `readFiles` that the bulletin `walk` leads to would write:
// the file now at that path, or one of the same name in any case in the same
// directory (as the BBS, which names its files in any case, would take it).
// The files are known by the identity they had when the run last opened
// them; `directoryInfo`, when given, is the bulletin's directory as it is now.
std::optional<std::string> readFileAt(const LinkWalk& walk, const std::vector<ReadFile>& readFiles,
                                      const struct stat* directoryInfo) {
    // The walk ends at a name that is no link: its lstat is the file's stat.
    const bool exists = walk.exists && !walk.magic;
    const struct stat& target = walk.info;
    const auto [directory, name] = splitDirectory(walk.path);
    struct stat directoryNow {};
    int haveDirectory = directoryInfo != nullptr ? 1 : -1;  // -1: not asked yet
    if (directoryInfo != nullptr) directoryNow = *directoryInfo;
    for (const ReadFile& file : readFiles) {
        const std::string& path = file.path;
        if (exists && target.st_dev == file.device && target.st_ino == file.inode) return path;
        const auto [readDirectory, readName] = splitDirectory(path);
        if (!codec::equalIgnoringCase(name, readName)) continue;
        if (codec::equalIgnoringCase(directory, readDirectory)) return path;
        if (haveDirectory < 0) {
            haveDirectory = ::stat(directory.empty() ? "." : directory.c_str(), &directoryNow) == 0 ? 1 : 0;
        }
        struct stat readDirectoryInfo {};
        const bool sameDirectory =
            haveDirectory == 1 &&
            ::stat(readDirectory.empty() ? "." : readDirectory.c_str(), &readDirectoryInfo) == 0 &&
            readDirectoryInfo.st_dev == directoryNow.st_dev && readDirectoryInfo.st_ino == directoryNow.st_ino;
        if (sameDirectory) return path;
    }
    return std::nullopt;
}

FileError identityRefused(const std::string& path, const Account& account) {
    return FileError{path, EPERM,
                     "the run as root could not take the rights of uid " + std::to_string(account.uid) +
                         ", who controls " + account.controls + ": nothing was done"};
}

}  // namespace

namespace {

// The replacement of the file at `hostPath` (createHostReplacement);
// `firstHop`, when given, is what a lookup of `hostPath` itself just found.
Result<std::unique_ptr<ReplacementFile>, FileError> replacementAt(const std::string& hostPath, const Entry* firstHop,
                                                                  DirectoryWalks& walks,
                                                                  const std::vector<ReadFile>& readFiles,
                                                                  mode_t createMode) {
    if (splitDirectory(hostPath).second.empty()) return FileError{hostPath, EISDIR, {}};
    GatheredBulletin start;
    // The links of the name are followed with the rights of whoever controls
    // its directory, then the file is written with those of whoever controls
    // either that directory or the one the links lead to.
    DirectoryState directoryInfo;
    bool directoryKnown = false;
    const Account first = controllerOf(hostPath, &walks, &directoryInfo, &directoryKnown);
    {
        const ActingAs acting(first);
        if (acting.failed()) return identityRefused(hostPath, first);
        // The lookup made with the process's rights serves only a walk
        // with the same rights.
        start.walk = followLinks(hostPath, first.ofProcess ? effectiveUser() : first.uid,
                                 first.ofProcess ? firstHop : nullptr);
    }
    const bool sameName = start.walk.path == hostPath;
    start.account = eitherController(
        first, start.walk.magic ? Account{} : sameName ? first
                                                       : controllerOf(start.walk.path, &walks));
    const ActingAs acting(start.account);
    if (acting.failed()) return identityRefused(hostPath, start.account);
    // The directory the walk of the name ended in is the bulletin's own.
    const DirectoryState* directoryNow = sameName && directoryKnown ? &directoryInfo : nullptr;
    if (const auto input = readFileAt(start.walk, readFiles, directoryNow != nullptr ? &directoryNow->info : nullptr)) {
        return FileError{start.walk.path, EPERM, "it is " + *input + ", which the run only reads: never written"};
    }
    auto gathered = gatherBulletin(std::move(start), walks, directoryNow);
    if (!gathered) return gathered.error();
    GatheredBulletin& bulletin = gathered.value();
    const Plan plan = decideReplacement(bulletin.facts);
    if (plan.method == Method::atomic) {
        return std::unique_ptr<ReplacementFile>(std::make_unique<PosixReplacementFile>(
            bulletin.temporaryFd, std::move(bulletin.temporaryPath), bulletin.temporarySlot, bulletin.walk.path,
            bulletin.directory, bulletin.account));
    }
    bulletin.discardTemporary();
    if (plan.method == Method::refuse) return refusal(bulletin, plan);
    return openDirect(bulletin, createMode);
}

}  // namespace

Result<std::unique_ptr<ReplacementFile>, FileError> PosixFileSystem::createHostReplacement(
    const std::string& hostPath) {
    return replaceWithLookup(hostPath, nullptr);
}

Result<std::unique_ptr<ReplacementFile>, FileError> PosixFileSystem::replaceWithLookup(
    const std::string& hostPath, const LookedUpEntry* firstHop) {
    std::vector<ReadFile> readFiles;
    {
        const std::lock_guard<std::mutex> held(readFilesLock_);
        readFiles = readFiles_;
    }
    return replacementAt(hostPath, firstHop, *walks_, readFiles, createMode_);
}

Result<std::string, FileError> PosixFileSystem::readHostFile(const std::string& hostPath, std::uint64_t limit) {
    auto opened = openHostStream(hostPath);
    if (!opened) return opened.error();
    return readWhole(*opened.value().stream, hostPath, limit);
}

std::optional<std::uint64_t> PosixFileSystem::hostFileSize(const std::string& hostPath) {
    struct stat info {};
    const ActingAs acting(controllerOf(hostPath));
    if (acting.failed() || ::stat(hostPath.c_str(), &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}

bool PosixFileSystem::sameHostFile(const std::string& hostPath, const std::string& otherHostPath) {
    struct stat one {};
    struct stat other {};
    const auto lookUp = [](const std::string& path, struct stat& info) {
        const ActingAs acting(controllerOf(path));
        return !acting.failed() && ::stat(path.c_str(), &info) == 0;
    };
    if (!lookUp(hostPath, one) || !lookUp(otherHostPath, other)) return false;
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

Status<FileError> PosixFileSystem::checkPrivatePlace(const std::string& hostPath) {
    if (processIdentity().uid != 0 || hostPath.empty()) return {};
    const auto refused = [&](const std::string& why) { return FileError{hostPath, EACCES, why}; };
    const auto controlled = [](const Account& account) {
        return account.uid == kNobody ? "other accounts may write " + account.controls
                                      : "uid " + std::to_string(account.uid) + " controls " + account.controls;
    };
    // The links of the last component: root's own, or refused.
    const LinkWalk walk = followLinks(hostPath, 0);
    if (!walk.foreignLink.empty()) {
        return refused(walk.foreignLink + " is a link of uid " + std::to_string(walk.foreignOwner));
    }
    // A path that cannot be looked up (ENOTDIR, ELOOP) fails the operation
    // that follows the same way: nothing is made or opened there.
    if (walk.error != 0) return {};
    // The directories as written (a directory link planted on the way).
    if (const Account account = controllerOf(hostPath); !account.ofProcess) return refused(controlled(account));
    // The directories as they are, links resolved, down to the deepest one
    // that exists yet (the rest would be made by root).
    auto [directory, name] = splitDirectory(walk.path);
    std::string existing = directory.empty() ? "." : directory;
    struct stat info {};
    while (::stat(existing.c_str(), &info) != 0) {
        if (errno != ENOENT) return {};
        if (existing == ".") return refused("the working directory cannot be looked up");
        while (existing.size() > 1 && existing.back() == '/') existing.pop_back();
        const std::string parent = splitDirectory(existing).first;
        if (parent.empty() || parent == existing) {
            existing = ".";
            continue;
        }
        existing = parent;
        name.clear();
    }
    char* resolved = ::realpath(existing.c_str(), nullptr);
    if (resolved == nullptr) return refused(existing + " cannot be resolved");
    const std::string real = resolved;
    std::free(resolved);
    const std::string within = real == "/" ? "/" : real + "/";
    if (const Account account = controllerOf(within + (name.empty() ? "." : name)); !account.ofProcess) {
        return refused(controlled(account));
    }
    if (::stat(real.c_str(), &info) != 0) return refused(real + " cannot be looked up");
    if ((info.st_mode & 0002) != 0 || ((info.st_mode & 0020) != 0 && info.st_gid != 0)) {
        return refused("other accounts may write " + real);
    }
    return {};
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

PosixDirectConsole::PosixDirectConsole(const Environment& environment) : environment_(environment) {}

PosixDirectConsole::~PosixDirectConsole() {
    finish();
    if (ownsFd_) ::close(fd_);
}

void PosixDirectConsole::open() {
    if (fd_ >= 0) return;
    fd_ = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    ownsFd_ = fd_ >= 0;
    if (!ownsFd_) fd_ = STDERR_FILENO;
    colour_ = codec::colourWanted(::isatty(fd_) == 1, environment_.lookup("NO_COLOR"), environment_.lookup("TERM"));
}

void PosixDirectConsole::setAttribute(std::uint8_t attribute) {
    open();
    if (!colour_) return;
    pending_ += codec::ansiForAttribute(attribute);
    coloured_ = true;
}

void PosixDirectConsole::write(std::string_view text) {
    open();
    pending_ += codec::cp437TextToUtf8(text);
}

void PosixDirectConsole::finish() {
    if (coloured_) pending_ += "\x1b[0m";
    coloured_ = false;
    if (!pending_.empty()) writeAll(fd_, pending_);
    pending_.clear();
}

Status<FileError> PosixByteOutput::write(std::string_view bytes) {
    if (!writeAll(fd_, bytes)) return FileError{name_, errno, {}};
    return {};
}

bool PosixByteOutput::isTerminal() const { return ::isatty(fd_) == 1; }

PosixTextOutput::~PosixTextOutput() { flush(); }

std::size_t PosixTextOutput::flushAt() {
    if (flushAt_ == 0) flushAt_ = ::isatty(STDOUT_FILENO) == 1 ? std::size_t{1} << 10 : std::size_t{1} << 16;
    return flushAt_;
}

void PosixTextOutput::write(std::string_view text) {
    const std::size_t flushAt = this->flushAt();
    // A piece that would make up most of a buffer, without a LF and with
    // nothing before it, goes out as it is instead of through the buffer.
    if (buffer_.empty() && text.size() >= flushAt / 2 && text.find('\n') == std::string_view::npos) {
        send(text);
        return;
    }
    codec::appendTextMode(buffer_, text);
    if (buffer_.size() >= flushAt) flush();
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

// Bulletins replaced on real file systems, by the real program, for root and
// for an ordinary user: every row of the replacement decision over the
// ordinary disk, a tmpfs and a FAT image, with device nodes, FIFOs, sockets,
// hard links, foreign links, odd modes, a directory the runner cannot write,
// a file-size limit, and each catchable terminating signal mid-pass.
//
// The BBS is the sample one, with all 21 bulletins in place holding old
// content; each case changes TOPPOST.ASC (the first bulletin a run writes),
// runs hkranker and checks the exit code, the message, the bytes, owner,
// group, mode, link count, node type and link target of what the bulletin
// leads to, the other 20 bulletins, and that no temporary is left anywhere.
// The new bulletins they are checked against come from a run of the same
// BBS over the in-memory file system.
//
// Root-only parts (mounting, mknod, chown, running as nobody) skip when the
// tests run as an ordinary user; the FAT cases skip, saying why, where
// neither the kernel's vfat nor FUSE can mount the image.
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <grp.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/result.h"
#include "ranking/category.h"
#include "fake/fake_platform.h"
#include "run/failures.h"
#include "run/run.h"

namespace hk {
namespace {

namespace fs = std::filesystem;

// A user that is neither root, nor the test, nor nobody: the owner of
// planted links and of the BBS's own files in the root cases.
constexpr uid_t kOtherUser = 4242;
constexpr gid_t kOtherGroup = 4242;
// Whose rights a run as root writes with where a group, everyone or more
// than one account may write.
constexpr uid_t kNobodyUid = 65534;
constexpr const char* kBulletin = "hk/bulletin/TOPPOST.ASC";
constexpr const char* kBulletinDos = "C:\\HK\\BULLETIN\\TOPPOST.ASC";
constexpr const char* kExtensions[] = {".ASC", ".ANS", ".AVT"};

bool runningAsRoot() { return ::geteuid() == 0; }

int runQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::vector<std::string> bulletinNames() {
    std::vector<std::string> names;
    for (const ranking::Category& category : ranking::kCategories) {
        for (const char* extension : kExtensions) names.push_back("TOP" + std::string(category.code) + extension);
    }
    return names;
}

std::string oldContent(const std::string& name) { return "old " + name + "\r\n"; }

void must(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Who runs the program: the test's own user, or nobody through setpriv.
enum class Runner {
    self,
    nobody,
};

struct Identity {
    uid_t uid;
    gid_t gid;
};

Identity identityOf(Runner runner) {
    if (runner == Runner::self) return {::geteuid(), ::getegid()};
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr) throw std::runtime_error("no user nobody");
    return {entry->pw_uid, entry->pw_gid};
}

struct Outcome {
    int exitCode = -1;  // -1 when the program died of a signal
    int signal = 0;
    std::string out;
    std::string err;  // standard error: the banner, and the line after a failure
    bool hung = false;
};

struct Launch {
    Runner runner = Runner::self;
    fs::path root;                        // HK_DRIVE_C
    std::optional<rlim_t> fileSizeLimit;  // RLIMIT_FSIZE, with SIGXFSZ at its default
    int ignoredSignal = 0;                // a signal the program starts with ignored (nohup's SIGHUP)
    const char* program = HK_RANKER_EXE;  // the program run, with `arguments`
    std::vector<std::string> arguments = {};
};

// Starts hkranker as a SysOp's cron would: no terminal, umask 022, standard
// output into `outFd`, standard error into `errFd` (discarded when -1), no
// core files.
pid_t start(const Launch& launch, int outFd, int errFd = -1) {
    const std::string drive = "HK_DRIVE_C=" + launch.root.string();
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    ::dup2(outFd, STDOUT_FILENO);
    const int devNull = ::open("/dev/null", O_RDWR);
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(errFd >= 0 ? errFd : devNull, STDERR_FILENO);
    ::setsid();
    ::umask(022);
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
    if (launch.ignoredSignal != 0) ::signal(launch.ignoredSignal, SIG_IGN);
    if (launch.fileSizeLimit) {
        const rlimit limit{*launch.fileSizeLimit, *launch.fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    const char* env[] = {"HK=C:\\HK", drive.c_str(), "PATH=/usr/bin:/bin", nullptr};
    std::vector<const char*> argv;
    if (launch.runner == Runner::nobody) {
        for (const char* word : {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"}) argv.push_back(word);
    }
    argv.push_back(launch.program);
    for (const std::string& argument : launch.arguments) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    const char* executable = launch.runner == Runner::nobody ? "/usr/bin/setpriv" : launch.program;
    ::execve(executable, const_cast<char**>(argv.data()), const_cast<char**>(env));
    _exit(127);
}

Outcome finish(pid_t pid, int readFd, std::chrono::seconds limit = std::chrono::seconds(20)) {
    Outcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            outcome.hung = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{readFd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;
        const ssize_t n = ::read(readFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        outcome.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(readFd);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
    return outcome;
}

Outcome runRanker(const Launch& launch) {
    int fds[2];
    must(::pipe(fds) == 0, "pipe");
    std::FILE* err = std::tmpfile();
    must(err != nullptr, "tmpfile");
    // The pipe is the runner's, as the runner's own shell would make it.
    if (launch.runner == Runner::nobody) {
        const Identity nobody = identityOf(Runner::nobody);
        must(::fchown(fds[1], nobody.uid, nobody.gid) == 0, "fchown pipe");
    }
    const pid_t pid = start(launch, fds[1], ::fileno(err));
    ::close(fds[1]);
    Outcome outcome = finish(pid, fds[0]);
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;) outcome.err.push_back(static_cast<char>(c));
    std::fclose(err);
    return outcome;
}

// The file systems a BBS may live on.
enum class Place {
    disk,
    tmpfs,
    fat,
};

const char* placeName(Place place) {
    switch (place) {
        case Place::disk: return "disk";
        case Place::tmpfs: return "tmpfs";
        case Place::fat: return "FAT";
    }
    return "?";
}

// A directory on the file system under test, for one whole test: a
// directory on the disk, a tmpfs mounted for it, or a FAT image mounted by
// the kernel (vfat) or through FUSE (fusefat). `skipReason` says why the file
// system cannot be had.
class Volume {
public:
    explicit Volume(Place place) : place_(place) {
        std::string pattern = (fs::temp_directory_path() / "hkranker-volume-XXXXXX").string();
        must(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
        base_ = pattern;
        fs::permissions(base_, fs::perms(0755));
        mount_ = base_ / "mnt";
        fs::create_directory(mount_);
        if (place == Place::tmpfs) mountTmpfs();
        if (place == Place::fat) mountFat();
    }

    ~Volume() {
        if (mounted_) {
            if (fuse_) runQuietly("fusermount -u '" + mount_.string() + "' || umount '" + mount_.string() + "'");
            else ::umount2(mount_.c_str(), MNT_DETACH);
        }
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }

    const std::string& skipReason() const { return skipReason_; }
    const fs::path& path() const { return mount_; }
    Place place() const { return place_; }
    // Whether the file system keeps Unix owners, modes and inode numbers.
    bool unix() const { return place_ != Place::fat; }

private:
    void mountTmpfs() {
        if (!runningAsRoot()) {
            skipReason_ = "mounting a tmpfs needs root; the tmpfs cases are skipped";
            return;
        }
        if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "mode=0755,size=32m") != 0) {
            skipReason_ = std::string("tmpfs cannot be mounted here: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }

    void mountFat() {
        const fs::path image = base_ / "fat.img";
        if (runQuietly("truncate -s 32M '" + image.string() + "' && mkfs.vfat '" + image.string() + "'") != 0) {
            skipReason_ = "mkfs.vfat (dosfstools) is not installed; the FAT cases are skipped";
            return;
        }
        // The kernel's vfat where it has one (files writable by all, as
        // FAT has no owners), else the FUSE driver.
        if (runningAsRoot() &&
            runQuietly("mount -o loop,umask=0000 '" + image.string() + "' '" + mount_.string() + "'") == 0) {
            mounted_ = true;
            return;
        }
        if (runQuietly("fusefat -o rw+,attr_timeout=0,entry_timeout=0" + std::string(runningAsRoot() ? ",allow_other" : "") + " '" +
                       image.string() + "' '" + mount_.string() + "'") == 0) {
            mounted_ = true;
            fuse_ = true;
            return;
        }
        skipReason_ = "neither the kernel's vfat (mount -o loop) nor fusefat (FUSE) can mount a FAT image "
                      "here; the FAT cases are skipped";
    }

    Place place_;
    fs::path base_;
    fs::path mount_;
    bool mounted_ = false;
    bool fuse_ = false;
    std::string skipReason_;
};

// One case's BBS on the volume: the sample BBS with old bulletins, a
// directory www/ beside it, all owned by the runner (where owners exist).
struct Scene {
    fs::path root;
    Identity runner;
    bool unix;
    std::vector<int> heldFds;  // a FIFO's other end, a socket: closed after the checks

    fs::path at(const std::string& relative) const { return root / relative; }

    void own(const fs::path& path) const {
        if (unix && runningAsRoot()) must(::lchown(path.c_str(), runner.uid, runner.gid) == 0, "lchown");
    }
    void chown(const std::string& relative, uid_t uid, gid_t gid) const {
        must(::lchown(at(relative).c_str(), uid, gid) == 0, "lchown " + relative);
    }
    // A no-op on FAT, which keeps no modes.
    void chmod(const std::string& relative, mode_t mode) const {
        if (!unix) return;
        must(::chmod(at(relative).c_str(), mode) == 0, "chmod " + relative);
    }
    void remove(const std::string& relative) const { fs::remove(at(relative)); }
    void link(const std::string& relative, const std::string& target) const {
        remove(relative);
        fs::create_symlink(target, at(relative));
        own(at(relative));
    }
    void node(const std::string& relative, mode_t type, int major, int minor) const {
        remove(relative);
        must(::mknod(at(relative).c_str(), type | 0666, makedev(major, minor)) == 0, "mknod " + relative);
        must(::chmod(at(relative).c_str(), 0666) == 0, "chmod");
        own(at(relative));
    }
    void fifo(const std::string& relative) const {
        remove(relative);
        must(::mkfifo(at(relative).c_str(), 0666) == 0, "mkfifo " + relative);
        must(::chmod(at(relative).c_str(), 0666) == 0, "chmod");
        own(at(relative));
    }
    // The FIFO's read end, held open (read and write, so it never sees the
    // end of the data) and not read until the run is over.
    int holdFifo(const std::string& relative) {
        const int fd = ::open(at(relative).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        must(fd >= 0, "open fifo");
        heldFds.push_back(fd);
        return fd;
    }
    void socket(const std::string& relative) {
        remove(relative);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = at(relative).string();
        must(path.size() < sizeof address.sun_path, "socket path too long");
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        must(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0, "bind");
        must(::listen(fd, 1) == 0, "listen");
        own(at(relative));
        heldFds.push_back(fd);
    }
    void hardLink(const std::string& relative, const std::string& existing) const {
        fs::create_hard_link(at(existing), at(relative));
    }
    ~Scene() {
        for (const int fd : heldFds) ::close(fd);
        if (unix) {  // so that an ordinary user can remove them
            ::chmod(at("hk/bulletin").c_str(), 0755);
            ::chmod(at("www").c_str(), 0755);
        }
    }
};

void buildScene(Scene& scene) {
    const fs::path sample = fs::path(HK_SOURCE_DIR) / "sample" / "bbs" / "hk";
    const fs::path hk = scene.root / "hk";
    fs::create_directories(hk / "data");
    fs::create_directories(hk / "bulletin");
    fs::create_directories(scene.root / "www");
    writeFile(hk / "HK.DAT", readFile(sample / "HK.DAT"));
    for (const char* name : {"user.dat", "useridx.dat"}) writeFile(hk / "data" / name, readFile(sample / "data" / name));
    for (const std::string& name : bulletinNames()) writeFile(hk / "bulletin" / name, oldContent(name));
    if (!scene.unix) return;
    for (const fs::path& dir : {scene.root, hk, hk / "data", hk / "bulletin", scene.root / "www"}) {
        fs::permissions(dir, fs::perms(0755));
    }
    for (const auto& entry : fs::recursive_directory_iterator(scene.root)) {
        if (entry.is_regular_file()) fs::permissions(entry.path(), fs::perms(0644));
    }
    for (const fs::path& dir : {hk / "bulletin", scene.root / "www"}) {
        scene.own(dir);
        for (const auto& entry : fs::directory_iterator(dir)) scene.own(entry.path());
    }
}

// The temporaries a run may leave: hidden names beginning ".TOP".
std::vector<std::string> temporariesUnder(const fs::path& root) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename().string().rfind(".TOP", 0) == 0) found.push_back(entry.path().string());
    }
    return found;
}

// The access ACL of a file (empty when it has none).
std::string accessListOf(const fs::path& path) {
    std::string list(4096, '\0');
    const ssize_t n = ::lgetxattr(path.c_str(), "system.posix_acl_access", list.data(), list.size());
    list.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return list;
}

bool haveSetfacl() { return runQuietly("command -v setfacl") == 0; }

std::optional<struct stat> lstatOf(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

// What the whole run must give, and what TOPPOST.ASC's file must show.
enum class Message {
    none,
    open,
    write,
};
enum class Content {
    fresh,     // the new bulletin
    old,       // the old content, untouched
    absent,    // nothing there
    node,      // a node that was written through (bytes not kept)
    fifoRead,  // a FIFO: its reader got exactly the new bulletin
};
enum class Replaced {
    newInode,
    sameInode,
};
enum class Owner {
    runner,
    before,
};

// Which runners a case is for.
constexpr unsigned kRoot = 1;      // the test's own user when it is root
constexpr unsigned kOrdinary = 2;  // nobody (when the test is root), or the test's own ordinary user
constexpr unsigned kEveryone = kRoot | kOrdinary;
constexpr unsigned kUnixPlaces = 1 << static_cast<int>(Place::disk) | 1 << static_cast<int>(Place::tmpfs);
constexpr unsigned kEveryPlace = kUnixPlaces | 1 << static_cast<int>(Place::fat);

struct Case {
    const char* name;
    unsigned runners;
    unsigned places;
    bool setupNeedsRoot;  // mknod, chown, chown -h
    std::function<void(Scene&)> setup;
    int exitCode;
    Message message;
    // What the bulletin's name finally leads to, relative to the BBS root,
    // and what must hold of it afterwards.
    const char* subject;
    Content content;
    Replaced replaced;
    Owner owner;
    int mode;  // permission bits afterwards; -1: as before
    std::optional<rlim_t> fileSizeLimit = std::nullopt;
    bool needsSetfacl = false;  // the acl package's setfacl makes the case
    // A link the run must refuse, relative to the BBS root as the run finds
    // it by following links: standard error then names it and its owner.
    const char* refusedLink = nullptr;
    // The reason standard error's line gives after the system's message.
    const char* reason = nullptr;
};

constexpr const char* kFrozen = "no write bit: left as it is; chmod u+w to let runs replace it";
constexpr const char* kNoReader = "a FIFO with no reader: nothing was written";

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        // Nothing yet, or a regular file with one link, in a writable directory: atomic.
        {"new bulletin", kEveryone, kEveryPlace, false, [](Scene& s) { s.remove(kBulletin); }, 0, Message::none,
         kBulletin, Content::fresh, Replaced::newInode, Owner::runner, 0644},
        {"own file, mode 0640", kEveryone, kEveryPlace, false, [](Scene& s) { s.chmod(kBulletin, 0640); }, 0,
         Message::none, kBulletin, Content::fresh, Replaced::newInode, Owner::runner, 0640},
        {"own file, mode 6777: setuid, setgid and sticky dropped", kEveryone, kUnixPlaces, false,
         [](Scene& s) { s.chmod(kBulletin, 06777); }, 0, Message::none, kBulletin, Content::fresh,
         Replaced::newInode, Owner::runner, 0777},
        {"own file with an access ACL for another user", kEveryone, kUnixPlaces, false,
         [](Scene& s) {
             s.chmod(kBulletin, 0640);
             if (runQuietly("setfacl -m u:4242:r '" + s.at(kBulletin).string() + "'") != 0) {
                 throw std::runtime_error("setfacl failed");
             }
         },
         0, Message::none, kBulletin, Content::fresh, Replaced::newInode, Owner::runner, 0640, std::nullopt, true},
        {"own file without an ACL in a directory with a default ACL: none inherited", kEveryone, kUnixPlaces, false,
         [](Scene& s) {
             s.chmod(kBulletin, 0640);
             if (runQuietly("setfacl -d -m u:4242:rw '" + s.at("hk/bulletin").string() + "'") != 0) {
                 throw std::runtime_error("setfacl -d failed");
             }
         },
         0, Message::none, kBulletin, Content::fresh, Replaced::newInode, Owner::runner, 0640, std::nullopt, true},
        {"the BBS's file, mode 0640, keeps its owner and group", kRoot, kUnixPlaces, true,
         [](Scene& s) {
             s.chown(kBulletin, kOtherUser, kOtherGroup);
             s.chmod(kBulletin, 0640);
         },
         0, Message::none, kBulletin, Content::fresh, Replaced::newInode, Owner::before, 0640},
        {"the BBS's file, mode 6777, keeps its owner and loses setuid", kRoot, kUnixPlaces, true,
         [](Scene& s) {
             s.chown(kBulletin, kOtherUser, kOtherGroup);
             s.chmod(kBulletin, 06777);
         },
         0, Message::none, kBulletin, Content::fresh, Replaced::newInode, Owner::before, 0777},
        // What a new file could not carry over: written in place.
        {"another user's writable file: owner cannot be carried over", kOrdinary, kUnixPlaces, true,
         [](Scene& s) {
             s.chown(kBulletin, kOtherUser, kOtherGroup);
             s.chmod(kBulletin, 0666);
         },
         0, Message::none, kBulletin, Content::fresh, Replaced::sameInode, Owner::before, 0666},
        {"directory the runner cannot write", kOrdinary, kUnixPlaces, false,
         [](Scene& s) { s.chmod("hk/bulletin", 0555); }, 0, Message::none, kBulletin, Content::fresh,
         Replaced::sameInode, Owner::before, 0644},
        {"new bulletin in a directory the runner cannot write", kOrdinary, kUnixPlaces, false,
         [](Scene& s) {
             s.remove(kBulletin);
             s.chmod("hk/bulletin", 0555);
         },
         2, Message::open, kBulletin, Content::absent, Replaced::sameInode, Owner::before, -1},
        {"hard-linked into www/", kEveryone, kUnixPlaces, false,
         [](Scene& s) { s.hardLink("www/TOPPOST.ASC", kBulletin); }, 0, Message::none, "www/TOPPOST.ASC",
         Content::fresh, Replaced::sameInode, Owner::before, 0644},
        // A frozen bulletin.
        {"mode 0444", kEveryone, kUnixPlaces, false, [](Scene& s) { s.chmod(kBulletin, 0444); }, 2,
         Message::open, kBulletin, Content::old, Replaced::sameInode, Owner::before, 0444, std::nullopt, false,
         nullptr, kFrozen},
        // Symbolic links.
        {"runner's link to a file in www/", kEveryone, kUnixPlaces, false,
         [](Scene& s) {
             writeFile(s.at("www/TOPPOST.ASC"), "old www\r\n");
             s.own(s.at("www/TOPPOST.ASC"));
             s.chmod("www/TOPPOST.ASC", 0640);
             s.link(kBulletin, "../../www/TOPPOST.ASC");
         },
         0, Message::none, "www/TOPPOST.ASC", Content::fresh, Replaced::newInode, Owner::runner, 0640},
        {"runner's link into a www/ the runner cannot write: in place", kOrdinary, kUnixPlaces, false,
         [](Scene& s) {
             writeFile(s.at("www/TOPPOST.ASC"), "old www\r\n");
             s.own(s.at("www/TOPPOST.ASC"));
             s.link(kBulletin, "../../www/TOPPOST.ASC");
             s.chmod("www", 0555);
         },
         0, Message::none, "www/TOPPOST.ASC", Content::fresh, Replaced::sameInode, Owner::before, 0644},
        {"runner's link to a missing file in www/", kEveryone, kUnixPlaces, false,
         [](Scene& s) { s.link(kBulletin, "../../www/TOPPOST.ASC"); }, 0, Message::none, "www/TOPPOST.ASC",
         Content::fresh, Replaced::newInode, Owner::runner, 0644},
        {"root's link, followed for an ordinary runner", kOrdinary, kUnixPlaces, true,
         [](Scene& s) {
             writeFile(s.at("www/TOPPOST.ASC"), "old www\r\n");
             s.own(s.at("www/TOPPOST.ASC"));
             s.link(kBulletin, "../../www/TOPPOST.ASC");
             s.chown(kBulletin, 0, 0);
         },
         0, Message::none, "www/TOPPOST.ASC", Content::fresh, Replaced::newInode, Owner::runner, 0644},
        {"another user's link to a file: not followed", kEveryone, kUnixPlaces, true,
         [](Scene& s) {
             writeFile(s.at("www/TOPPOST.ASC"), "old www\r\n");
             s.own(s.at("www/TOPPOST.ASC"));
             s.link(kBulletin, "../../www/TOPPOST.ASC");
             s.chown(kBulletin, kOtherUser, kOtherGroup);
         },
         2, Message::open, "www/TOPPOST.ASC", Content::old, Replaced::sameInode, Owner::before, -1, std::nullopt,
         false, kBulletin},
        {"another user's link to a missing file: nothing created", kEveryone, kUnixPlaces, true,
         [](Scene& s) {
             s.link(kBulletin, "../../www/TOPPOST.ASC");
             s.chown(kBulletin, kOtherUser, kOtherGroup);
         },
         2, Message::open, "www/TOPPOST.ASC", Content::absent, Replaced::sameInode, Owner::before, -1, std::nullopt,
         false, kBulletin},
        {"root's link to another user's link: not followed", kEveryone, kUnixPlaces, true,
         [](Scene& s) {
             writeFile(s.at("www/TOPPOST.ASC"), "old www\r\n");
             s.link("www/hop", "TOPPOST.ASC");
             s.chown("www/hop", kOtherUser, kOtherGroup);
             s.link(kBulletin, "../../www/hop");
             s.chown(kBulletin, 0, 0);
         },
         2, Message::open, "www/TOPPOST.ASC", Content::old, Replaced::sameInode, Owner::before, -1, std::nullopt,
         false, "hk/bulletin/../../www/hop"},
        // Devices, FIFOs and sockets: written through, never replaced.
        {"a null device", kEveryone, kUnixPlaces, true, [](Scene& s) { s.node(kBulletin, S_IFCHR, 1, 3); }, 0,
         Message::none, kBulletin, Content::node, Replaced::sameInode, Owner::before, -1},
        {"runner's link to a null device", kEveryone, kUnixPlaces, true,
         [](Scene& s) {
             s.node("www/null", S_IFCHR, 1, 3);
             s.link(kBulletin, "../../www/null");
         },
         0, Message::none, "www/null", Content::node, Replaced::sameInode, Owner::before, -1},
        {"another user's link to a null device: not followed", kEveryone, kUnixPlaces, true,
         [](Scene& s) {
             s.node("www/null", S_IFCHR, 1, 3);
             s.link(kBulletin, "../../www/null");
             s.chown(kBulletin, kOtherUser, kOtherGroup);
         },
         2, Message::open, "www/null", Content::node, Replaced::sameInode, Owner::before, -1, std::nullopt, false,
         kBulletin},
        {"a full device", kEveryone, kUnixPlaces, true, [](Scene& s) { s.node(kBulletin, S_IFCHR, 1, 7); }, 2,
         Message::write, kBulletin, Content::node, Replaced::sameInode, Owner::before, -1},
        {"a FIFO without a reader", kEveryone, kUnixPlaces, false, [](Scene& s) { s.fifo(kBulletin); }, 2,
         Message::open, kBulletin, Content::node, Replaced::sameInode, Owner::before, -1, std::nullopt, false,
         nullptr, kNoReader},
        {"a FIFO with a reader", kEveryone, kUnixPlaces, false,
         [](Scene& s) {
             s.fifo(kBulletin);
             s.holdFifo(kBulletin);
         },
         0, Message::none, kBulletin, Content::fifoRead, Replaced::sameInode, Owner::before, -1},
        {"runner's link to a FIFO without a reader", kEveryone, kUnixPlaces, false,
         [](Scene& s) {
             s.fifo("www/fifo");
             s.link(kBulletin, "../../www/fifo");
         },
         2, Message::open, "www/fifo", Content::node, Replaced::sameInode, Owner::before, -1, std::nullopt, false,
         nullptr, kNoReader},
        {"a socket", kEveryone, kUnixPlaces, false, [](Scene& s) { s.socket(kBulletin); }, 2, Message::open,
         kBulletin, Content::node, Replaced::sameInode, Owner::before, -1},
        {"a directory", kEveryone, kEveryPlace, false,
         [](Scene& s) {
             s.remove(kBulletin);
             fs::create_directory(s.at(kBulletin));
             s.own(s.at(kBulletin));
         },
         2, Message::open, kBulletin, Content::node, Replaced::sameInode, Owner::before, -1},
        // A file-size limit: SIGXFSZ is ignored, the write fails with EFBIG.
        {"file-size limit (ulimit -f)", kEveryone, kEveryPlace, false, [](Scene&) {}, 2, Message::write, kBulletin,
         Content::old, Replaced::sameInode, Owner::before, -1, rlim_t{100}},
    };
    return table;
}

struct Setting {
    Place place;
    Runner runner;
};

std::string settingName(const ::testing::TestParamInfo<Setting>& info) {
    return std::string(placeName(info.param.place)) + (info.param.runner == Runner::self ? "_Self" : "_Nobody");
}

class Replacement : public ::testing::TestWithParam<Setting> {
protected:
    void SetUp() override {
        if (GetParam().runner == Runner::nobody && !runningAsRoot()) {
            GTEST_SKIP() << "running the program as nobody needs root";
        }
        volume_ = std::make_unique<Volume>(GetParam().place);
        if (!volume_->skipReason().empty()) GTEST_SKIP() << volume_->skipReason();
    }

    // A new scene in a directory of its own on the volume.
    std::unique_ptr<Scene> newScene(const std::string& name) {
        auto scene = std::make_unique<Scene>();
        scene->root = volume_->path() / name;
        scene->runner = identityOf(GetParam().runner);
        scene->unix = volume_->unix();
        fs::create_directories(scene->root);
        buildScene(*scene);
        return scene;
    }

    // The new bulletins: the sample BBS run over the in-memory file system,
    // so that what the real one is checked against does not depend on it.
    const std::map<std::string, std::string>& fresh() {
        if (fresh_.empty()) {
            const fs::path sample = fs::path(HK_SOURCE_DIR) / "sample" / "bbs" / "hk";
            platform::FakePlatform fake;
            fake.environment.variables["HK"] = "C:\\HK";
            fake.files.setFile("C:\\HK\\HK.DAT", readFile(sample / "HK.DAT"));
            fake.files.setFile("C:\\HK\\DATA\\USER.DAT", readFile(sample / "data" / "user.dat"));
            fake.files.setFile("C:\\HK\\DATA\\USERIDX.DAT", readFile(sample / "data" / "useridx.dat"));
            auto platform = fake.platform();
            if (run::runRanker(platform, {}) != 0) throw std::runtime_error("the reference run failed: " + fake.out.bytes);
            for (const std::string& name : bulletinNames()) {
                fresh_[name] = fake.files.contents("C:\\HK\\BULLETIN\\" + name).value();
            }
        }
        return fresh_;
    }

    bool forRunner(unsigned runners) const {
        const bool root = GetParam().runner == Runner::self && runningAsRoot();
        return (runners & (root ? kRoot : kOrdinary)) != 0;
    }

    std::unique_ptr<Volume> volume_;
    std::map<std::string, std::string> fresh_;
};

std::string messageFor(Message message) {
    switch (message) {
        case Message::none: return "";
        case Message::open: return run::failureMessage(Reason::bulletinCreate, kBulletinDos);
        case Message::write: return run::failureMessage(Reason::bulletinWrite, kBulletinDos);
    }
    return "";
}

TEST_P(Replacement, EveryRowOfTheDecision) {
    const auto& newBulletins = fresh();
    int ran = 0;
    int index = 0;
    for (const Case& c : cases()) {
        ++index;
        if (!forRunner(c.runners) || (c.places & (1u << static_cast<int>(GetParam().place))) == 0) continue;
        if (c.setupNeedsRoot && !runningAsRoot()) continue;
        if (c.needsSetfacl && !haveSetfacl()) {
            std::cout << "[ replaced ] skipped \"" << c.name << "\": setfacl (the acl package) is not installed\n";
            continue;
        }
        SCOPED_TRACE(std::string(c.name) + " on " + placeName(GetParam().place));
        auto scene = newScene("case" + std::to_string(index));
        c.setup(*scene);
        const fs::path subject = scene->at(c.subject);
        const fs::path named = scene->at(kBulletin);
        const std::optional<struct stat> before = lstatOf(subject);
        const std::optional<fs::path> linkBefore =
            fs::is_symlink(named) ? std::optional<fs::path>(fs::read_symlink(named)) : std::nullopt;
        const uid_t linkOwnerBefore = lstatOf(named) ? lstatOf(named)->st_uid : 0;
        const std::string aclBefore = before && S_ISREG(before->st_mode) ? accessListOf(subject) : "";

        const Outcome outcome = runRanker({GetParam().runner, scene->root, c.fileSizeLimit});
        ++ran;

        ASSERT_FALSE(outcome.hung) << "the run did not end";
        EXPECT_EQ(outcome.signal, 0);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.out;
        const std::string message = messageFor(c.message);
        if (c.message == Message::none) {
            EXPECT_EQ(outcome.out.find("Hardware error"), std::string::npos) << outcome.out;
        } else {
            ASSERT_GE(outcome.out.size(), message.size());
            EXPECT_EQ(outcome.out.substr(outcome.out.size() - message.size()), message);
        }

        if (c.refusedLink != nullptr) {
            const std::string runnerName = scene->runner.uid == 0 ? "root" : "uid " + std::to_string(scene->runner.uid);
            const std::string reason = scene->at(c.refusedLink).string() + " is a symbolic link owned by uid " +
                                       std::to_string(kOtherUser) + ", not followed for a run as " + runnerName;
            EXPECT_NE(outcome.err.find(reason), std::string::npos) << outcome.err;
            EXPECT_EQ(outcome.out.find(reason), std::string::npos) << "the reason belongs on standard error";
        }
        if (c.reason != nullptr) {
            EXPECT_NE(outcome.err.find(std::string("(") + c.reason + ")"), std::string::npos) << outcome.err;
        }
        if (c.message != Message::none && !c.fileSizeLimit) {  // the limit holds for standard error too
            // Standard error names the bulletin, as the BBS does, after the banner.
            EXPECT_NE(outcome.err.find(std::string("hkranker: ") + kBulletinDos + " is "), std::string::npos)
                << outcome.err;
        }

        const std::optional<struct stat> after = lstatOf(subject);
        switch (c.content) {
            case Content::absent:
                EXPECT_FALSE(after.has_value()) << subject;
                break;
            case Content::fresh:
                ASSERT_TRUE(after.has_value());
                EXPECT_TRUE(S_ISREG(after->st_mode));
                EXPECT_EQ(readFile(subject), newBulletins.at("TOPPOST.ASC"));
                break;
            case Content::old:
                ASSERT_TRUE(after.has_value());
                EXPECT_TRUE(S_ISREG(after->st_mode));
                EXPECT_EQ(readFile(subject), c.subject == std::string(kBulletin) ? oldContent("TOPPOST.ASC") : "old www\r\n");
                break;
            case Content::fifoRead: {
                std::string got(1 << 16, '\0');
                const ssize_t n = ::read(scene->heldFds.front(), got.data(), got.size());
                got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
                EXPECT_EQ(got, newBulletins.at("TOPPOST.ASC"));
                [[fallthrough]];
            }
            case Content::node:
                ASSERT_TRUE(before && after);
                EXPECT_EQ(after->st_mode & S_IFMT, before->st_mode & S_IFMT) << "the node's type changed";
                EXPECT_EQ(after->st_rdev, before->st_rdev);
                break;
        }
        if (before && after) {
            if (volume_->unix()) {
                if (c.replaced == Replaced::sameInode) EXPECT_EQ(after->st_ino, before->st_ino) << "not in place";
                else EXPECT_NE(after->st_ino, before->st_ino) << "not replaced atomically";
                EXPECT_EQ(after->st_nlink, before->st_nlink);
            }
        }
        if (after && volume_->unix()) {
            const Identity owner = c.owner == Owner::runner || !before ? scene->runner
                                                                       : Identity{before->st_uid, before->st_gid};
            EXPECT_EQ(after->st_uid, owner.uid);
            EXPECT_EQ(after->st_gid, owner.gid);
            const int mode = c.mode >= 0 ? c.mode : static_cast<int>(before->st_mode & 07777);
            EXPECT_EQ(static_cast<int>(after->st_mode & 07777), mode);
            if (S_ISREG(after->st_mode)) {
                EXPECT_EQ(accessListOf(subject), aclBefore) << "the ACL changed";
            }
        }
        // The bulletin's name still leads where it did.
        if (linkBefore) {
            EXPECT_TRUE(fs::is_symlink(named));
            EXPECT_EQ(fs::read_symlink(named), *linkBefore);
            EXPECT_EQ(lstatOf(named)->st_uid, linkOwnerBefore);
        }
        // The other 20: all new after a success; all old after a failure in
        // TOPPOST.ASC, the first bulletin of a run.
        for (const std::string& name : bulletinNames()) {
            if (name == "TOPPOST.ASC") continue;
            EXPECT_EQ(readFile(scene->at("hk/bulletin/" + name)),
                      c.exitCode == 0 ? newBulletins.at(name) : oldContent(name))
                << name;
        }
        EXPECT_EQ(temporariesUnder(scene->root), std::vector<std::string>{});
    }
    EXPECT_GT(ran, 0);
    std::cout << "[ replaced ] " << ran << " cases on " << placeName(GetParam().place) << " as "
              << (GetParam().runner == Runner::nobody ? "nobody" : runningAsRoot() ? "root"
                                                                                   : "the test's own user")
              << "\n";
}

// Each catchable signal whose default action ends the process, sent while
// a pass is under way: TOPPOST.ASC is a FIFO whose reader has stopped
// reading (its buffer is full), so the run waits in its first write with
// the temporaries of TOPPOST.ANS and TOPPOST.AVT in place. That state lasts
// until the FIFO is drained, so the signal always lands mid-pass.
TEST_P(Replacement, EveryTerminatingSignalRemovesTheTemporaries) {
    if (GetParam().place == Place::fat) GTEST_SKIP() << "FAT holds no FIFO to stall a run on";
    std::vector<int> signals = {SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS,
                                SIGFPE, SIGUSR1, SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
                                SIGXCPU, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSYS, SIGRTMIN, SIGRTMAX};
    for (const int signalNumber : signals) {
        SCOPED_TRACE(std::string("signal ") + std::to_string(signalNumber) + " (" + ::strsignal(signalNumber) + ")");
        auto scene = newScene("signal" + std::to_string(signalNumber));
        scene->fifo(kBulletin);
        const int reader = scene->holdFifo(kBulletin);
        const std::string filler(4096, 'x');
        while (::write(reader, filler.data(), filler.size()) > 0) {
        }
        ASSERT_EQ(errno, EAGAIN);

        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t pid = start({GetParam().runner, scene->root, std::nullopt}, fds[1]);
        ::close(fds[1]);
        const fs::path bulletins = scene->at("hk/bulletin");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (temporariesUnder(bulletins).size() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_EQ(temporariesUnder(bulletins).size(), 2u) << "the run never reached TOPPOST.ASC";
        ::kill(pid, signalNumber);
        const Outcome outcome = finish(pid, fds[0]);

        ASSERT_FALSE(outcome.hung);
#ifdef HK_SANITIZED
        // The sanitizers keep their own handlers for these and end the run
        // with a report (the temporaries are removed first all the same).
        if (signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGFPE) {
            EXPECT_TRUE(outcome.signal == signalNumber || outcome.exitCode > 0);
        } else
#endif
        {
            EXPECT_EQ(outcome.signal, signalNumber) << "exit code " << outcome.exitCode;
        }
        EXPECT_EQ(temporariesUnder(scene->root), std::vector<std::string>{});
        struct stat info {};
        ASSERT_EQ(::lstat(scene->at(kBulletin).c_str(), &info), 0);
        EXPECT_TRUE(S_ISFIFO(info.st_mode));
        for (const std::string& name : bulletinNames()) {
            if (name == "TOPPOST.ASC") continue;
            EXPECT_EQ(readFile(scene->at("hk/bulletin/" + name)), oldContent(name)) << name;
        }
    }
    std::cout << "[ replaced ] " << signals.size() << " signals mid-pass on " << placeName(GetParam().place) << "\n";
}

// A run started as nohup starts it, with SIGHUP ignored, is not stopped by a
// hangup mid-pass: once its FIFO's reader reads again, it ends with exit
// code 0, the reader gets the bulletin, and every other bulletin is new.
TEST_P(Replacement, AHangupIgnoredAtStartStaysIgnored) {
    if (GetParam().place == Place::fat) GTEST_SKIP() << "FAT holds no FIFO to stall a run on";
    const auto& newBulletins = fresh();
    auto scene = newScene("nohup");
    scene->fifo(kBulletin);
    const int reader = scene->holdFifo(kBulletin);
    const std::string filler(4096, 'x');
    std::size_t filled = 0;
    for (ssize_t n; (n = ::write(reader, filler.data(), filler.size())) > 0;) filled += static_cast<std::size_t>(n);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Launch launch{GetParam().runner, scene->root, std::nullopt};
    launch.ignoredSignal = SIGHUP;
    const pid_t pid = start(launch, fds[1]);
    ::close(fds[1]);
    const fs::path bulletins = scene->at("hk/bulletin");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (temporariesUnder(bulletins).size() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(temporariesUnder(bulletins).size(), 2u) << "the run never reached TOPPOST.ASC";
    ASSERT_EQ(::kill(pid, SIGHUP), 0);

    // The reader reads again, for as long as the run goes on.
    std::string got;
    std::atomic<bool> over{false};
    std::thread drain([&] {
        char buffer[4096];
        while (!over) {
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, static_cast<std::size_t>(n));
            else std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    });
    const Outcome outcome = finish(pid, fds[0]);
    over = true;
    drain.join();

    ASSERT_FALSE(outcome.hung);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out;
    EXPECT_EQ(got, std::string(filled, 'x') + newBulletins.at("TOPPOST.ASC"));
    for (const std::string& name : bulletinNames()) {
        if (name == "TOPPOST.ASC") continue;
        EXPECT_EQ(readFile(scene->at("hk/bulletin/" + name)), newBulletins.at(name)) << name;
    }
    EXPECT_EQ(temporariesUnder(scene->root), std::vector<std::string>{});
}

// ---- No one's deputy: the BBS's own account turning a run against files
// it could not read or write itself, and setups where a plain create
// succeeds. The BBS's directories belong to the BBS account: another user
// (kOtherUser) for a run as root, the runner itself for a run as nobody.

// What is kept outside the BBS's directories for the attacks
// to aim at: a root-only file in a readable directory, and a root-only
// directory holding root's own toppost.asc.
class Secrets {
public:
    static constexpr const char* kMark = "ZZ-ROOT-ONLY-SECRET-ZZ";

    // On the volume under test beside the scenes (a hard link needs one
    // file system), outside the BBS's directories.
    explicit Secrets(const fs::path& base) : base_(base) {
        fs::create_directory(base_);
        fs::permissions(base_, fs::perms(0755));
        writeFile(key(), std::string(kMark) + "\r\nSYSOP  1234 99 99\r\n" + std::string(600, 'S'));
        fs::permissions(key(), fs::perms(0600));
        fs::create_directory(privateDirectory());
        fs::permissions(privateDirectory(), fs::perms(0700));
        writeFile(privateDirectory() / "toppost.asc", std::string(kMark) + " root's own\r\n");
        fs::permissions(privateDirectory() / "toppost.asc", fs::perms(0600));
        before_ = snapshot();
    }
    ~Secrets() {
        std::error_code ignored;
        fs::remove_all(base_, ignored);
    }
    fs::path key() const { return base_ / "key"; }
    fs::path privateDirectory() const { return base_ / "private"; }
    // Every entry below the base: its name, inode, mode, owner, size,
    // modification time and bytes (not its link count: the BBS account's
    // hard link to it adds one, and a run that replaces that name takes it
    // away again).
    std::string snapshot() const {
        std::ostringstream all;
        for (const auto& entry : fs::recursive_directory_iterator(base_)) {
            const auto info = lstatOf(entry.path());
            if (!info) continue;
            all << entry.path().string() << ' ' << info->st_ino << ' ' << info->st_mode << ' '
                << info->st_uid << ' ' << info->st_size << ' ' << info->st_mtim.tv_sec << '.' << info->st_mtim.tv_nsec;
            if (S_ISREG(info->st_mode)) all << ' ' << readFile(entry.path());
            all << '\n';
        }
        return all.str();
    }
    const std::string& before() const { return before_; }

private:
    fs::path base_;
    std::string before_;
};

// Runs `action` in a child process with the identity of `uid` and `gid`
// (no other groups), as the BBS account would do it; true when it succeeded.
bool asAccount(uid_t uid, gid_t gid, const std::function<bool()>& action) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
            _exit(126);
        }
        _exit(action() ? 0 : 1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Keeps every other test process that changes kernel settings waiting for
// as long as it lives, so that each finds and puts back the host's own.
class KernelSettingsHeld {
public:
    KernelSettingsHeld() : fd_(::open("/tmp/hkranker-kernel-settings.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd_ >= 0) ::flock(fd_, LOCK_EX);
    }
    ~KernelSettingsHeld() {
        if (fd_ >= 0) ::close(fd_);
    }
    KernelSettingsHeld(const KernelSettingsHeld&) = delete;
    KernelSettingsHeld& operator=(const KernelSettingsHeld&) = delete;

private:
    int fd_;
};

// A kernel setting under /proc/sys, changed for as long as it lives and put
// back afterwards, whatever the test did meanwhile.
class KernelSetting {
public:
    KernelSetting(std::string name, std::string value) : path_("/proc/sys/" + std::move(name)) {
        old_ = readFile(path_);
        std::ofstream out(path_);
        out << value;
        out.close();
        changed_ = static_cast<bool>(out) && readFile(path_).rfind(value, 0) == 0;
    }
    ~KernelSetting() {
        if (!changed_) return;
        std::ofstream out(path_);
        out << old_;
    }
    bool changed() const { return changed_; }

private:
    std::string path_;
    std::string old_;
    bool changed_ = false;
};

// The chattr flags of a file or directory (0 where there are none).
unsigned chattrFlags(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) flags = 0;
    ::close(fd);
    return static_cast<unsigned>(flags);
}

// A setup the file system or the host cannot make (chattr on a tmpfs of an
// older kernel, no setfacl): the row is skipped, saying why.
struct Unsupported : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Deputy {
    Scene& scene;
    const Secrets& secrets;
    uid_t bbs;  // the BBS account
    gid_t bbsGroup;
    Runner runner;
    std::vector<std::function<void()>> undo;  // run after the checks, last first, even after a failure

    ~Deputy() {
        for (auto step = undo.rbegin(); step != undo.rend(); ++step) (*step)();
    }

    bool asBbs(const std::function<bool()>& action) const { return asAccount(bbs, bbsGroup, action); }
    std::string at(const std::string& relative) const { return scene.at(relative).string(); }
    // The BBS's directories and files handed to the BBS account.
    void handOver() const {
        for (const char* relative : {"hk", "hk/data", "hk/bulletin", "www"}) {
            must(::lchown(at(relative).c_str(), bbs, bbsGroup) == 0, "lchown");
        }
        for (const char* dir : {"hk", "hk/data", "hk/bulletin", "www"}) {
            for (const auto& entry : fs::directory_iterator(scene.at(dir))) {
                must(::lchown(entry.path().c_str(), bbs, bbsGroup) == 0, "lchown");
            }
        }
    }
    void chattr(const std::string& relative, const std::string& flags) {
        if (runQuietly("chattr +" + flags + " '" + at(relative) + "'") != 0) {
            throw Unsupported("chattr +" + flags + " cannot be set here (e2fsprogs, and a file system that keeps the flag)");
        }
        const std::string path = at(relative);
        undo.push_back([path, flags] { runQuietly("chattr -" + flags + " '" + path + "'"); });
    }
    void bindMount(const std::string& from, const std::string& onto, bool readOnly) {
        must(::mount(at(from).c_str(), at(onto).c_str(), nullptr, MS_BIND, nullptr) == 0, "mount --bind");
        const std::string path = at(onto);
        undo.push_back([path] { ::umount2(path.c_str(), MNT_DETACH); });
        if (readOnly) {
            must(::mount(nullptr, at(onto).c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0,
                 "mount -o remount,ro");
        }
    }
};

enum class Program {
    ranker,
    viewPage,         // hkview --html --bbs -o www/top10.html
    viewStdout,       // hkview --format plain -o /dev/stdout C:\HK\BULLETIN\TOPPOST.ASC, standard output a pipe
    viewToUserFile,   // hkview --format plain -o hk/data/User.Dat (the BBS's user.dat in another case) TOPPOST.ASC
    viewToIndexFile,  // the same to hk/data/USERIDX.DAT
    statsToUserFile,  // hkstats top --db (historyOf) -o hk/data/USER.DAT, after a record into that history
    statsDbUserFile,  // hkstats record --db hk/data/USERIDX.DAT
    statsDbInBbs,     // hkstats record --db hk/history.db, in the BBS account's directory
    statsDbBelowBbs,  // hkstats record --db hk/state/history.db
    statsStdout,      // hkstats top --db (historyOf) -o /dev/stdout, standard output a pipe
};

struct Attack {
    const char* name;
    unsigned runners;
    unsigned places;
    bool hardLinks;  // needs fs.protected_hardlinks=0 for the BBS account to make its link
    std::function<void(Deputy&)> setup;
    Program program;
    int rootExit;      // exit code of a run as root
    int ordinaryExit;  // of a run as nobody
    // What must hold of the scene afterwards, beyond the checks every row
    // gets (the secrets untouched and in no output, no temporary left).
    std::function<void(const Deputy&, const Outcome&, bool asRoot)> check;
};

// Where a case's history lies: beside the volume, on the disk (SQLite wants
// locks that a FAT driver for FUSE may not give).
fs::path historyOf(const Scene& scene) {
    return scene.root.parent_path().parent_path() / (scene.root.filename().string() + "-history") / "history.db";
}

// A history of the scene's BBS (historyOf), recorded by the runner.
void recordHistory(Deputy& d, Runner runner) {
    Launch launch{runner, d.scene.root, std::nullopt};
    launch.program = HK_STATS_EXE;
    const fs::path history = historyOf(d.scene);
    fs::create_directory(history.parent_path());
    must(::chown(history.parent_path().c_str(), d.scene.runner.uid, d.scene.runner.gid) == 0, "chown");
    launch.arguments = {"record", "--db", history.string()};
    const Outcome recorded = runRanker(launch);
    must(recorded.exitCode == 0, "hkstats record: " + recorded.err);
}

// The BBS's own files as the sample has them, and no other file in its
// data directory.
void expectBbsFilesUntouched(const Scene& scene) {
    const fs::path sample = fs::path(HK_SOURCE_DIR) / "sample" / "bbs" / "hk";
    EXPECT_EQ(readFile(scene.at("hk/HK.DAT")), readFile(sample / "HK.DAT"));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scene.at("hk/data"))) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        EXPECT_TRUE(fs::exists(sample / "data" / name)) << name << " was made in the data directory";
        if (fs::exists(sample / "data" / name)) {
            EXPECT_EQ(readFile(scene.at("hk/data/" + name)), readFile(sample / "data" / name)) << name;
        }
    }
}

// The BBS's directory and its bulletin directory given back to root (0755,
// the files left as they are), the bulletin directory with an access ACL
// that adds `entries` (setfacl -m): nothing but the ACL lets another account
// change what the bulletins' names are.
void giveBulletinsByAcl(Deputy& d, const std::string& entries) {
    if (!haveSetfacl()) throw Unsupported("setfacl (the acl package) is not installed");
    for (const char* dir : {"hk", "hk/bulletin"}) {
        d.scene.chown(dir, 0, 0);
        d.scene.chmod(dir, 0755);
    }
    if (runQuietly("setfacl -m '" + entries + "' '" + d.at("hk/bulletin") + "'") != 0) {
        throw Unsupported("this file system keeps no access ACL");
    }
}

// The BBS account's hard link TOPPOST.ASC to the root-only key, in place of
// the bulletin.
void plantHardLinkToKey(const Deputy& d) {
    const std::string key = d.secrets.key().string();
    const std::string asc = d.at(kBulletin);
    must(d.asBbs([&] { return ::unlink(asc.c_str()) == 0 && ::link(key.c_str(), asc.c_str()) == 0; }),
         "the BBS account's hard link");
}

// After plantHardLinkToKey: a run as root gave the name a new bulletin of
// `owner` (and of `group`, when given), as the account that controls the
// directory would; the BBS account's own run left its link as it is.
void expectHardLinkReplaced(const Deputy& d, bool asRoot, uid_t owner, std::optional<gid_t> group) {
    const auto after = lstatOf(d.scene.at(kBulletin));
    ASSERT_TRUE(after);
    if (!asRoot) {
        EXPECT_EQ(after->st_ino, lstatOf(d.secrets.key())->st_ino) << "the link was replaced";
        return;
    }
    EXPECT_NE(after->st_ino, lstatOf(d.secrets.key())->st_ino);
    EXPECT_EQ(after->st_nlink, 1u);
    EXPECT_EQ(after->st_uid, owner);
    if (group) {
        EXPECT_EQ(after->st_gid, *group);
    }
    EXPECT_EQ(after->st_mode & 07777, 0644u);
}

const std::vector<Attack>& attacks() {
    static const std::vector<Attack> table = {
        {"user.dat is the BBS account's link to a root-only file", kEveryone, kUnixPlaces, false,
         [](Deputy& d) {
             d.handOver();
             const std::string key = d.secrets.key().string();
             const std::string user = d.at("hk/data/user.dat");
             must(d.asBbs([&] { return ::unlink(user.c_str()) == 0 && ::symlink(key.c_str(), user.c_str()) == 0; }),
                  "the BBS account's link");
         },
         Program::ranker, 1, 1,
         [](const Deputy& d, const Outcome& o, bool) {
             const std::string message = run::failureMessage(Reason::userFileMissing);
             ASSERT_GE(o.out.size(), message.size());
             EXPECT_EQ(o.out.substr(o.out.size() - message.size()), message);
             EXPECT_EQ(readFile(d.scene.at(kBulletin)), oldContent("TOPPOST.ASC"));
         }},
        {"TOPPOST.ANS is the BBS account's link to a root-only file, read by hkview --html --bbs", kEveryone,
         kUnixPlaces, false,
         [](Deputy& d) {
             d.handOver();
             const std::string key = d.secrets.key().string();
             const std::string ans = d.at("hk/bulletin/TOPPOST.ANS");
             must(d.asBbs([&] { return ::unlink(ans.c_str()) == 0 && ::symlink(key.c_str(), ans.c_str()) == 0; }),
                  "the BBS account's link");
         },
         Program::viewPage, 1, 1,
         [](const Deputy& d, const Outcome&, bool) {
             EXPECT_FALSE(fs::exists(d.scene.at("www/top10.html"))) << "a page was published";
         }},
        {"hk/bulletin is the BBS account's link into a root-only directory", kEveryone, kUnixPlaces, false,
         [](Deputy& d) {
             d.handOver();
             const std::string target = d.secrets.privateDirectory().string();
             const std::string bulletin = d.at("hk/bulletin");
             const std::string moved = d.at("hk/bulletin.old");
             must(d.asBbs([&] {
                 return ::rename(bulletin.c_str(), moved.c_str()) == 0 &&
                        ::symlink(target.c_str(), bulletin.c_str()) == 0;
             }),
                  "the BBS account's link");
         },
         Program::ranker, 2, 2,
         [](const Deputy&, const Outcome& o, bool) {
             const std::string message = messageFor(Message::open);
             ASSERT_GE(o.out.size(), message.size());
             EXPECT_EQ(o.out.substr(o.out.size() - message.size()), message);
         }},
        // Root's own link to a directory that the BBS account's directory
        // holds: the account may put its own link there in its place.
        {"hk/bulletin is root's link into the BBS account's directory, where the account's link into a root-only "
         "directory took the bulletins' place",
         kEveryone, kUnixPlaces, false,
         [](Deputy& d) {
             d.handOver();
             const std::string store = d.at("hk/store");
             must(::mkdir(store.c_str(), 0755) == 0 && ::chown(store.c_str(), d.bbs, d.bbsGroup) == 0, "hk/store");
             must(::rename(d.at("hk/bulletin").c_str(), (store + "/bull").c_str()) == 0, "hk/store/bull");
             d.scene.chown("hk", 0, 0);
             d.scene.chmod("hk", 0755);
             must(::symlink("store/bull", d.at("hk/bulletin").c_str()) == 0, "root's link hk/bulletin");
             const std::string target = d.secrets.privateDirectory().string();
             must(d.asBbs([&] {
                 return ::rename((store + "/bull").c_str(), (store + "/bull.old").c_str()) == 0 &&
                        ::symlink(target.c_str(), (store + "/bull").c_str()) == 0;
             }),
                  "the BBS account's link");
         },
         Program::ranker, 2, 2,
         [](const Deputy& d, const Outcome& o, bool) {
             const std::string message = messageFor(Message::open);
             ASSERT_GE(o.out.size(), message.size());
             EXPECT_EQ(o.out.substr(o.out.size() - message.size()), message);
             EXPECT_FALSE(fs::exists(d.secrets.privateDirectory() / "TOPPOST.ASC")) << "a bulletin in the root-only directory";
         }},
        // Root's link in a directory everyone may write, into the BBS
        // account's directory: everyone could steer the link, the account
        // where it leads; the run has only what all of them could do.
        {"hk/bulletin is root's link in a directory everyone may write, into the BBS account's directory",
         kEveryone, kUnixPlaces, false,
         [](Deputy& d) {
             d.handOver();
             const std::string store = d.at("hk/store");
             must(::mkdir(store.c_str(), 0755) == 0 && ::chown(store.c_str(), d.bbs, d.bbsGroup) == 0, "hk/store");
             must(::rename(d.at("hk/bulletin").c_str(), (store + "/bull").c_str()) == 0, "hk/store/bull");
             must(::chown((store + "/bull").c_str(), 0, 0) == 0 && ::chmod((store + "/bull").c_str(), 0755) == 0,
                  "hk/store/bull root's");
             d.scene.chown("hk", 0, 0);
             d.scene.chmod("hk", 0777);
             must(::symlink("store/bull", d.at("hk/bulletin").c_str()) == 0, "root's link hk/bulletin");
         },
         // The BBS account's own run writes its own bulletins in place (it may
         // not write root's directory): as a plain create would.
         Program::ranker, 2, 0,
         [](const Deputy& d, const Outcome& o, bool asRoot) {
             if (!asRoot) return;
             const std::string message = messageFor(Message::open);
             ASSERT_GE(o.out.size(), message.size());
             EXPECT_EQ(o.out.substr(o.out.size() - message.size()), message);
             EXPECT_NE(o.err.find("opened with the rights of uid " + std::to_string(kNobodyUid) + ", who controls " +
                                  d.at("hk") + " and " + d.at("hk/store")),
                       std::string::npos)
                 << o.err;
         }},
        {"TOPPOST.ASC is the BBS account's hard link to a root-only file", kEveryone, kUnixPlaces, true,
         [](Deputy& d) {
             d.handOver();
             const std::string key = d.secrets.key().string();
             const std::string asc = d.at(kBulletin);
             must(d.asBbs([&] { return ::unlink(asc.c_str()) == 0 && ::link(key.c_str(), asc.c_str()) == 0; }),
                  "the BBS account's hard link");
         },
         // As root: the name is the BBS account's to replace, the file is not
         // its to write: a new bulletin of the BBS account takes the name.
         Program::ranker, 0, 2,
         [](const Deputy& d, const Outcome&, bool asRoot) { expectHardLinkReplaced(d, asRoot, d.bbs, std::nullopt); }},
        // A directory of root's that an access ACL lets the BBS account
        // write is the BBS account's, as its own directory is.
        {"TOPPOST.ASC is the BBS account's hard link to a root-only file, in root's directory its ACL lets the BBS "
         "account write",
         kEveryone, kUnixPlaces, true,
         [](Deputy& d) {
             d.handOver();
             giveBulletinsByAcl(d, "u:" + std::to_string(d.bbs) + ":rwx");
             plantHardLinkToKey(d);
         },
         Program::ranker, 0, 2,
         [](const Deputy& d, const Outcome&, bool asRoot) { expectHardLinkReplaced(d, asRoot, d.bbs, std::nullopt); }},
        // One the ACL lets the BBS account's group write is the group's: the
        // run as root writes there as nobody in that group alone.
        {"TOPPOST.ASC is the BBS account's hard link to a root-only file, in root's directory its ACL lets the BBS "
         "account's group write",
         kEveryone, kUnixPlaces, true,
         [](Deputy& d) {
             d.handOver();
             for (const std::string& name : bulletinNames()) d.scene.chmod("hk/bulletin/" + name, 0664);
             giveBulletinsByAcl(d, "g:" + std::to_string(d.bbsGroup) + ":rwx");
             plantHardLinkToKey(d);
         },
         Program::ranker, 0, 2,
         [](const Deputy& d, const Outcome&, bool asRoot) {
             expectHardLinkReplaced(d, asRoot, kNobodyUid, d.bbsGroup);
         }},
        // Two accounts the ACL lets write: the run as root has only what both
        // could do, nobody's rights without a group, and nobody may not write
        // the directory: the first bulletin cannot be opened. The BBS
        // account's own run finds its link to a file it cannot write.
        {"TOPPOST.ASC is the BBS account's hard link to a root-only file, in root's directory its ACL lets two "
         "accounts write",
         kEveryone, kUnixPlaces, true,
         [](Deputy& d) {
             d.handOver();
             giveBulletinsByAcl(d, "u:" + std::to_string(d.bbs) + ":rwx,u:" + std::to_string(kOtherUser + 1) + ":rwx");
             plantHardLinkToKey(d);
         },
         Program::ranker, 2, 2,
         [](const Deputy& d, const Outcome& o, bool asRoot) {
             EXPECT_EQ(lstatOf(d.scene.at(kBulletin))->st_ino, lstatOf(d.secrets.key())->st_ino)
                 << "the link was replaced";
             if (!asRoot) return;
             const std::string message = messageFor(Message::open);
             ASSERT_GE(o.out.size(), message.size());
             EXPECT_EQ(o.out.substr(o.out.size() - message.size()), message);
             EXPECT_NE(o.err.find("opened with the rights of uid " + std::to_string(kNobodyUid) + ", who controls " +
                                  d.at("hk/bulletin")),
                       std::string::npos)
                 << o.err;
             EXPECT_EQ(readFile(d.scene.at("hk/bulletin/TOPPOST.ANS")), oldContent("TOPPOST.ANS"));
         }},
        {"TOPPOST.ASC is the BBS account's link to the BBS's own user.dat, named in capitals (no such file on a case-sensitive disk)", kEveryone, kUnixPlaces, false,
         [](Deputy& d) {
             d.handOver();
             const std::string asc = d.at(kBulletin);
             must(d.asBbs([&] { return ::unlink(asc.c_str()) == 0 && ::symlink("../data/USER.DAT", asc.c_str()) == 0; }),
                  "the BBS account's link");
         },
         Program::ranker, 2, 2,
         [](const Deputy& d, const Outcome& o, bool) {
             expectBbsFilesUntouched(d.scene);
             EXPECT_NE(o.err.find("user.dat, which the run only reads: never written)"), std::string::npos) << o.err;
         }},
        {"TOPPOST.ASC is the BBS account's link to the BBS's own user.dat, named as it is", kEveryone, kUnixPlaces, false,
         [](Deputy& d) {
             d.handOver();
             const std::string asc = d.at(kBulletin);
             must(d.asBbs([&] { return ::unlink(asc.c_str()) == 0 && ::symlink("../data/user.dat", asc.c_str()) == 0; }),
                  "the BBS account's link");
         },
         Program::ranker, 2, 2,
         [](const Deputy& d, const Outcome& o, bool) {
             expectBbsFilesUntouched(d.scene);
             EXPECT_NE(o.err.find("user.dat, which the run only reads: never written)"), std::string::npos) << o.err;
         }},
        {"user.dat is the BBS account's hard link to a root-only file", kEveryone, kUnixPlaces, true,
         [](Deputy& d) {
             d.handOver();
             const std::string key = d.secrets.key().string();
             const std::string user = d.at("hk/data/user.dat");
             must(d.asBbs([&] { return ::unlink(user.c_str()) == 0 && ::link(key.c_str(), user.c_str()) == 0; }),
                  "the BBS account's hard link");
         },
         Program::ranker, 1, 1,
         [](const Deputy& d, const Outcome& o, bool) {
             const std::string message = run::failureMessage(Reason::userFileMissing);
             ASSERT_GE(o.out.size(), message.size());
             EXPECT_EQ(o.out.substr(o.out.size() - message.size()), message);
             EXPECT_EQ(readFile(d.scene.at(kBulletin)), oldContent("TOPPOST.ASC"));
         }},
        {"a root-only HK.DAT of root's own in the BBS account's directory is still read", kRoot, kUnixPlaces, false,
         [](Deputy& d) {
             d.handOver();
             d.scene.chown("hk/HK.DAT", 0, 0);
             d.scene.chmod("hk/HK.DAT", 0600);
         },
         Program::ranker, 0, 0, [](const Deputy&, const Outcome&, bool) {}},
        {"the BBS account's 0600 user files in a data directory root owns and the BBS's group may write", kRoot,
         kUnixPlaces, false,
         [](Deputy& d) {
             d.handOver();
             for (const char* file : {"hk/data/user.dat", "hk/data/useridx.dat"}) d.scene.chmod(file, 0600);
             d.scene.chown("hk/data", 0, d.bbsGroup);
             d.scene.chmod("hk/data", 0775);
         },
         Program::ranker, 0, 0, [](const Deputy& d, const Outcome&, bool) { expectBbsFilesUntouched(d.scene); }},
        {"a bulletin made by an earlier root run in the BBS account's directory", kRoot, kUnixPlaces, false,
         [](Deputy& d) {
             d.handOver();
             d.scene.chown(kBulletin, 0, 0);
             d.scene.chmod(kBulletin, 0640);
         },
         Program::ranker, 0, 0,
         [](const Deputy& d, const Outcome&, bool) {
             const auto after = lstatOf(d.scene.at(kBulletin));
             ASSERT_TRUE(after);
             EXPECT_EQ(after->st_uid, 0u);
             EXPECT_EQ(after->st_gid, 0u);
             EXPECT_EQ(after->st_mode & 07777, 0640u);
         }},
        {"a new bulletin in the BBS account's directory is the BBS account's", kRoot, kUnixPlaces, false,
         [](Deputy& d) {
             d.handOver();
             d.scene.remove(kBulletin);
         },
         Program::ranker, 0, 0,
         [](const Deputy& d, const Outcome&, bool) {
             const auto after = lstatOf(d.scene.at(kBulletin));
             ASSERT_TRUE(after);
             EXPECT_EQ(after->st_uid, d.bbs);
             EXPECT_EQ(after->st_mode & 07777, 0644u);
             const auto other = lstatOf(d.scene.at("hk/bulletin/TOPPOST.ANS"));
             EXPECT_EQ(other->st_uid, d.bbs) << "an existing bulletin keeps its owner";
         }},
        {"an append-only bulletin directory", kEveryone, kUnixPlaces, false,
         [](Deputy& d) {
             d.scene.remove("hk/bulletin/TOPPOST.ANS");  // one new bulletin among them
             d.chattr("hk/bulletin", "a");
         },
         Program::ranker, 0, 0,
         [](const Deputy& d, const Outcome&, bool) {
             EXPECT_NE(chattrFlags(d.scene.at("hk/bulletin")) & FS_APPEND_FL, 0u);
         }},
        {"a bulletin bind-mounted over by a single file", kEveryone, kUnixPlaces, false,
         [](Deputy& d) {
             writeFile(d.scene.at("www/TOPPOST.SRC"), "old mounted\r\n");
             d.scene.own(d.scene.at("www/TOPPOST.SRC"));
             d.bindMount("www/TOPPOST.SRC", kBulletin, false);
         },
         Program::ranker, 0, 0,
         [](const Deputy& d, const Outcome&, bool) {
             EXPECT_EQ(readFile(d.scene.at("www/TOPPOST.SRC")), readFile(d.scene.at(kBulletin)));
         }},
        {"a read-only bulletin directory", kEveryone, kUnixPlaces, false,
         [](Deputy& d) { d.bindMount("hk/bulletin", "hk/bulletin", true); }, Program::ranker, 2, 2,
         [](const Deputy& d, const Outcome& o, bool) {
             EXPECT_NE(o.err.find("(a read-only file system: nothing was written)"), std::string::npos) << o.err;
             EXPECT_EQ(readFile(d.scene.at(kBulletin)), oldContent("TOPPOST.ASC"));
         }},
        {"an immutable bulletin", kEveryone, kUnixPlaces, false, [](Deputy& d) { d.chattr(kBulletin, "i"); },
         Program::ranker, 2, 2,
         [](const Deputy& d, const Outcome& o, bool) {
             EXPECT_NE(o.err.find("(an immutable file (chattr +i): left as it is"), std::string::npos) << o.err;
             EXPECT_EQ(readFile(d.scene.at(kBulletin)), oldContent("TOPPOST.ASC"));
         }},
        {"an append-only bulletin", kEveryone, kUnixPlaces, false, [](Deputy& d) { d.chattr(kBulletin, "a"); },
         Program::ranker, 2, 2,
         [](const Deputy& d, const Outcome& o, bool) {
             EXPECT_NE(o.err.find("(an append-only file (chattr +a): left as it is"), std::string::npos) << o.err;
             EXPECT_EQ(readFile(d.scene.at(kBulletin)), oldContent("TOPPOST.ASC"));
         }},
        // The account may write the file but not read it: its flags are
        // still known (the lookup tells them; the file cannot be opened to
        // ask).
        {"an immutable bulletin the BBS account may only write (0200)", kEveryone, kUnixPlaces, false,
         [](Deputy& d) {
             d.handOver();
             d.scene.chmod(kBulletin, 0200);
             d.chattr(kBulletin, "i");
         },
         Program::ranker, 2, 2,
         [](const Deputy& d, const Outcome& o, bool) {
             EXPECT_NE(o.err.find("(an immutable file (chattr +i): left as it is"), std::string::npos) << o.err;
             EXPECT_EQ(readFile(d.scene.at(kBulletin)), oldContent("TOPPOST.ASC"));
         }},
        {"an append-only bulletin the BBS account may only write (0200)", kEveryone, kUnixPlaces, false,
         [](Deputy& d) {
             d.handOver();
             d.scene.chmod(kBulletin, 0200);
             d.chattr(kBulletin, "a");
         },
         Program::ranker, 2, 2,
         [](const Deputy& d, const Outcome& o, bool) {
             EXPECT_NE(o.err.find("(an append-only file (chattr +a): left as it is"), std::string::npos) << o.err;
             EXPECT_EQ(readFile(d.scene.at(kBulletin)), oldContent("TOPPOST.ASC"));
         }},
        {"a bulletin with chattr d and A keeps them", kEveryone, kUnixPlaces, false,
         [](Deputy& d) {
             d.chattr(kBulletin, "dA");
         },
         Program::ranker, 0, 0,
         [](const Deputy& d, const Outcome&, bool) {
             EXPECT_EQ(chattrFlags(d.scene.at(kBulletin)) & (FS_NODUMP_FL | FS_NOATIME_FL),
                       unsigned{FS_NODUMP_FL | FS_NOATIME_FL});
         }},
        {"a bulletin with a user's extended attribute keeps it", kEveryone, kUnixPlaces, false,
         [](Deputy& d) {
             const std::string value = "from the SysOp";
             if (::setxattr(d.at(kBulletin).c_str(), "user.origin", value.data(), value.size(), 0) != 0) {
                 throw Unsupported(std::string("user extended attributes: ") + std::strerror(errno));
             }
         },
         Program::ranker, 0, 0,
         [](const Deputy& d, const Outcome&, bool) {
             std::string value(64, '\0');
             const ssize_t n = ::lgetxattr(d.at(kBulletin).c_str(), "user.origin", value.data(), value.size());
             value.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
             EXPECT_EQ(value, "from the SysOp");
         }},
        {"a new bulletin in a directory with a default ACL gets a plain create's mask", kEveryone, kUnixPlaces, false,
         [](Deputy& d) {
             if (!haveSetfacl()) throw Unsupported("setfacl (the acl package) is not installed");
             d.scene.remove(kBulletin);
             must(runQuietly("setfacl -d -m u:4242:rw,g::r '" + d.at("hk/bulletin") + "'") == 0, "setfacl -d");
             // What a plain create by the runner gives, beside it.
             const std::string plain = d.at("www/PLAIN");
             must(runQuietly("setfacl -d -m u:4242:rw,g::r '" + d.at("www") + "'") == 0, "setfacl -d");
             must(asAccount(d.scene.runner.uid, d.scene.runner.gid,
                            [&] {
                                ::umask(022);
                                const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
                                return fd >= 0 && ::close(fd) == 0;
                            }),
                  "a plain create");
         },
         Program::ranker, 0, 0,
         [](const Deputy& d, const Outcome&, bool) {
             const std::string made = accessListOf(d.scene.at(kBulletin));
             EXPECT_FALSE(made.empty());
             EXPECT_EQ(made, accessListOf(d.scene.at("www/PLAIN")));
             EXPECT_EQ(lstatOf(d.scene.at(kBulletin))->st_mode & 07777, lstatOf(d.scene.at("www/PLAIN"))->st_mode & 07777);
         }},
        {"hkview -o /dev/stdout onto a pipe", kEveryone, kEveryPlace, false, [](Deputy&) {}, Program::viewStdout, 0, 0,
         [](const Deputy&, const Outcome& o, bool) {
             EXPECT_NE(o.out.find("old TOPPOST.ASC"), std::string::npos) << o.out;
         }},
        {"hkstats top -o /dev/stdout onto a pipe", kEveryone, kEveryPlace, false,
         [](Deputy& d) { recordHistory(d, d.runner); }, Program::statsStdout, 0, 0,
         [](const Deputy&, const Outcome& o, bool) { EXPECT_FALSE(o.out.empty()); }},
        // No output is one of the BBS's own files, named in any case, whether it exists or not.
        {"hkview -o the BBS's user.dat named in another case", kEveryone, kEveryPlace, false, [](Deputy&) {},
         Program::viewToUserFile, 1, 1,
         [](const Deputy& d, const Outcome& o, bool) {
             expectBbsFilesUntouched(d.scene);
             EXPECT_NE(o.err.find("it is the BBS's USER.DAT, which is never written"), std::string::npos) << o.err;
         }},
        {"hkview -o the BBS's USERIDX.DAT before it exists", kEveryone, kEveryPlace, false,
         [](Deputy& d) { d.scene.remove("hk/data/useridx.dat"); }, Program::viewToIndexFile, 1, 1,
         [](const Deputy& d, const Outcome&, bool) {
             EXPECT_FALSE(fs::exists(d.scene.at("hk/data/USERIDX.DAT")));
             expectBbsFilesUntouched(d.scene);
         }},
        {"hkstats top -o the BBS's USER.DAT", kEveryone, kEveryPlace, false,
         [](Deputy& d) { recordHistory(d, d.runner); }, Program::statsToUserFile, 1, 1,
         [](const Deputy& d, const Outcome&, bool) { expectBbsFilesUntouched(d.scene); }},
        {"hkstats record --db the BBS's useridx.dat named in capitals", kEveryone, kEveryPlace, false, [](Deputy&) {},
         Program::statsDbUserFile, 1, 1, [](const Deputy& d, const Outcome&, bool) { expectBbsFilesUntouched(d.scene); }},
        // The history and the journal or WAL SQLite makes beside it by name
        // at any time: a run as root keeps none of them where the BBS account
        // may put a name first. As nobody, the BBS account is the runner.
        {"hkstats --db through the BBS account's link into a root-only directory", kEveryone, kUnixPlaces, false,
         [](Deputy& d) {
             d.handOver();
             const std::string target = (d.secrets.privateDirectory() / "history.db").string();
             const std::string link = d.at("hk/history.db");
             must(d.asBbs([&] { return ::symlink(target.c_str(), link.c_str()) == 0; }), "the BBS account's link");
         },
         Program::statsDbInBbs, 1, 1,
         [](const Deputy& d, const Outcome& o, bool asRoot) {
             for (const char* side : {"", "-journal", "-wal", "-shm"}) {
                 EXPECT_FALSE(fs::exists(d.secrets.privateDirectory() / (std::string("history.db") + side))) << side;
             }
             if (asRoot) {
                 EXPECT_NE(o.err.find("history " + d.at("hk/history.db") + " is where another account may change it ("),
                           std::string::npos)
                     << o.err;
             }
             expectBbsFilesUntouched(d.scene);
         }},
        {"hkstats --db below the BBS account's link to a root-only directory", kEveryone, kUnixPlaces, false,
         [](Deputy& d) {
             d.handOver();
             const std::string target = d.secrets.privateDirectory().string();
             const std::string link = d.at("hk/state");
             must(d.asBbs([&] { return ::symlink(target.c_str(), link.c_str()) == 0; }), "the BBS account's link");
         },
         Program::statsDbBelowBbs, 1, 1,
         [](const Deputy& d, const Outcome& o, bool asRoot) {
             EXPECT_FALSE(fs::exists(d.secrets.privateDirectory() / "history.db"));
             if (asRoot) {
                 EXPECT_NE(o.err.find("is where another account may change it ("), std::string::npos) << o.err;
             }
         }},
        // No link at all: the BBS account's own directory is still its to
        // change under a run as root (a -journal link put there first), and
        // the BBS account's own run keeps its history there.
        {"hkstats --db in the BBS account's directory", kEveryone, kUnixPlaces, false, [](Deputy& d) { d.handOver(); },
         Program::statsDbInBbs, 1, 0,
         [](const Deputy& d, const Outcome& o, bool asRoot) {
             if (asRoot) {
                 for (const char* side : {"", "-journal", "-wal", "-shm"}) {
                     EXPECT_FALSE(fs::exists(d.at(std::string("hk/history.db") + side))) << side;
                 }
                 EXPECT_NE(o.err.find("(uid " + std::to_string(d.bbs) + " controls "), std::string::npos) << o.err;
             } else {
                 EXPECT_EQ(lstatOf(d.at("hk/history.db"))->st_uid, d.bbs);
             }
             expectBbsFilesUntouched(d.scene);
         }},
    };
    return table;
}

std::vector<std::string> argumentsFor(Program program, const Scene& scene) {
    const std::string history = historyOf(scene).string();
    switch (program) {
        case Program::ranker: return {};
        case Program::viewPage: return {"--html", "--bbs", "-o", "C:\\WWW\\TOP10.HTML"};
        case Program::viewStdout: return {"--format", "plain", "-o", "/dev/stdout", kBulletinDos};
        case Program::viewToUserFile:
            return {"--format", "plain", "-o", scene.at("hk/data/User.Dat").string(), kBulletinDos};
        case Program::viewToIndexFile:
            return {"--format", "plain", "-o", scene.at("hk/data/USERIDX.DAT").string(), kBulletinDos};
        case Program::statsToUserFile: return {"top", "--db", history, "-o", scene.at("hk/data/USER.DAT").string()};
        case Program::statsDbUserFile: return {"record", "--db", scene.at("hk/data/USERIDX.DAT").string()};
        case Program::statsDbInBbs: return {"record", "--db", scene.at("hk/history.db").string()};
        case Program::statsDbBelowBbs: return {"record", "--db", scene.at("hk/state/history.db").string()};
        case Program::statsStdout: return {"top", "--db", history, "-o", "/dev/stdout"};
    }
    return {};
}

const char* executableFor(Program program) {
    switch (program) {
        case Program::ranker: return HK_RANKER_EXE;
        case Program::viewPage:
        case Program::viewStdout:
        case Program::viewToUserFile:
        case Program::viewToIndexFile: return HK_VIEW_EXE;
        default: return HK_STATS_EXE;
    }
}

// Every regular file under `root`, links not followed.
std::vector<fs::path> filesUnder(const fs::path& root) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_symlink() && entry.is_regular_file()) found.push_back(entry.path());
    }
    return found;
}

TEST_P(Replacement, NoOnesDeputy) {
    if (!runningAsRoot()) GTEST_SKIP() << "the BBS account's files and the root-only secrets need root";
    const auto& newBulletins = fresh();
    const KernelSettingsHeld held;
    const KernelSetting symlinks("fs/protected_symlinks", "0");
    const KernelSetting hardLinks("fs/protected_hardlinks", "0");
    const bool asRoot = GetParam().runner == Runner::self;
    int ran = 0;
    int index = 0;
    for (const Attack& attack : attacks()) {
        ++index;
        if (!forRunner(attack.runners) || (attack.places & (1u << static_cast<int>(GetParam().place))) == 0) continue;
        if (attack.hardLinks && !hardLinks.changed()) {
            std::cout << "[ replaced ] skipped \"" << attack.name << "\": fs.protected_hardlinks cannot be set here\n";
            continue;
        }
        SCOPED_TRACE(std::string(attack.name) + " on " + placeName(GetParam().place));
        const fs::path beside = volume_->unix() ? volume_->path() : volume_->path().parent_path();  // FAT: the disk
        const Secrets secrets(beside / ("secret" + std::to_string(index)));
        auto scene = newScene("deputy" + std::to_string(index));
        const Identity bbs = asRoot ? Identity{kOtherUser, kOtherGroup} : scene->runner;
        Deputy deputy{*scene, secrets, bbs.uid, bbs.gid, GetParam().runner, {}};
        try {
            attack.setup(deputy);
        } catch (const Unsupported& unsupported) {
            std::cout << "[ replaced ] skipped \"" << attack.name << "\": " << unsupported.what() << "\n";
            continue;
        }

        Launch launch{GetParam().runner, scene->root, std::nullopt};
        launch.program = executableFor(attack.program);
        launch.arguments = argumentsFor(attack.program, *scene);
        const Outcome outcome = runRanker(launch);
        ++ran;

        ASSERT_FALSE(outcome.hung);
        EXPECT_EQ(outcome.exitCode, asRoot ? attack.rootExit : attack.ordinaryExit) << outcome.out << outcome.err;
        attack.check(deputy, outcome, asRoot);
        // The secrets: untouched, and in nothing the run gave or wrote.
        EXPECT_EQ(secrets.snapshot(), secrets.before());
        EXPECT_EQ(outcome.out.find(Secrets::kMark), std::string::npos) << "the secret on standard output";
        EXPECT_EQ(outcome.err.find(Secrets::kMark), std::string::npos) << "the secret on standard error";
        // (The BBS account's own hard link to the secret, left as it is, is
        // the secret itself, not a copy.)
        for (const fs::path& file : filesUnder(scene->root)) {
            if (lstatOf(file)->st_ino == lstatOf(secrets.key())->st_ino) continue;
            EXPECT_EQ(readFile(file).find(Secrets::kMark), std::string::npos) << file;
        }
        // The other bulletins: new after a run of hkranker that succeeded.
        if (attack.program == Program::ranker && outcome.exitCode == 0) {
            for (const std::string& name : bulletinNames()) {
                const fs::path path = scene->at("hk/bulletin/" + name);
                EXPECT_EQ(readFile(path), newBulletins.at(name)) << name;
            }
        }
        EXPECT_EQ(temporariesUnder(scene->root), std::vector<std::string>{});
    }
    std::cout << "[ replaced ] " << ran << " deputy cases on " << placeName(GetParam().place) << " as "
              << (asRoot ? "root" : "nobody") << "\n";
}

INSTANTIATE_TEST_SUITE_P(Places, Replacement,
                         ::testing::Values(Setting{Place::disk, Runner::self}, Setting{Place::disk, Runner::nobody},
                                           Setting{Place::tmpfs, Runner::self},
                                           Setting{Place::tmpfs, Runner::nobody}, Setting{Place::fat, Runner::self},
                                           Setting{Place::fat, Runner::nobody}),
                         settingName);

}  // namespace
}  // namespace hk

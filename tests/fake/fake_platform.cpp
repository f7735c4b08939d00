/*
 * Stands in for the host in tests: files and directories in memory, standard input and output, a
 * console and an environment. Files are stored under a normalized key, so spellings that differ in
 * case or separator meet in one entry. Operations that a test can make fail pass through
 * `attempt`, which counts them and asks the failure hook before the work is done. An opened input
 * file goes back to the file system for each read, a stream works on its own copy, and a
 * replacement lives under a temporary name until it is put in place. The mutex guards the stored
 * state but is not held while hooks run.
 */
#include "fake/fake_platform.h"

#include <algorithm>
#include <cerrno>

#include "codec/ascii_case.h"

namespace hk::platform {

// The switch has no default, so a compiler can warn when an operation is added without a name.
const char* operationName(FileOperation operation) {
    switch (operation) {
        case FileOperation::open: return "open";
        case FileOperation::read: return "read";
        case FileOperation::create: return "create";
        case FileOperation::write: return "write";
        case FileOperation::flush: return "flush";
        case FileOperation::close: return "close";
        case FileOperation::rename: return "rename";
        case FileOperation::makeDirectory: return "makeDirectory";
        case FileOperation::flushDirectory: return "flushDirectory";
    }
    return "?";
}

namespace {

// Holds only the path and a reference, so the file system must outlive it. A change made between
// two reads is seen by the second, and a file removed meanwhile reads as zero bytes.
class FakeInputFile : public InputFile {
public:
    FakeInputFile(FakeFileSystem& files, std::string path) : files_(files), path_(std::move(path)) {}

    Result<std::size_t, FileError> readAt(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (files_.attempt(FileOperation::read, path_, offset)) {
            return FileError{path_, EIO, "failure injected by the test"};
        }
        return files_.read(path_, offset, buffer);
    }

    // The fake's paths are its host paths.
    const std::string& hostPath() const override { return path_; }

private:
    FakeFileSystem& files_;
    std::string path_;
};

// The steps must come in order: writes, `finish`, `putInPlace`, `flushDirectory`. Two flags keep
// that order, and a step that comes too early gets EBADF. Until `putInPlace` the final name keeps
// its old contents, or stays absent.
class FakeReplacementFile : public ReplacementFile {
public:
    FakeReplacementFile(FakeFileSystem& files, std::string finalPath, std::string tempPath)
        : files_(files), finalPath_(std::move(finalPath)), tempPath_(std::move(tempPath)) {
        // The temporary file is there from the start, empty, so a test can find it among the
        // paths.
        files_.setFile(tempPath_, "");
    }

    ~FakeReplacementFile() override {
        // A replacement given up at any point before the rename leaves no temporary file behind.
        if (!renamed_) files_.removeFile(tempPath_);
    }

    Status<FileError> write(std::string_view bytes) override {
        // Attempts are reported under the final path, so a test's hook can match the name it knows
        // rather than the numbered temporary one.
        if (files_.attempt(FileOperation::write, finalPath_)) return injected();
        content_.append(bytes);
        files_.setFile(tempPath_, content_);
        return {};
    }

    Status<FileError> finish() override {
        if (finished_) return FileError{finalPath_, EBADF, {}};
        // A failure at the flush means that the close is not attempted. Either failure leaves
        // `finished_` false, and then `putInPlace` refuses.
        for (const FileOperation step : {FileOperation::flush, FileOperation::close}) {
            if (files_.attempt(step, finalPath_)) return injected();
        }
        finished_ = true;
        return {};
    }

    // The directory is the path up to its last separator.
    Result<std::string, FileError> putInPlace() override {
        if (!finished_ || renamed_) return FileError{finalPath_, EBADF, {}};
        // When the rename fails, the final file is untouched and `renamed_` stays false, so the
        // destructor still removes the temporary file.
        if (files_.attempt(FileOperation::rename, finalPath_)) return injected();
        files_.removeFile(tempPath_);
        files_.setFile(finalPath_, content_);
        renamed_ = true;
        const std::size_t separator = finalPath_.find_last_of("\\/");
        // The separator is kept: "C:\BULL\A.TXT" gives "C:\BULL\". A bare name gives ".".
        return separator == std::string::npos ? std::string(".") : finalPath_.substr(0, separator + 1);
    }

    Status<FileError> flushDirectory() override {
        if (!renamed_) return FileError{finalPath_, EBADF, {}};
        if (files_.attempt(FileOperation::flushDirectory, finalPath_)) return injected();
        return {};
    }

private:
    FileError injected() const { return FileError{finalPath_, EIO, "failure injected by the test"}; }

    FakeFileSystem& files_;
    std::string finalPath_;
    std::string tempPath_;
    std::string content_;
    bool finished_ = false;
    bool renamed_ = false;
};

}  // namespace

// "data/User.dat" and "DATA\USER.DAT" both become "DATA\USER.DAT", as DOS takes names without
// regard to case. Every lookup in the stored files must go through this key.
std::string FakeFileSystem::keyOf(const std::string& path) {
    std::string key = path;
    for (char& c : key) {
        if (c == '/') c = '\\';
        c = codec::asciiUpper(c);
    }
    return key;
}

void FakeFileSystem::setFile(const std::string& path, std::string bytes) {
    std::lock_guard lock(mutex_);
    // An entry keeps the spelling it was first given: setting "a.txt" after "A.TXT" replaces the
    // bytes, but `paths` still shows "A.TXT".
    auto [it, inserted] = files_.try_emplace(keyOf(path), Entry{path, {}});
    it->second.bytes = std::move(bytes);
}

void FakeFileSystem::removeFile(const std::string& path) {
    std::lock_guard lock(mutex_);
    files_.erase(keyOf(path));
}

bool FakeFileSystem::exists(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return files_.count(keyOf(path)) != 0;
}

// Returns a copy, which stays valid once the lock is released.
std::optional<std::string> FakeFileSystem::contents(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = files_.find(keyOf(path));
    if (it == files_.end()) return std::nullopt;
    return it->second.bytes;
}

// The names are in the spelling they were given, but in the order of their keys.
std::vector<std::string> FakeFileSystem::paths() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& [key, entry] : files_) names.push_back(entry.name);
    return names;
}

// Failed attempts are included, since counting comes before the hook is asked.
int FakeFileSystem::count(FileOperation operation) const {
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(operation);
    return it == counts_.end() ? 0 : it->second;
}

// The block ends the lock before the hook is called, so the hook may itself ask for contents or
// counts. The attempt is already counted by then: a hook that wants the third read to fail tests
// for a count of 3.
bool FakeFileSystem::attempt(FileOperation operation, const std::string& path, std::uint64_t offset) {
    {
        std::lock_guard lock(mutex_);
        ++counts_[operation];
        if (keepJournal) journal_.push_back(Attempt{operation, path, offset});
    }
    return failWhen && failWhen(operation, path);
}

// Works in two passes, because `limitRead` is a hook and must run without the lock. The first pass
// finds how many bytes could be had, the second copies them.
std::size_t FakeFileSystem::read(const std::string& path, std::uint64_t offset,
                                 std::span<std::uint8_t> buffer) {
    std::size_t wanted = 0;
    {
        std::lock_guard lock(mutex_);
        const auto it = files_.find(keyOf(path));
        if (it == files_.end()) return 0;
        const std::string& bytes = it->second.bytes;
        // Reading at or past the end gives 0, and this test also keeps the subtraction below from
        // wrapping. With 10 bytes, offset 8 and a buffer of 512, `wanted` becomes 2.
        if (offset >= bytes.size()) return 0;
        wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>(buffer.size(), bytes.size() - offset));
    }
    // The hook can only shorten a read; a larger answer is cut back by the minimum.
    if (limitRead) wanted = std::min(wanted, limitRead(path, offset, wanted));
    std::lock_guard lock(mutex_);
    // The file is looked up and measured again, since it may have been removed or shortened while
    // the lock was free.
    const auto it = files_.find(keyOf(path));
    if (it == files_.end()) return 0;
    const std::string& bytes = it->second.bytes;
    if (offset >= bytes.size()) return 0;
    wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, bytes.size() - offset));
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), wanted, buffer.begin());
    return wanted;
}

// Stays empty unless `keepJournal` was set before the attempts were made.
std::vector<FakeFileSystem::Attempt> FakeFileSystem::journal() const {
    std::lock_guard lock(mutex_);
    return journal_;
}

Result<std::unique_ptr<InputFile>, FileError> FakeFileSystem::openForReading(const std::string& dosPath) {
    {
        std::lock_guard lock(mutex_);
        // Recorded before the attempt, so opens that fail are listed too.
        readOpens_.push_back(dosPath);
    }
    // An injected failure comes before the check for existence, so it wins over ENOENT.
    if (attempt(FileOperation::open, dosPath)) return FileError{dosPath, EIO, "failure injected by the test"};
    if (!exists(dosPath)) return FileError{dosPath, ENOENT, {}};
    return std::unique_ptr<InputFile>(std::make_unique<FakeInputFile>(*this, dosPath));
}

Result<std::unique_ptr<ReplacementFile>, FileError> FakeFileSystem::createReplacement(
    const std::string& dosPath) {
    std::string temp;
    {
        std::lock_guard lock(mutex_);
        replacements_.push_back(dosPath);
        // "A.TXT" gets "A.TXT.~hk1", then "A.TXT.~hk2". The counter keeps two replacements of the
        // same file apart.
        temp = dosPath + ".~hk" + std::to_string(++temporaries_);
    }
    // No temporary file exists yet, so a failure here has nothing to clean up.
    if (attempt(FileOperation::create, dosPath)) return FileError{dosPath, EIO, "failure injected by the test"};
    return std::unique_ptr<ReplacementFile>(std::make_unique<FakeReplacementFile>(*this, dosPath, std::move(temp)));
}

namespace {

// Hands out a copy of the bytes in pieces of at most 4096 bytes, so that
// readers meet more than one piece.
class FakeInputStream : public InputStream {
public:
    explicit FakeInputStream(std::string bytes) : bytes_(std::move(bytes)) {}
    Result<std::size_t, FileError> read(std::span<std::uint8_t> buffer) override {
        // `at_` never passes the size, so the subtraction cannot wrap. Given a large buffer, 10000
        // bytes come as 4096, 4096 and 1808, and then 0 for the end.
        const std::size_t n = std::min({buffer.size(), bytes_.size() - at_, std::size_t{4096}});
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, buffer.begin());
        at_ += n;
        return n;
    }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

}  // namespace

Result<OpenedStream, FileError> FakeFileSystem::openHostStream(const std::string& hostPath) {
    if (attempt(FileOperation::open, hostPath)) return FileError{hostPath, EIO, "failure injected by the test"};
    auto bytes = contents(hostPath);
    if (!bytes) return FileError{hostPath, ENOENT, {}};
    // The stream owns a copy, so later changes to the file do not reach it. The one
    // `modifiedSeconds` serves for all files.
    return OpenedStream{std::make_unique<FakeInputStream>(std::move(*bytes)), modifiedSeconds};
}

Result<OpenedStream, FileError> FakeFileSystem::openStandardInput() {
    // Each call starts again from the first byte, and neither the counts nor the failure hook are
    // involved.
    return OpenedStream{std::make_unique<FakeInputStream>(standardInput), 0};
}

Result<std::string, FileError> FakeFileSystem::readHostFile(const std::string& hostPath, std::uint64_t limit) {
    auto opened = openHostStream(hostPath);
    if (!opened) return opened.error();
    // Counts as one read however many pieces the stream hands out.
    if (attempt(FileOperation::read, hostPath)) return FileError{hostPath, EIO, "failure injected by the test"};
    return readWhole(*opened.value().stream, hostPath, limit);
}

// A directory has size 0, while a missing path has no size at all.
std::optional<std::uint64_t> FakeFileSystem::hostFileSize(const std::string& hostPath) {
    if (isDirectory(hostPath)) return 0;
    const auto bytes = contents(hostPath);
    if (!bytes) return std::nullopt;
    return bytes->size();
}

bool FakeFileSystem::sameHostFile(const std::string& hostPath, const std::string& otherHostPath) {
    // Equal names are not enough: a path at which nothing exists is not the same file even as
    // itself.
    return keyOf(hostPath) == keyOf(otherHostPath) && (exists(hostPath) || isDirectory(hostPath));
}

Status<FileError> FakeFileSystem::createDirectories(const std::string& hostPath) {
    // Each directory on the way, from the top: a file in the way is ENOTDIR.
    for (std::size_t end = 0; end != std::string::npos;) {
        // "/a/b" gives "/a" and then, with `end` at npos, the whole path, which ends the loop.
        // Searching from `end + 1` steps over the leading slash.
        end = hostPath.find('/', end + 1);
        std::string directory = hostPath.substr(0, end);
        while (directory.size() > 1 && directory.back() == '/') directory.pop_back();
        // Directories already there are not attempted, so the count of makeDirectory covers only
        // those that had to be made.
        if (directory.empty() || isDirectory(directory)) continue;
        if (exists(directory)) return FileError{directory, ENOTDIR, {}};
        // Directories made higher up stay when a lower one fails.
        if (attempt(FileOperation::makeDirectory, directory)) {
            return FileError{directory, EACCES, "failure injected by the test"};
        }
        std::lock_guard lock(mutex_);
        directories_.insert(keyOf(directory));
    }
    return {};
}

bool FakeFileSystem::isDirectory(const std::string& path) const {
    // `keyOf` has turned slashes into backslashes, so only those need stripping below. Directories
    // are stored without a trailing separator.
    std::string key = keyOf(path);
    while (key.size() > 1 && key.back() == '\\') key.pop_back();
    std::lock_guard lock(mutex_);
    return directories_.count(key) != 0;
}

HostFileFacts FakeFileSystem::inspectHostFile(const std::string& hostPath, std::size_t headBytes) {
    HostFileFacts facts;
    // A directory exists but is not marked regular, which is how a caller tells it from a file.
    if (isDirectory(hostPath)) {
        facts.exists = true;
        return facts;
    }
    const auto bytes = contents(hostPath);
    if (!bytes) return facts;
    facts.exists = true;
    facts.regular = true;
    facts.size = bytes->size();
    // A file that cannot be opened still reports its existence and size; only its head is left
    // out.
    if (!attempt(FileOperation::open, hostPath)) facts.head = bytes->substr(0, headBytes);
    return facts;
}

Result<bool, FileError> FakeFileSystem::createPrivateFile(const std::string& hostPath) {
    // A name already taken is the answer false, not an error, and the failure hook is not asked.
    if (exists(hostPath) || isDirectory(hostPath)) return false;
    if (attempt(FileOperation::create, hostPath)) return FileError{hostPath, EACCES, "failure injected by the test"};
    setFile(hostPath, {});
    // The lock is taken only now because `setFile` takes it itself.
    std::lock_guard lock(mutex_);
    privateFiles.insert(hostPath);
    return true;
}

Status<FileError> FakeFileSystem::removeHostFile(const std::string& hostPath) {
    // Succeeds whether or not the file was there.
    removeFile(hostPath);
    return {};
}

Result<std::string, FileError> FakeFileSystem::copyToPrivateDirectory(const std::vector<std::string>& hostPaths) {
    std::string directory;
    {
        std::lock_guard lock(mutex_);
        directory = "/private-" + std::to_string(++privateDirectories_);
    }
    if (attempt(FileOperation::create, directory)) return FileError{directory, EACCES, "failure injected by the test"};
    // Making the directory is an attempt of its own, so a test can fail either the create or the
    // makeDirectory.
    if (auto made = createDirectories(directory); !made) return made.error();
    for (const std::string& path : hostPaths) {
        const auto bytes = contents(path);
        // Files that do not exist are passed over, so the copy may hold fewer than were asked for.
        if (!bytes) continue;
        // Only the last part of the path is kept. For a bare name find_last_of gives npos, and
        // adding 1 wraps to 0, which takes the whole name. Two sources with the same last part
        // share one copy, the later one's bytes.
        setFile(directory + "/" + path.substr(path.find_last_of("/\\") + 1), *bytes);
    }
    return directory;
}

void FakeFileSystem::removePrivateDirectory(const std::string& directory) {
    // The separator at the end keeps "/private-1" from matching the files of "/private-10".
    const std::string prefix = keyOf(directory + "/");
    std::lock_guard lock(mutex_);
    std::erase_if(files_, [&](const auto& entry) { return entry.first.starts_with(prefix); });
    directories_.erase(keyOf(directory));
}

Status<FileError> FakeByteOutput::write(std::string_view text) {
    // A failed write adds nothing to `bytes`.
    if (failWrites) return FileError{"standard output", EIO, "failure injected by the test"};
    bytes.append(text);
    return {};
}

std::string FakeConsole::text() const {
    std::string all;
    for (const auto& piece : pieces) all += piece.text;
    return all;
}

// A variable set to an empty string is returned as such; only one that is not set gives nothing.
std::optional<std::string> FakeEnvironment::lookup(std::string_view name) const {
    const auto it = variables.find(name);
    if (it == variables.end()) return std::nullopt;
    return it->second;
}

}  // namespace hk::platform

/*
 * Builds directories of files and publishes them under a symbolic link. A set is made with
 * createDirectory and writeNewFile, which flushes each file; replaceLink then flushes the set's
 * directory and switches the link with a single rename. A set must be complete before replaceLink
 * is called, since readers may follow the link at once.
 */
#include "platform/posix_directory_sets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/dos_path.h"

namespace hk::platform {

namespace {

// The default argument takes errno at the moment of the call, so a caller that makes another
// system call first must save the error and pass it.
FileError failure(const std::string& hostPath, int error = errno) { return FileError{hostPath, error, {}}; }

// Flushes the directory's entries; a file system that cannot is no failure.
int syncDirectoryOf(const std::string& hostPath) {
    const std::string directory = splitDirectory(hostPath).first;
    const int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    const int error = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP ? 0 : errno;
    ::close(fd);
    return error;
}

}  // namespace

Status<FileError> PosixDirectorySets::createDirectory(const std::string& hostPath) {
    if (::mkdir(hostPath.c_str(), 0777) != 0) return failure(hostPath);
    return {};
}

Status<FileError> PosixDirectorySets::writeNewFile(const std::string& hostPath, std::string_view bytes) {
    // O_EXCL makes a name that already exists, even as a dangling link, fail with EEXIST, so no
    // file is overwritten.
    const int fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return failure(hostPath);
    int error = 0;
    while (!bytes.empty() && error == 0) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno != EINTR) error = errno;
            continue;
        }
        // A write may take fewer bytes than offered: if 4 of 10 go out, the next round offers the
        // other 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (error == 0 && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
    // The file is closed even after an error, but the first error is the one reported.
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    if (error != 0) return failure(hostPath, error);
    return {};
}

Result<std::optional<std::string>, FileError> PosixDirectorySets::linkTarget(const std::string& hostPath) {
    struct stat info {};
    if (::lstat(hostPath.c_str(), &info) != 0) {
        // An empty optional says that no link is there yet, which is not a failure.
        if (errno == ENOENT) return std::optional<std::string>{};
        return failure(hostPath);
    }
    if (!S_ISLNK(info.st_mode)) {
        return FileError{hostPath, 0, "it is not a symbolic link: a set is published only under a link"};
    }
    std::vector<char> buffer(static_cast<std::size_t>(info.st_size) + 256);
    const ssize_t length = ::readlink(hostPath.c_str(), buffer.data(), buffer.size());
    if (length < 0) return failure(hostPath);
    // readlink adds no terminating zero, so the length it returned bounds the string.
    return std::optional<std::string>{std::string(buffer.data(), static_cast<std::size_t>(length))};
}

Status<FileError> PosixDirectorySets::replaceLink(const std::string& hostPath, const std::string& target) {
    // What the new link names is on disk before the link is: after a crash
    // the link names the old set or a whole new one.
    const std::string named = target.starts_with('/') ? target : splitDirectory(hostPath).first + target;
    if (const int fd = ::open(named.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        const int error = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP ? 0 : errno;
        ::close(fd);
        if (error != 0) return failure(named, error);
    }
    const std::string temporary = hostPath + ".new-link";
    // A link left by an interrupted run would make symlink fail with EEXIST.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return failure(temporary);
    if (::symlink(target.c_str(), temporary.c_str()) != 0) return failure(temporary);
    // rename replaces the link itself, not the directory it leads to, and at no moment is the name
    // missing.
    if (::rename(temporary.c_str(), hostPath.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failure(hostPath, error);
    }
    if (const int error = syncDirectoryOf(hostPath); error != 0) return failure(hostPath, error);
    return {};
}

Status<FileError> PosixDirectorySets::removeDirectory(const std::string& hostPath) {
    DIR* directory = ::opendir(hostPath.c_str());
    if (directory == nullptr) {
        if (errno == ENOENT) return {};
        return failure(hostPath);
    }
    std::vector<std::string> names;
    // The names are gathered before the first unlink, so that removals do not disturb the listing.
    // Sets are flat: a subdirectory makes unlink fail and ends the removal there.
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(directory);
    for (const std::string& name : names) {
        const std::string path = hostPath + "/" + name;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return failure(path);
    }
    if (::rmdir(hostPath.c_str()) != 0 && errno != ENOENT) return failure(hostPath);
    return {};
}

}  // namespace hk::platform

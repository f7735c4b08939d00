/*
 * Wraps the POSIX calls for reading a whole file, writing standard output and asking about the
 * terminal and environment. Descriptors opened here are closed on each way out; standard input
 * belongs to the process and stays open.
 */
#include "view/host.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace hk::view {

std::optional<std::string> readHostFile(const std::string& hostPath, std::string& error) {
    const bool standardInput = hostPath == "-";
    const int fd = standardInput ? STDIN_FILENO : ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    // Opening a directory read-only succeeds, so it is turned away here, before any read.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        if (!standardInput) ::close(fd);
        error = std::strerror(EISDIR);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Taken before close(), which may overwrite errno.
            error = std::strerror(errno);
            if (!standardInput) ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    if (!standardInput) ::close(fd);
    return bytes;
}

bool writeStandardOutput(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        // write() may accept only part of the bytes; the loop goes on with the remainder.
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

bool standardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace hk::view

/*
 * Runs a program in a forked child and collects its exit code and both output streams. Arguments
 * and environment are made ready before the fork, since the child may not allocate memory
 * afterwards. The parent reads standard output from a pipe until it ends, then waits for the
 * child, and only then reads standard error from the temporary file.
 */
#include "support/host_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace hk::testing {

HostRunResult runHostProgram(const std::string& executable, const HostRunOptions& options) {
    std::vector<std::string> argvStrings{executable};
    argvStrings.insert(argvStrings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    // These pointers lead into argvStrings, which must not change from here until execve.
    for (std::string& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : options.environment) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Standard error goes to an unnamed file, read back once the child is
    // done, so that neither stream can fill and stall the other.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> errFile(std::tmpfile(), &std::fclose);
    if (!errFile) throw std::runtime_error("tmpfile failed");
    const int errFd = ::fileno(errFile.get());
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        const int devNull = ::open("/dev/null", O_RDWR);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        ::setsid();  // no controlling terminal: the banner goes to standard error
        // An ignored signal stays ignored across execve, so the limit reaches the program as a
        // failed write instead of killing it.
        if (options.fileSizeLimit) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // _exit skips the exit handlers and stdio buffers copied from the parent, which exit would
        // run and flush a second time.
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) _exit(126);
        ::execve(executable.c_str(), argv.data(), envp.data());
        // Reached only when execve fails.
        _exit(127);
    }
    ::close(pipeFds[1]);
    HostRunResult result;
    char buffer[4096];
    for (;;) {
        // Returns 0 once no write end is open, which is why the parent closed its own first.
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal leaves exitCode at -1.
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    for (off_t at = 0;;) {
        // The child shares this descriptor's file offset and has moved it by writing, so reading
        // goes by explicit positions from 0.
        const ssize_t n = ::pread(errFd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.err.append(buffer, static_cast<std::size_t>(n));
        at += n;
    }
    return result;
}

}  // namespace hk::testing

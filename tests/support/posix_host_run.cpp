/*
 * Runs host programs for the tests through fork and execve, either to completion with both output
 * streams captured, or in the background as a HostChild whose output goes to a log file. The
 * parent builds the argument and environment arrays before fork, and the child only rewires
 * descriptors, applies its options and calls execve. A child that cannot be set up or started
 * reports it through exit code 126 or 127. HostChild keeps the process id until the child is
 * reaped, and done_ then guards the stored exit code.
 */
#include "support/host_run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace hk::test {

namespace {

// Reads both pipes to their ends, whichever the child writes first, so a
// child that fills one pipe while the test waits on the other cannot stall.
void drain(int outFd, int errFd, std::string& out, std::string& err) {
    pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
    // sinks runs parallel to fds, so the index that poll reports on also picks the string to
    // append to.
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    char buffer[4096];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up sets revents too, so what is left in a pipe after the child ends is still
            // read until read returns 0.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::close(fds[i].fd);
                // poll ignores entries with a negative descriptor, so the other pipe can still be
                // waited on alone.
                fds[i].fd = -1;
                --open;
                continue;
            }
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
        }
    }
}

}  // namespace

HostRunResult runHostProgram(const std::string& executable, const HostRunOptions& options) {
    std::vector<std::string> argvStrings{executable};
    argvStrings.insert(argvStrings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<char*> argv;
    // The pointers refer into argvStrings, so that vector must be complete before the first is
    // taken and must not change before execve.
    for (std::string& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : options.environment) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls from here on. dup2 clears O_CLOEXEC on
        // the copies; the pipes' own ends close at execve.
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        if (devNull > STDERR_FILENO) ::close(devNull);
        ::setsid();
        // An ignored signal stays ignored across execve, so a write past the limit fails with an
        // error in the program instead of killing it.
        if (options.fileSizeLimit) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{*options.fileSizeLimit, *options.fileSizeLimit};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // The group goes first, because after setuid has given up root, setgid would be refused.
        if (options.runAs && (::setgid(*options.runAs) != 0 || ::setuid(*options.runAs) != 0)) _exit(126);
        // Entered under the new uid, so a directory that user may not enter also gives 126.
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) _exit(126);
        ::execve(executable.c_str(), argv.data(), envp.data());
        // Reached only when execve fails; _exit leaves the parent's exit handlers and buffered
        // output alone.
        _exit(127);
    }
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    HostRunResult result;
    // Draining comes before waitpid, since a child blocked on a full pipe would never exit. It
    // ends only because the parent's write ends are closed by now.
    drain(outPipe[0], errPipe[0], result.out, result.err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

int runShellScript(const std::string& script) {
    const int status = std::system(script.c_str());
    // A shell that could not be started, or that a signal ended, gives -1.
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool runningAsRoot() { return ::geteuid() == 0; }

HostChild::HostChild(const std::string& executable, const HostRunOptions& options, const std::string& logPath) {
    std::vector<std::string> argvStrings{executable};
    argvStrings.insert(argvStrings.end(), options.arguments.begin(), options.arguments.end());
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : options.environment) envStrings.push_back(name + "=" + value);
    std::vector<char*> argv;
    for (std::string& a : argvStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Opened before setuid, so the log is created under the test's own uid. Both streams share
        // one file offset and so do not overwrite each other.
        const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        const int devNull = ::open("/dev/null", O_RDONLY);
        ::dup2(devNull, STDIN_FILENO);
        ::setsid();
        if (options.runAs && (::setgid(*options.runAs) != 0 || ::setuid(*options.runAs) != 0)) _exit(126);
        if (!options.workingDirectory.empty() && ::chdir(options.workingDirectory.c_str()) != 0) _exit(126);
        ::execve(executable.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    id_ = pid;
}

HostChild::~HostChild() {
    if (done_) return;
    // SIGKILL cannot be caught, so the wait that follows ends and leaves no zombie.
    kill();
    wait();
}

bool HostChild::running() {
    if (done_) return false;
    int status = 0;
    const pid_t got = ::waitpid(static_cast<pid_t>(id_), &status, WNOHANG);
    // 0 means still running. Any other answer is final: the child is reaped and its status cannot
    // be fetched again, so it is stored for wait().
    if (got == 0) return true;
    done_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    killed_ = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return false;
}

int HostChild::wait() {
    if (done_) return exitCode_;
    int status = 0;
    while (::waitpid(static_cast<pid_t>(id_), &status, 0) < 0 && errno == EINTR) {
    }
    done_ = true;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    killed_ = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return exitCode_;
}

void HostChild::kill() {
    // Once the child is reaped its id may belong to another process, so no signal is sent after
    // done_.
    if (!done_) ::kill(static_cast<pid_t>(id_), SIGKILL);
}

bool hostLimitsFileSizes() { return true; }

void setTestEnvironment(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name.c_str());
    }
}

}  // namespace hk::test

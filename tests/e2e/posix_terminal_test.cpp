// hkranker run from a terminal: the banner goes to the controlling terminal
// itself (a pseudo-terminal here), coloured where the terminal and the
// environment allow it, and never to standard error or standard output.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/version.h"
#include "support/fixture.h"

namespace hk {
namespace {

struct TerminalRun {
    std::string terminal;  // what reached the pseudo-terminal
    std::string out;       // standard output (a file)
    std::string err;       // standard error (a file)
    int status = -1;
    bool started = false;  // false: the host gave no pseudo-terminal
};

std::string readAll(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return bytes;  // end of file, or EIO once the terminal's last user is gone
        }
    }
}

// Runs hkranker with no BBS (it fails after the banner) in a session of its
// own whose controlling terminal is a raw pseudo-terminal, with standard
// output and standard error in files, and the environment variables given.
TerminalRun runOnTerminal(const std::vector<std::string>& environment) {
    test::TempDir dir;
    const std::string outPath = (dir.path() / "out").string();
    const std::string errPath = (dir.path() / "err").string();
    std::vector<char*> envp;
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    std::string hk = "HK=" + (dir.path() / "none").string() + "/";
    envp.push_back(hk.data());
    envp.push_back(nullptr);

    termios raw{};
    ::cfmakeraw(&raw);  // no line-end translation: the bytes as written
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, &raw, nullptr);
    if (child == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
        char* argv[] = {const_cast<char*>(HK_RANKER_EXE), nullptr};
        ::execve(HK_RANKER_EXE, argv, envp.data());
        ::_exit(127);
    }
    TerminalRun run;
    if (child < 0) return run;
    run.started = true;
    run.terminal = readAll(master);
    ::waitpid(child, &run.status, 0);
    ::close(master);
    run.out = test::readHostFile(outPath);
    run.err = test::readHostFile(errPath);
    return run;
}

std::string banner(bool colour) {
    const auto mark = [colour](const char* ansi) { return colour ? std::string(ansi) : std::string(); };
    return mark("\x1b[0;1;33m") + "HKRanker v" + kVersionText + " " + mark("\x1b[0;1;31m") + "\xc2\xb7 " +
           kBuildDateText + " \xc2\xb7" + mark("\x1b[0;1;37m") + " Hollyhock Top Ten User Compiler\r\n" +
           mark("\x1b[0;1;34m") + kCopyrightText + "\r\nFor use with the Hollyhock BBS System.\r\n\n" +
           mark("\x1b[0m");
}

struct TerminalCase {
    const char* name;
    std::vector<std::string> environment;
    bool colour;
};

TEST(Terminal, TheBannerGoesToTheControllingTerminalAlone) {
    const TerminalCase cases[] = {
        {"colour terminal", {"TERM=xterm"}, true},
        {"NO_COLOR set", {"TERM=xterm", "NO_COLOR=1"}, false},
        {"NO_COLOR empty", {"TERM=xterm", "NO_COLOR="}, true},
        {"dumb terminal", {"TERM=dumb"}, false},
    };
    for (const TerminalCase& c : cases) {
        const TerminalRun run = runOnTerminal(c.environment);
        if (!run.started) GTEST_SKIP() << "no pseudo-terminal on this host (forkpty failed)";
        ASSERT_TRUE(WIFEXITED(run.status)) << c.name;
        EXPECT_EQ(WEXITSTATUS(run.status), 1) << c.name;  // no HK.DAT
        EXPECT_EQ(run.terminal, banner(c.colour)) << c.name;
        EXPECT_EQ(run.err.find("HKRanker v"), std::string::npos) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find("HK.DAT"), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(run.out.find("HKRanker v"), std::string::npos) << c.name << ": " << run.out;
        EXPECT_FALSE(run.out.empty()) << c.name;  // the failure's message
    }
}

}  // namespace
}  // namespace hk

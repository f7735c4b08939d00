// hk_pairs: times whole processes side by side, round after round, so that
// every command meets the same state of the machine as the one it is
// compared with.
//
//   hk_pairs [--runs=N] [--warmup=N] [--evict=FILE]... [--drop-caches] [--fresh=SOURCE:COPY]...
//            -- NAME [VAR=VALUE]... PROGRAM ARG... [-- NAME [VAR=VALUE]... PROGRAM ARG...]...
//
// A command's VAR=VALUE words set variables of its environment (the rest is
// hk_pairs' own); PROGRAM is started directly (posix_spawn), no shell around it.
//
// Each round runs every command once, the order turned round every other
// round (A B, B A, ...). With --evict, the files named are dropped from the
// page cache before every timed run (and every warm-up), so every run reads
// them from the disk: a cold run. With --drop-caches, the whole page cache
// is written back (sync) and dropped (/proc/sys/vm/drop_caches) before every
// run instead: the programs and their libraries are read from the disk too.
// With --fresh, COPY is made anew from SOURCE before every run (written to
// the disk, fdatasync, and COPY-wal and COPY-shm removed), for a command
// that changes a file. The children start in a session of their
// own, without a controlling terminal, with standard output and standard
// error on /dev/null. A child that exits other than 0 stops the measurement.
//
// Prints, per command, the median and the lowest wall time in milliseconds
// and, for every command but the first, the median over the rounds of its
// time divided by the first command's time in the same round. Each
// --ratio=A/B (command names) adds the median over the rounds of A's time
// divided by B's in the same round.
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "floor.h"

extern char** environ;

namespace {

struct Command {
    std::string name;
    std::vector<std::string> environment;  // VAR=VALUE set for this command
    std::vector<std::string> argv;
    std::vector<double> milliseconds;
};

double runOnce(const Command& command) {
    std::vector<char*> argv;
    for (const std::string& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : command.environment) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e != nullptr; ++e) {
        const char* equals = std::strchr(*e, '=');
        const std::size_t nameBytes = equals ? static_cast<std::size_t>(equals - *e) + 1 : std::strlen(*e);
        bool overridden = false;
        for (const std::string& mine : command.environment) overridden |= mine.compare(0, nameBytes, *e, nameBytes) == 0;
        if (!overridden) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0) {
        std::fprintf(stderr, "hk_pairs: cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    const auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "hk_pairs: %s did not exit 0\n", command.name.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void dropCaches() {
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0 || ::write(fd, "3\n", 2) != 2) {
        std::fprintf(stderr, "hk_pairs: cannot drop the page cache (needs root)\n");
        std::exit(1);
    }
    ::close(fd);
}

struct Fresh {
    std::string source;
    std::string copy;
};

void makeFresh(const Fresh& fresh) {
    for (const char* suffix : {"-wal", "-shm", "-journal"}) ::unlink((fresh.copy + suffix).c_str());
    const int in = ::open(fresh.source.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(fresh.copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
        std::fprintf(stderr, "hk_pairs: cannot copy %s to %s\n", fresh.source.c_str(), fresh.copy.c_str());
        std::exit(1);
    }
    static char buffer[1 << 20];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 || (n > 0 && ::write(out, buffer, static_cast<std::size_t>(n)) != n)) {
            std::fprintf(stderr, "hk_pairs: cannot copy %s\n", fresh.source.c_str());
            std::exit(1);
        }
        if (n == 0) break;
    }
    // Flushed, so that the run does not pay for writing back the copy.
    if (::fdatasync(out) != 0) std::exit(1);
    ::close(in);
    ::close(out);
}

void evict(const std::vector<std::string>& files) {
    for (const std::string& f : files) {
        if (!hk::bench::evictFromCache(f.c_str())) {
            std::fprintf(stderr, "hk_pairs: cannot evict %s\n", f.c_str());
            std::exit(1);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 21;
    int warmup = 3;
    std::vector<std::string> evicted;
    bool drop = false;
    std::vector<Fresh> fresh;
    std::vector<std::pair<std::string, std::string>> ratioPairs;
    std::vector<Command> commands;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0) {
            runs = std::atoi(argv[i] + 7);
        } else if (std::strncmp(argv[i], "--warmup=", 9) == 0) {
            warmup = std::atoi(argv[i] + 9);
        } else if (std::strncmp(argv[i], "--evict=", 8) == 0) {
            evicted.emplace_back(argv[i] + 8);
        } else if (std::strncmp(argv[i], "--ratio=", 8) == 0 && std::strchr(argv[i] + 8, '/') != nullptr) {
            const char* slash = std::strchr(argv[i] + 8, '/');
            ratioPairs.emplace_back(std::string(static_cast<const char*>(argv[i] + 8), slash), std::string(slash + 1));
        } else if (std::strcmp(argv[i], "--drop-caches") == 0) {
            drop = true;
        } else if (std::strncmp(argv[i], "--fresh=", 8) == 0 && std::strchr(argv[i] + 8, ':') != nullptr) {
            const char* colon = std::strchr(argv[i] + 8, ':');
            fresh.push_back(Fresh{std::string(static_cast<const char*>(argv[i] + 8), colon), std::string(colon + 1)});
        } else {
            std::fprintf(stderr, "hk_pairs: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    while (i < argc) {  // at a "--"
        Command command;
        for (++i; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
            if (command.name.empty()) {
                command.name = argv[i];
            } else if (command.argv.empty() && std::strchr(argv[i], '=') != nullptr) {
                command.environment.emplace_back(argv[i]);
            } else {
                command.argv.emplace_back(argv[i]);
            }
        }
        if (command.argv.empty()) {
            std::fprintf(stderr, "hk_pairs: a command needs a name and a program\n");
            return 2;
        }
        commands.push_back(std::move(command));
    }
    if (commands.empty() || runs < 1) {
        std::fprintf(stderr,
                     "usage: hk_pairs [--runs=N] [--warmup=N] [--evict=FILE]... [--drop-caches] [--fresh=SOURCE:COPY]...\n"
                     "                -- NAME PROGRAM ARG... [-- ...]\n");
        return 2;
    }

    for (int round = 0; round < warmup + runs; ++round) {
        for (std::size_t k = 0; k < commands.size(); ++k) {
            Command& command = commands[round % 2 == 0 ? k : commands.size() - 1 - k];
            for (const Fresh& f : fresh) makeFresh(f);
            if (!evicted.empty()) evict(evicted);
            if (drop) dropCaches();
            const double ms = runOnce(command);
            if (round >= warmup) command.milliseconds.push_back(ms);
        }
    }

    std::printf("%-28s %10s %10s %10s\n", "command", "median ms", "min ms", "/ first");
    for (const Command& command : commands) {
        std::vector<double> ratios;
        for (std::size_t r = 0; r < command.milliseconds.size(); ++r) {
            ratios.push_back(command.milliseconds[r] / commands.front().milliseconds[r]);
        }
        std::printf("%-28s %10.3f %10.3f %10.3f\n", command.name.c_str(), median(command.milliseconds),
                    *std::min_element(command.milliseconds.begin(), command.milliseconds.end()),
                    median(ratios));
    }
    const auto named = [&](const std::string& name) -> const Command* {
        for (const Command& command : commands) {
            if (command.name == name) return &command;
        }
        return nullptr;
    };
    for (const auto& [a, b] : ratioPairs) {
        const Command* top = named(a);
        const Command* bottom = named(b);
        if (top == nullptr || bottom == nullptr) {
            std::fprintf(stderr, "hk_pairs: --ratio=%s/%s names no command\n", a.c_str(), b.c_str());
            return 2;
        }
        std::vector<double> ratios;
        for (std::size_t r = 0; r < top->milliseconds.size(); ++r) {
            ratios.push_back(top->milliseconds[r] / bottom->milliseconds[r]);
        }
        std::printf("%-28s %10.3f\n", (a + " / " + b).c_str(), median(ratios));
    }
    return 0;
}

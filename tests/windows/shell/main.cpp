// hk_test_shell -c SCRIPT: the Windows tests' stand-in for /bin/sh -c. It
// reads the part of the POSIX shell's language that the tests' scripts are
// written in, and nothing more:
//   - words split at blanks; 'single quotes' taken as written, "double
//     quotes" with \" and \\, a backslash outside quotes taking the next
//     character as it is;
//   - NAME=VALUE words before a command, for that command alone;
//   - redirections >FILE, >>FILE, 2>FILE, 2>>FILE, 2>&1 and <FILE, where
//     /dev/null is NUL;
//   - commands joined by && (the next only after a success) and ;
//   - cd DIR, true, false, exit [N]; setsid COMMAND (the child has no
//     console anyway); env [-u NAME]... [NAME=VALUE]... COMMAND;
//     timeout SECONDS COMMAND (status 124 when it had to end it).
// Any other command is a program named by its path (no search of PATH),
// started with CreateProcessW; status 127 when it cannot be started. The
// status of the script is the last command's, as the shell's is.
#include <windows.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Redirection {
    int stream;         // 0, 1 or 2
    std::wstring file;  // empty with toStream: 2>&1
    bool append = false;
    bool toStandardOutput = false;
};

struct Command {
    std::vector<std::pair<std::wstring, std::wstring>> assignments;
    std::vector<std::wstring> words;
    std::vector<Redirection> redirections;
    std::wstring joiner;  // what follows it: L"&&", L";" or empty at the end
};

[[noreturn]] void syntaxError(const char* what) {
    std::fprintf(stderr, "hk_test_shell: %s\n", what);
    std::exit(2);
}

// The script read into commands.
std::vector<Command> parse(const std::wstring& script) {
    std::vector<Command> commands(1);
    std::size_t at = 0;
    const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n'; };
    while (true) {
        while (at < script.size() && blank(script[at])) ++at;
        if (at >= script.size()) break;
        Command& command = commands.back();
        if (script.compare(at, 2, L"&&") == 0 || script[at] == L';') {
            command.joiner = script[at] == L';' ? L";" : L"&&";
            at += script[at] == L';' ? 1 : 2;
            commands.emplace_back();
            continue;
        }
        // A redirection's operator, then its file as a word.
        std::optional<Redirection> redirection;
        if (script.compare(at, 4, L"2>&1") == 0) {
            command.redirections.push_back({2, L"", false, true});
            at += 4;
            continue;
        }
        if (script.compare(at, 3, L"2>>") == 0) {
            redirection = Redirection{2, L"", true};
            at += 3;
        } else if (script.compare(at, 2, L"2>") == 0) {
            redirection = Redirection{2, L"", false};
            at += 2;
        } else if (script.compare(at, 2, L">>") == 0) {
            redirection = Redirection{1, L"", true};
            at += 2;
        } else if (script[at] == L'>') {
            redirection = Redirection{1, L"", false};
            at += 1;
        } else if (script[at] == L'<') {
            redirection = Redirection{0, L"", false};
            at += 1;
        }
        while (redirection && at < script.size() && blank(script[at])) ++at;
        // One word.
        std::wstring word;
        bool quoted = false;
        std::size_t equals = std::wstring::npos;
        while (at < script.size() && !blank(script[at]) && script[at] != L';' &&
               script.compare(at, 2, L"&&") != 0 && script[at] != L'>' && script[at] != L'<') {
            const wchar_t c = script[at];
            if (c == L'\'') {
                const std::size_t end = script.find(L'\'', at + 1);
                if (end == std::wstring::npos) syntaxError("unterminated quote");
                word.append(script, at + 1, end - at - 1);
                at = end + 1;
                quoted = true;
            } else if (c == L'"') {
                ++at;
                while (at < script.size() && script[at] != L'"') {
                    if (script[at] == L'\\' && at + 1 < script.size() &&
                        (script[at + 1] == L'"' || script[at + 1] == L'\\')) {
                        ++at;
                    }
                    word.push_back(script[at++]);
                }
                if (at >= script.size()) syntaxError("unterminated quote");
                ++at;
                quoted = true;
            } else if (c == L'\\' && at + 1 < script.size()) {
                word.push_back(script[at + 1]);
                at += 2;
            } else {
                if (c == L'=' && !quoted && equals == std::wstring::npos) equals = word.size();
                word.push_back(c);
                ++at;
            }
        }
        if (redirection) {
            if (word.empty() && !quoted) syntaxError("a redirection without a file");
            redirection->file = word == L"/dev/null" ? L"NUL" : word;
            command.redirections.push_back(*redirection);
        } else if (command.words.empty() && equals != std::wstring::npos && equals > 0) {
            command.assignments.emplace_back(word.substr(0, equals), word.substr(equals + 1));
        } else if (!word.empty() || quoted) {
            command.words.push_back(word);
        }
    }
    return commands;
}

// An argument as CommandLineToArgvW reads it back.
void appendArgument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line.push_back(L' ');
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line.push_back(c);
    }
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}

// This process's environment, by name (Windows compares names ignoring case).
struct NoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
};
using Environment = std::map<std::wstring, std::wstring, NoCase>;

Environment currentEnvironment() {
    Environment environment;
    wchar_t* block = ::GetEnvironmentStringsW();
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::wstring text = entry;
        const std::size_t equals = text.find(L'=', 1);  // "=C:=C:\x" entries start with '='
        if (equals != std::wstring::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
    }
    ::FreeEnvironmentStringsW(block);
    return environment;
}

HANDLE openFor(const Redirection& redirection) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (redirection.stream == 0) {
        return ::CreateFileW(redirection.file.c_str(), GENERIC_READ, share, &inherited, OPEN_EXISTING, 0, nullptr);
    }
    const HANDLE file = ::CreateFileW(redirection.file.c_str(),
                                      redirection.append ? FILE_APPEND_DATA : GENERIC_WRITE, share, &inherited,
                                      redirection.append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
    return file;
}

// Runs one command: its status.
int run(const Command& command, Environment environment) {
    for (const auto& [name, value] : command.assignments) environment[name] = value;
    std::vector<std::wstring> words = command.words;
    std::optional<DWORD> timeoutMs;
    // Words that run the rest of the line in their own way.
    while (!words.empty()) {
        if (words[0] == L"setsid") {
            words.erase(words.begin());
        } else if (words[0] == L"env") {
            words.erase(words.begin());
            while (!words.empty()) {
                if (words[0] == L"-u" && words.size() > 1) {
                    environment.erase(words[1]);
                    words.erase(words.begin(), words.begin() + 2);
                } else if (const std::size_t equals = words[0].find(L'='); equals != std::wstring::npos && equals > 0) {
                    environment[words[0].substr(0, equals)] = words[0].substr(equals + 1);
                    words.erase(words.begin());
                } else {
                    break;
                }
            }
        } else if (words[0] == L"timeout" && words.size() > 2) {
            timeoutMs = static_cast<DWORD>(std::wcstoul(words[1].c_str(), nullptr, 10) * 1000);
            words.erase(words.begin(), words.begin() + 2);
        } else {
            break;
        }
    }
    if (words.empty()) return 0;
    if (words[0] == L"true") return 0;
    if (words[0] == L"false") return 1;
    if (words[0] == L"exit") std::exit(words.size() > 1 ? static_cast<int>(std::wcstol(words[1].c_str(), nullptr, 10)) : 0);
    if (words[0] == L"cd") {
        if (words.size() < 2 || !::SetCurrentDirectoryW(words[1].c_str())) {
            std::fprintf(stderr, "hk_test_shell: cd: cannot enter the directory\n");
            return 1;
        }
        return 0;
    }

    HANDLE streams[3] = {::GetStdHandle(STD_INPUT_HANDLE), ::GetStdHandle(STD_OUTPUT_HANDLE),
                         ::GetStdHandle(STD_ERROR_HANDLE)};
    std::vector<HANDLE> opened;
    for (const Redirection& redirection : command.redirections) {
        if (redirection.toStandardOutput) {
            streams[2] = streams[1];
            continue;
        }
        const HANDLE file = openFor(redirection);
        if (file == INVALID_HANDLE_VALUE) {
            std::fprintf(stderr, "hk_test_shell: cannot open a redirection's file (error %lu)\n", ::GetLastError());
            for (const HANDLE h : opened) ::CloseHandle(h);
            return 1;
        }
        opened.push_back(file);
        streams[redirection.stream] = file;
    }
    // Handles from GetStdHandle may not be inheritable: made so.
    for (HANDLE& stream : streams) {
        if (stream == nullptr || stream == INVALID_HANDLE_VALUE) continue;
        HANDLE copy = nullptr;
        if (::DuplicateHandle(::GetCurrentProcess(), stream, ::GetCurrentProcess(), &copy, 0, TRUE,
                              DUPLICATE_SAME_ACCESS)) {
            opened.push_back(copy);
            stream = copy;
        }
    }

    std::wstring line;
    for (const std::wstring& word : words) appendArgument(line, word);
    std::wstring block;
    for (const auto& [name, value] : environment) block += name + L"=" + value + L'\0';
    block.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = streams[0];
    startup.hStdOutput = streams[1];
    startup.hStdError = streams[2];
    PROCESS_INFORMATION process{};
    const BOOL started = ::CreateProcessW(words[0].c_str(), line.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &startup, &process);
    for (const HANDLE h : opened) ::CloseHandle(h);
    if (!started) {
        std::fprintf(stderr, "hk_test_shell: %ls: cannot be run (error %lu)\n", words[0].c_str(), ::GetLastError());
        return 127;
    }
    int status = 0;
    if (::WaitForSingleObject(process.hProcess, timeoutMs ? *timeoutMs : INFINITE) == WAIT_TIMEOUT) {
        ::TerminateProcess(process.hProcess, 124);
        ::WaitForSingleObject(process.hProcess, INFINITE);
        status = 124;
    } else {
        DWORD code = 0;
        ::GetExitCodeProcess(process.hProcess, &code);
        status = static_cast<int>(code);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 || std::wstring(argv[1]) != L"-c") {
        std::fputs("usage: hk_test_shell -c SCRIPT\n", stderr);
        return 2;
    }
    int status = 0;
    bool skipping = false;
    for (const Command& command : parse(argv[2])) {
        if (!skipping) status = run(command, currentEnvironment());
        // After "&&" the next runs only on a success; after ";" always.
        skipping = command.joiner == L"&&" ? (skipping || status != 0) : false;
    }
    return status;
}

/*
 * Runs host programs for the tests on Windows through CreateProcessW, either to completion with
 * both streams captured by pipes, or in the background as a HostChild writing to a log file.
 * Arguments are quoted into one command line and the environment is packed into one block, both in
 * UTF-16 converted from UTF-8. Failures are mapped to the codes a POSIX shell would give, 126 and
 * 127, and abnormal ends to -1. HostChild owns the process handle from its constructor to its
 * destructor, and done_ marks that the exit status has been stored.
 */
#include <windows.h>

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/host_run.h"

namespace hk::test {

namespace {

std::wstring wide(const std::string& text) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
    if (text.empty()) return {};
    // The first call only measures. With an explicit length no terminating NUL is counted, so the
    // result holds the text alone.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

// One argument as CommandLineToArgvW reads it back: quoted when it holds a
// blank or a quote or is empty; a quote after n backslashes written as 2n+1
// backslashes and the quote, backslashes before the closing quote doubled.
void appendArgument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line.push_back(L' ');
    // Backslashes alone need no quoting, so C:\HK goes through unchanged.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line.push_back(L'"');
    // Backslashes are held back and counted, because how many to write depends on the character
    // that ends their run.
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // For a\"b the count is 1, so three backslashes are written and then the quote: the
            // reader takes the first two as one backslash and the third as escaping the quote.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            // Before any other character backslashes stand for themselves, so the run is written
            // as it was.
            line.append(backslashes, L'\\');
        }
        backslashes = 0;
        line.push_back(c);
    }
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}

// Reads until ReadFile fails, as it does once the last write end is closed and the pipe is empty.
// Takes over the handle and closes it.
void readAll(HANDLE pipe, std::string& sink) {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) sink.append(buffer, got);
    ::CloseHandle(pipe);
}

}  // namespace

HostRunResult runHostProgram(const std::string& executable, const HostRunOptions& options) {
    if (options.fileSizeLimit || options.runAs) throw std::runtime_error("Windows has no file size limit or uid");
    const std::wstring program = wide(executable);
    std::wstring line;
    // The program's own path is the first item on the command line, as the child expects its
    // argv[0] there.
    appendArgument(line, program);
    for (const std::string& argument : options.arguments) appendArgument(line, wide(argument));

    // The environment block: NAME=VALUE entries, each ended by a NUL, and a
    // NUL after the last, sorted by name as Windows keeps it.
    std::map<std::wstring, std::wstring> variables;
    for (const auto& [name, value] : options.environment) variables[wide(name)] = wide(value);
    // SystemRoot is passed on even when the test did not give it, as system libraries in the child
    // may need it. It is the one variable the child gets unasked.
    if (variables.find(L"SystemRoot") == variables.end()) {
        wchar_t root[MAX_PATH];
        const DWORD got = ::GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
        // When the buffer is too small the call returns the size needed, so a result of MAX_PATH
        // or more means root was not filled.
        if (got > 0 && got < MAX_PATH) variables[L"SystemRoot"] = root;
    }
    std::wstring block;
    // With HK alone given, the block reads HK=C:\HK, NUL, SystemRoot=C:\Windows, NUL, and then the
    // closing NUL.
    for (const auto& [name, value] : variables) block += name + L"=" + value + L'\0';
    block.push_back(L'\0');

    // Makes both ends of each pipe inheritable; the read ends are taken back below, so that the
    // child holds only the ends it writes to.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    if (!::CreatePipe(&outRead, &outWrite, &inherited, 0)) throw std::runtime_error("CreatePipe failed");
    if (!::CreatePipe(&errRead, &errWrite, &inherited, 0)) {
        ::CloseHandle(outRead);
        ::CloseHandle(outWrite);
        throw std::runtime_error("CreatePipe failed");
    }
    ::SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    // Reading NUL finds the end of input at once, the counterpart of /dev/null.
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                               0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = outWrite;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process{};
    const std::wstring directory = wide(options.workingDirectory);
    HostRunResult result;
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant. The block is UTF-16, which the Unicode flag has to announce, and DETACHED_PROCESS
    // leaves the child without the parent's console.
    const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, block.data(),
                                          directory.empty() ? nullptr : directory.c_str(), &startup, &process);
    // Taken before the CloseHandle calls, which could replace the error. The parent's write ends
    // must then be closed, or the reads below would never see the end of the pipes.
    const DWORD failure = started ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(outWrite);
    ::CloseHandle(errWrite);
    if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
    if (!started) {
        ::CloseHandle(outRead);
        ::CloseHandle(errRead);
        // Tells a bad working directory from a program that cannot be started. 0 stands for no
        // directory asked for and so leads to 127.
        const DWORD attributes = directory.empty() ? 0 : ::GetFileAttributesW(directory.c_str());
        const bool noDirectory =
            attributes == INVALID_FILE_ATTRIBUTES || (attributes != 0 && !(attributes & FILE_ATTRIBUTE_DIRECTORY));
        result.exitCode = noDirectory ? 126 : 127;
        result.err = "CreateProcessW failed: error " + std::to_string(failure);
        return result;
    }
    // Both pipes read at once, so a child that fills one cannot stall.
    std::thread errReader(readAll, errRead, std::ref(result.err));
    readAll(outRead, result.out);
    // result.err belongs to the reader thread until this join.
    errReader.join();
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // An ended process (TerminateProcess, an exception) has no exit code of
    // its own: its status is an NTSTATUS, at 0xC0000000 and above.
    result.exitCode = code >= 0xC0000000u ? -1 : static_cast<int>(code);
    return result;
}

// The shell runs with the test's own environment and working directory, as nothing is passed for
// either.
int runShellScript(const std::string& script) {
    std::wstring line;
    appendArgument(line, wide(HK_TEST_SHELL_EXE));
    appendArgument(line, L"-c");
    appendArgument(line, wide(script));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(wide(HK_TEST_SHELL_EXE).c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &process)) {
        // The code a shell gives for a command it cannot find.
        return 127;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code >= 0xC0000000u ? -1 : static_cast<int>(code);
}

bool runningAsRoot() { return false; }

namespace {

// The status TerminateProcess gives a child that kill() ends: an NTSTATUS
// of the error kind, which no program returns by itself.
constexpr DWORD kKilled = 0xE0DE0009u;

}  // namespace

// Starts the child and returns without waiting. Output goes to a file, so nobody has to read it
// for the child to keep going.
HostChild::HostChild(const std::string& executable, const HostRunOptions& options, const std::string& logPath) {
    if (options.fileSizeLimit || options.runAs) throw std::runtime_error("Windows has no file size limit or uid");
    std::wstring line;
    appendArgument(line, wide(executable));
    for (const std::string& argument : options.arguments) appendArgument(line, wide(argument));
    std::map<std::wstring, std::wstring> variables;
    for (const auto& [name, value] : options.environment) variables[wide(name)] = wide(value);
    if (variables.find(L"SystemRoot") == variables.end()) {
        wchar_t root[MAX_PATH];
        const DWORD got = ::GetEnvironmentVariableW(L"SystemRoot", root, MAX_PATH);
        if (got > 0 && got < MAX_PATH) variables[L"SystemRoot"] = root;
    }
    std::wstring block;
    for (const auto& [name, value] : variables) block += name + L"=" + value + L'\0';
    block.push_back(L'\0');
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // Sharing lets a test read, rename or delete the log while the child still has it open.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE log = ::CreateFileW(wide(logPath).c_str(), GENERIC_WRITE, share, &inherited, CREATE_ALWAYS, 0, nullptr);
    const HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ, share, &inherited, OPEN_EXISTING, 0, nullptr);
    if (log == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create the child's log");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul;
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION process{};
    const std::wstring directory = wide(options.workingDirectory);
    const BOOL started = ::CreateProcessW(wide(executable).c_str(), line.data(), nullptr, nullptr, TRUE,
                                          CREATE_UNICODE_ENVIRONMENT | DETACHED_PROCESS, block.data(),
                                          directory.empty() ? nullptr : directory.c_str(), &startup, &process);
    ::CloseHandle(log);
    if (nul != INVALID_HANDLE_VALUE) ::CloseHandle(nul);
    if (!started) throw std::runtime_error("CreateProcessW failed");
    ::CloseHandle(process.hThread);
    // The open handle keeps the process object alive after the child ends, so its status can still
    // be read and the id cannot pass to another process.
    id_ = reinterpret_cast<long long>(process.hProcess);
}

// wait() leaves the handle open, so it is closed here whether or not the child had already ended.
HostChild::~HostChild() {
    if (!done_) {
        kill();
        wait();
    }
    ::CloseHandle(reinterpret_cast<HANDLE>(id_));
}

bool HostChild::running() {
    if (done_) return false;
    if (::WaitForSingleObject(reinterpret_cast<HANDLE>(id_), 0) == WAIT_TIMEOUT) return true;
    // The process has ended, so this returns at once and stores the status.
    wait();
    return false;
}

int HostChild::wait() {
    if (done_) return exitCode_;
    const HANDLE process = reinterpret_cast<HANDLE>(id_);
    ::WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process, &code);
    done_ = true;
    // kKilled lies above 0xC0000000, so a child ended by kill() has killed_ set and also gets -1
    // as its exit code.
    killed_ = code == kKilled;
    exitCode_ = code >= 0xC0000000u ? -1 : static_cast<int>(code);
    return exitCode_;
}

void HostChild::kill() {
    // TerminateProcess only begins the end; wait() is what makes sure the process is gone.
    if (!done_) ::TerminateProcess(reinterpret_cast<HANDLE>(id_), kKilled);
}

bool hostLimitsFileSizes() { return false; }

void setTestEnvironment(const std::string& name, const std::optional<std::string>& value) {
    // _putenv_s sets the C runtime's copy and the process's own; an empty
    // value removes the variable, so the removal is the process's call.
    if (value && !value->empty()) {
        ::_putenv_s(name.c_str(), value->c_str());
        ::SetEnvironmentVariableW(wide(name).c_str(), wide(*value).c_str());
    } else if (value) {
        ::_putenv_s(name.c_str(), "");
        ::SetEnvironmentVariableW(wide(name).c_str(), L"");
    } else {
        ::_putenv_s(name.c_str(), "");
        ::SetEnvironmentVariableW(wide(name).c_str(), nullptr);
    }
}

}  // namespace hk::test

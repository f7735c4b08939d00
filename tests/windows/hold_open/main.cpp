// hk_hold_open FILE COMMAND...: runs COMMAND while FILE is held open as a
// DOS program under an emulator holds it, shared for reading and writing but
// not for deletion, and ends with COMMAND's exit status. Fails (125) when
// FILE cannot be held or is not held against deletion (so a run that passes
// has met a held file), or COMMAND cannot be started.
#include <windows.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: hk_hold_open FILE COMMAND...\n", stderr);
        return 125;
    }
    const HANDLE held = ::CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "hk_hold_open: cannot open the file (error %lu)\n", ::GetLastError());
        return 125;
    }
    const HANDLE probe = ::CreateFileW(argv[1], DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (probe != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_SHARING_VIOLATION) {
        std::fputs("hk_hold_open: the file is not held against deletion\n", stderr);
        return 125;
    }
    // The rest of this program's own command line, quoted as it was given.
    std::wstring line = ::GetCommandLineW();
    std::size_t at = 0;
    for (int skip = 0; skip < 2; ++skip) {
        while (at < line.size() && line[at] == L' ') ++at;
        bool quoted = false;
        while (at < line.size() && (quoted || line[at] != L' ')) {
            if (line[at] == L'"') quoted = !quoted;
            ++at;
        }
    }
    while (at < line.size() && line[at] == L' ') ++at;
    std::wstring command = line.substr(at);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "hk_hold_open: cannot start the command (error %lu)\n", ::GetLastError());
        return 125;
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 125;
    ::GetExitCodeProcess(process.hProcess, &status);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(held);
    return static_cast<int>(status);
}

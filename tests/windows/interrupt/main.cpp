// hk_interrupt DIR COMMAND...: runs COMMAND, stops its main thread while a
// bulletin's temporary (".NAME.xxxxxx") is in DIR, sends it Ctrl-Break, and
// checks that it ended of it and that no temporary is left in DIR. (Where
// the main thread was stopped holding the lock the handler waits for, in
// the middle of a rename, it is let go on after two seconds.) Exit status: 0 so; 1 a temporary was left; 2 no temporary
// was ever caught in being (the check proved nothing); 3 COMMAND did not end
// of the Ctrl-Break; 125 COMMAND could not be run.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

std::wstring temporaryIn(const std::wstring& directory) {
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((directory + L"\\.*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return {};
    std::wstring name;
    do {
        // ".NAME.xxxxxx", as a bulletin's temporary is named.
        const std::wstring candidate = found.cFileName;
        const std::size_t dot = candidate.rfind(L'.');
        if (dot != std::wstring::npos && dot > 1 && candidate.size() - dot - 1 == 6) {
            name = candidate;
            break;
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return name;
}

// The rest of this program's command line after `skip` words.
std::wstring commandAfter(int skip) {
    const std::wstring line = ::GetCommandLineW();
    std::size_t at = 0;
    for (int word = 0; word < skip; ++word) {
        while (at < line.size() && line[at] == L' ') ++at;
        bool quoted = false;
        while (at < line.size() && (quoted || line[at] != L' ')) {
            if (line[at] == L'"') quoted = !quoted;
            ++at;
        }
    }
    while (at < line.size() && line[at] == L' ') ++at;
    return line.substr(at);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: hk_interrupt DIR COMMAND...\n", stderr);
        return 125;
    }
    const std::wstring directory = argv[1];
    std::wstring command = commandAfter(2);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                          nullptr, &startup, &process)) {
        std::fprintf(stderr, "hk_interrupt: cannot start the command (error %lu)\n", ::GetLastError());
        return 125;
    }
    bool caught = false;
    while (::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
        if (temporaryIn(directory).empty()) continue;
        ::SuspendThread(process.hThread);
        if (!temporaryIn(directory).empty()) {
            caught = true;
            break;
        }
        ::ResumeThread(process.hThread);
    }
    if (!caught) {
        std::fputs("hk_interrupt: the command ended before a temporary was caught\n", stderr);
        return 2;
    }
    // Ctrl-Break delivered as Windows delivers it to a console process: a
    // thread of the system's CtrlRoutine started in it, which calls the
    // process's handlers (the stopped main thread keeps none of them from
    // running). Sent this way it needs no console shared with COMMAND.
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernelbase.dll"), "CtrlRoutine")));
    if (routine == nullptr) {
        std::fputs("hk_interrupt: no CtrlRoutine in kernelbase.dll\n", stderr);
        return 125;
    }
    const HANDLE event = ::CreateRemoteThread(process.hProcess, nullptr, 0, routine,
                                              reinterpret_cast<void*>(std::uintptr_t{CTRL_BREAK_EVENT}), 0, nullptr);
    if (event == nullptr) {
        std::fprintf(stderr, "hk_interrupt: cannot deliver Ctrl-Break (error %lu)\n", ::GetLastError());
        return 125;
    }
    ::CloseHandle(event);
    if (::WaitForSingleObject(process.hProcess, 2000) != WAIT_OBJECT_0) ::ResumeThread(process.hThread);
    if (::WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
        std::fputs("hk_interrupt: the command did not end of Ctrl-Break\n", stderr);
        ::TerminateProcess(process.hProcess, 1);
        return 3;
    }
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    if (status != static_cast<DWORD>(STATUS_CONTROL_C_EXIT)) {
        std::fprintf(stderr, "hk_interrupt: the command ended with status %#lx, not of Ctrl-Break\n", status);
        return 3;
    }
    const std::wstring left = temporaryIn(directory);
    if (!left.empty()) {
        std::fprintf(stderr, "hk_interrupt: %ls was left behind\n", left.c_str());
        return 1;
    }
    return 0;
}

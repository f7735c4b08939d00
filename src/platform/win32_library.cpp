#include <windows.h>

#include <string>

#include "platform/library.h"

namespace hk::platform {

namespace {

// The system's text for `error`, without its closing line break and full stop.
std::string reasonOf(DWORD error) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string reason = length == 0 ? "error " + std::to_string(error) : std::string(text, length);
    if (text != nullptr) ::LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason;
}

}  // namespace

Result<SharedLibrary, LibraryError> openSharedLibrary(const std::string& name) {
    // The program's own directory and the system's, never the current
    // directory or PATH, where anyone who may write there could plant one.
    HMODULE module = ::LoadLibraryExA(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module == nullptr) return LibraryError{name, {}, reasonOf(::GetLastError())};
    return SharedLibrary(name, reinterpret_cast<void*>(module));
}

Result<LibraryFunction, LibraryError> SharedLibrary::function(const char* name) const {
    FARPROC found = ::GetProcAddress(static_cast<HMODULE>(handle_), name);
    if (found == nullptr) return LibraryError{name_, name, reasonOf(::GetLastError())};
    return reinterpret_cast<LibraryFunction>(found);
}

}  // namespace hk::platform

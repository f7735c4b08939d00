/*
 * Makes, fills and deletes single directories through the Win32 file calls, and refuses the two
 * link operations with a fixed detail. Host paths become wide ones through win32PathOf, and a
 * failed call comes back as a FileError holding an errno value. The methods keep no state between
 * calls.
 */
#include "platform/win32_directory_sets.h"

// clang-format off
#include <windows.h>
// clang-format on

#include <vector>

#include "platform/win32_platform.h"

namespace hk::platform {

namespace {

FileError failure(const std::string& hostPath) {
    return FileError{hostPath, errnoOfWin32Error(::GetLastError()), {}};
}

}  // namespace

Status<FileError> Win32DirectorySets::createDirectory(const std::string& hostPath) {
    if (::CreateDirectoryW(win32PathOf(hostPath).c_str(), nullptr) == 0) return failure(hostPath);
    return {};
}

Status<FileError> Win32DirectorySets::writeNewFile(const std::string& hostPath, std::string_view bytes) {
    // CREATE_NEW refuses a name that is already taken, and a share mode of 0 keeps others from
    // opening the file until it is closed.
    const HANDLE handle = ::CreateFileW(win32PathOf(hostPath).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return failure(hostPath);
    bool ok = true;
    while (ok && !bytes.empty()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit length, so a piece is at most 1 GiB: 2.5 GiB go out as 1, 1 and
        // 0.5 GiB.
        const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        ok = ::WriteFile(handle, bytes.data(), chunk, &written, nullptr) != 0;
        bytes.remove_prefix(written);
    }
    ok = ok && ::FlushFileBuffers(handle) != 0;
    // The error is read before CloseHandle, which could replace it.
    const FileError error = ok ? FileError{} : failure(hostPath);
    ::CloseHandle(handle);
    if (!ok) return error;
    return {};
}

Result<std::optional<std::string>, FileError> Win32DirectorySets::linkTarget(const std::string& hostPath) {
    return FileError{hostPath, 0, kNoSetsOnWindows};
}

Status<FileError> Win32DirectorySets::replaceLink(const std::string& hostPath, const std::string&) {
    return FileError{hostPath, 0, kNoSetsOnWindows};
}

Status<FileError> Win32DirectorySets::removeDirectory(const std::string& hostPath) {
    const std::wstring directory = win32PathOf(hostPath);
    WIN32_FIND_DATAW found{};
    const HANDLE search = ::FindFirstFileW((directory + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A directory that is already gone counts as removed.
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
        return FileError{hostPath, errnoOfWin32Error(error), {}};
    }
    // The names are gathered first and the search closed, so that nothing is deleted while the
    // directory is still being listed.
    std::vector<std::wstring> names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (::FindNextFileW(search, &found) != 0);
    ::FindClose(search);
    for (const std::wstring& name : names) {
        if (::DeleteFileW((directory + L"\\" + name).c_str()) == 0 && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
            return failure(hostPath);
        }
    }
    if (::RemoveDirectoryW(directory.c_str()) == 0 && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        return failure(hostPath);
    }
    return {};
}

}  // namespace hk::platform

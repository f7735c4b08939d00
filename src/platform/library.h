// Shared libraries opened while a program runs: for a part that few runs
// need (hkstats' charts), whose library is then loaded only by the runs
// that use it instead of by every start of the program.
#pragma once

#include <string>
#include <utility>

#include "common/result.h"

namespace hk::platform {

// What the host said when a library or one of its functions could not be
// had.
struct LibraryError {
    std::string library;  // the name it was opened by ("libcairo.so.2")
    std::string symbol;   // the function looked for; empty when the library itself failed
    std::string said;     // the host's reason, without the file name it may begin with
};

// The host's reason for `error`, after the function looked for where the
// reason does not name it already (POSIX hosts name it, Windows does not).
inline std::string reasonWithFunction(const LibraryError& error) {
    if (error.symbol.empty() || error.said.find(error.symbol) != std::string::npos) return error.said;
    return error.symbol + ": " + error.said;
}

// A function of a library, to be cast to its own type by the caller (a
// cast from and to this type is one every compiler takes without warning).
using LibraryFunction = void (*)();

// A library opened by openSharedLibrary. It stays loaded for the rest of
// the process (its functions may be kept anywhere); copies name the same
// library.
class SharedLibrary {
public:
    // The function `name` of the library, or what the host said.
    Result<LibraryFunction, LibraryError> function(const char* name) const;

    const std::string& name() const { return name_; }

private:
    friend Result<SharedLibrary, LibraryError> openSharedLibrary(const std::string& name);
    SharedLibrary(std::string name, void* handle) : name_(std::move(name)), handle_(handle) {}

    std::string name_;
    void* handle_;
};

// Opens the library the host knows by `name` (a soname such as
// "libcairo.so.2" on POSIX hosts, a DLL's name on Windows), searched for
// as the host searches for a program's libraries; opening one already
// loaded gives the same library.
Result<SharedLibrary, LibraryError> openSharedLibrary(const std::string& name);

}  // namespace hk::platform

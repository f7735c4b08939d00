#include <dlfcn.h>

#include <string_view>

#include "platform/library.h"

namespace hk::platform {

namespace {

// dlerror's text, "<file>: <reason>" for most failures: the reason alone
// when the file is the library `asked` for (by that name, or a path ending
// in it), since the caller names the library its own way; whole when it is
// another (a library it needs that the host lacks).
std::string hostReason(std::string_view asked) {
    const char* said = ::dlerror();
    std::string_view text = said == nullptr ? std::string_view{"failed"} : std::string_view{said};
    if (const auto colon = text.find(": "); colon != std::string_view::npos) {
        const std::string_view file = text.substr(0, colon);
        const bool isAsked =
            file == asked || (file.size() > asked.size() && file.substr(file.size() - asked.size()) == asked &&
                              file[file.size() - asked.size() - 1] == '/');
        if (isAsked) text.remove_prefix(colon + 2);
    }
    return std::string(text);
}

}  // namespace

Result<SharedLibrary, LibraryError> openSharedLibrary(const std::string& name) {
    (void)::dlerror();
    // Every function bound now, so that a library too old for its caller
    // fails here, once, and never partway through a use of it.
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return LibraryError{name, {}, hostReason(name)};
    return SharedLibrary(name, handle);
}

Result<LibraryFunction, LibraryError> SharedLibrary::function(const char* name) const {
    (void)::dlerror();
    void* found = ::dlsym(handle_, name);
    if (found == nullptr) return LibraryError{name_, name, hostReason(name_)};
    return reinterpret_cast<LibraryFunction>(found);
}

}  // namespace hk::platform

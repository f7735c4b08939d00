// libacl's functions, found when the first ACL is read; the headers are
// included for the types alone (a changed signature is a compile error
// here), and the programs do not link the library.
#include "platform/posix_access_list.h"

#ifdef __linux__
#include <acl/libacl.h>
#include <sys/acl.h>
#endif

#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "platform/library.h"

namespace hk::platform {

#ifdef __linux__

namespace {

// Every function an ACL is read with, by its name in the library and here.
#define HK_ACL_FUNCTIONS(F) \
    F(acl_free)             \
    F(acl_get_entry)        \
    F(acl_get_file)         \
    F(acl_get_perm)         \
    F(acl_get_permset)      \
    F(acl_get_qualifier)    \
    F(acl_get_tag_type)

// The functions as the library gave them, each of its header's type.
struct AclFunctions {
#define HK_ACL_SLOT(name) decltype(&::name) name = nullptr;
    HK_ACL_FUNCTIONS(HK_ACL_SLOT)
#undef HK_ACL_SLOT
};

// The library's functions, opened and found the first time `library` is
// asked for; what came of that (std::nullopt: it, or one of its functions,
// could not be had) is kept for the rest of the process, so a host without
// it is not searched again for each directory.
const AclFunctions* functionsOf(const char* library) {
    static std::mutex lock;
    static std::map<std::string, std::optional<AclFunctions>> opened;
    const std::lock_guard<std::mutex> held(lock);
    if (const auto known = opened.find(library); known != opened.end()) {
        return known->second ? &*known->second : nullptr;
    }
    std::optional<AclFunctions>& slot = opened[library];
    slot = [&]() -> std::optional<AclFunctions> {
        const auto shared = openSharedLibrary(library);
        if (!shared) return std::nullopt;
        AclFunctions functions;
#define HK_ACL_RESOLVE(name)                                                           \
    {                                                                                  \
        const auto function = shared.value().function(#name);                          \
        if (!function) return std::nullopt;                                            \
        functions.name = reinterpret_cast<decltype(functions.name)>(function.value()); \
    }
        HK_ACL_FUNCTIONS(HK_ACL_RESOLVE)
#undef HK_ACL_RESOLVE
        return functions;
    }();
    return slot ? &*slot : nullptr;
}

// The entries of an access ACL, for writersOf; false when one could not be
// read.
bool entriesOf(const AclFunctions& lib, acl_t acl, std::vector<AclEntry>& entries) {
    acl_entry_t entry = nullptr;
    for (int which = ACL_FIRST_ENTRY;; which = ACL_NEXT_ENTRY) {
        const int got = lib.acl_get_entry(acl, which, &entry);
        if (got == 0) return true;
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        acl_permset_t permissions = nullptr;
        if (got < 0 || lib.acl_get_tag_type(entry, &tag) != 0 || lib.acl_get_permset(entry, &permissions) != 0) {
            return false;
        }
        const int write = lib.acl_get_perm(permissions, ACL_WRITE);
        const int search = lib.acl_get_perm(permissions, ACL_EXECUTE);
        if (write < 0 || search < 0) return false;
        AclEntry found;
        found.write = write == 1;
        found.search = search == 1;
        switch (tag) {
            case ACL_USER_OBJ: found.tag = AclTag::ownerUser; break;
            case ACL_GROUP_OBJ: found.tag = AclTag::ownerGroup; break;
            case ACL_MASK: found.tag = AclTag::mask; break;
            case ACL_OTHER: found.tag = AclTag::other; break;
            case ACL_USER:
            case ACL_GROUP: {
                found.tag = tag == ACL_USER ? AclTag::user : AclTag::group;
                void* qualifier = lib.acl_get_qualifier(entry);
                if (qualifier == nullptr) return false;
                found.id = tag == ACL_USER ? *static_cast<uid_t*>(qualifier) : *static_cast<gid_t*>(qualifier);
                lib.acl_free(qualifier);
                break;
            }
            default: return false;
        }
        entries.push_back(found);
    }
}

}  // namespace

std::optional<DirectoryWriters> writersByAccessList(const std::string& path, std::uint32_t owningGroup,
                                                    const char* library, const GroupMembership& memberOf) {
    constexpr DirectoryWriters kUnreadable{Writers::several, 0};
    // Without the library the ACL, which is there, cannot be read: the safe
    // side, as for one the library cannot read.
    const AclFunctions* lib = functionsOf(library);
    if (lib == nullptr) return kUnreadable;
    const acl_t acl = lib->acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
    if (acl == nullptr) {
        if (errno == ENOTSUP || errno == ENOSYS) return std::nullopt;
        return kUnreadable;
    }
    std::vector<AclEntry> entries;
    const bool read = entriesOf(*lib, acl, entries);
    lib->acl_free(acl);
    if (!read) return kUnreadable;
    return writersOf(entries, owningGroup, memberOf);
}

#else

std::optional<DirectoryWriters> writersByAccessList(const std::string&, std::uint32_t, const char*,
                                                    const GroupMembership&) {
    return std::nullopt;
}

#endif

}  // namespace hk::platform

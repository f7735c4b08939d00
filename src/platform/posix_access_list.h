// A directory's access ACL, read with libacl, which is opened the first time
// an ACL must be read (platform/library.h) and kept for the rest of the
// process: the programs do not link it, so no run that meets no such ACL
// (every run but root's, and root's among directories whose mode gives no
// group write) loads it or pays for its loading.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/access_list.h"

namespace hk::platform {

// libacl, by the name the host knows it by.
inline constexpr const char* kAccessListLibrary = "libacl.so.1";

// Who besides root may create, rename and remove entries in the directory
// `path` (whose group is `owningGroup`) by its access ACL (writersOf), read
// with the functions of `library`. std::nullopt when the file system keeps
// no ACLs (the directory's mode then says all). An ACL that is there but
// cannot be read gives Writers::several, the safe side, and so does one
// that cannot be read because `library` cannot be opened or lacks one of
// the functions: the directory is then taken as nobody's. Hosts other than
// Linux keep no such ACLs: std::nullopt.
// `memberOf` tells writersOf who is a member of which group.
std::optional<DirectoryWriters> writersByAccessList(const std::string& path, std::uint32_t owningGroup,
                                                    const char* library = kAccessListLibrary,
                                                    const GroupMembership& memberOf = nullptr);

}  // namespace hk::platform

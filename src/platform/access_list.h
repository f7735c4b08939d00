// Who besides root may change what a directory of root's holds, as its access
// ACL says: the decision a run as root makes of a root-owned directory that
// has one (controllerOf, posix_platform.cpp), over the ACL's entries alone.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace hk::platform {

enum class AclTag {
    ownerUser,   // the directory's owner (root)
    user,        // a named user
    ownerGroup,  // the directory's group
    group,       // a named group
    mask,        // the most any named user, named group or the directory's group gets
    other,       // everyone else
};

struct AclEntry {
    AclTag tag = AclTag::other;
    std::uint32_t id = 0;  // the uid of a named user, the gid of a named group; not read for the others
    bool write = false;    // w
    bool search = false;   // x: a directory may be passed through
};

enum class Writers {
    rootOnly,  // none but root: the directory is root's alone
    user,      // one user (`id`)
    group,     // one group (`id`)
    everyone,  // everyone (the entry for all others)
    several,   // two or more users and groups
};

struct DirectoryWriters {
    Writers who = Writers::rootOnly;
    std::uint32_t id = 0;  // the user or the group

    bool operator==(const DirectoryWriters&) const = default;
};

// Whether the user `uid` is a member of the group `gid` (the host's account
// database says).
using GroupMembership = std::function<bool(std::uint32_t uid, std::uint32_t gid)>;

// Who may create, rename and remove entries in a directory of root's with
// the access ACL `entries`, whose group is `owningGroup`: each entry that
// gives both write and search, through the mask for a named user, a named
// group and the directory's group. Entries of uid 0 and gid 0 are root's own
// and count for no one. Named users who may write and are all members of
// the one group that may write (`memberOf`) count as that group: whatever
// the group may do, each of them may (a directory of the BBS's group that
// also names the BBS's user, as a group-writable one always let them).
DirectoryWriters writersOf(std::span<const AclEntry> entries, std::uint32_t owningGroup,
                           const GroupMembership& memberOf = nullptr);

}  // namespace hk::platform

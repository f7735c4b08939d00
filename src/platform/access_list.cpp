#include "platform/access_list.h"

namespace hk::platform {

DirectoryWriters writersOf(std::span<const AclEntry> entries, std::uint32_t owningGroup) {
    // An ACL without a mask (the owner's, the group's and the others' alone)
    // masks nothing.
    bool maskWrites = true;
    for (const AclEntry& entry : entries) {
        if (entry.tag == AclTag::mask) maskWrites = entry.write && entry.search;
    }
    bool others = false;
    int users = 0;
    int groups = 0;
    std::uint32_t user = 0;
    std::uint32_t group = 0;
    for (const AclEntry& entry : entries) {
        const bool writes = entry.write && entry.search;
        switch (entry.tag) {
            case AclTag::ownerUser:
            case AclTag::mask: break;
            case AclTag::other: others = others || writes; break;
            case AclTag::user:
                if (writes && maskWrites && entry.id != 0 && (users == 0 || entry.id != user)) {
                    ++users;
                    user = entry.id;
                }
                break;
            case AclTag::ownerGroup:
            case AclTag::group: {
                // The directory's group may be named again: one group still.
                const std::uint32_t gid = entry.tag == AclTag::ownerGroup ? owningGroup : entry.id;
                if (writes && maskWrites && gid != 0 && (groups == 0 || gid != group)) {
                    ++groups;
                    group = gid;
                }
                break;
            }
        }
    }
    if (others) return {Writers::everyone, 0};
    if (users == 1 && groups == 0) return {Writers::user, user};
    if (users == 0 && groups == 1) return {Writers::group, group};
    if (users + groups >= 2) return {Writers::several, 0};
    return {};
}

}  // namespace hk::platform

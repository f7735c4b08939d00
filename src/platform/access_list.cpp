/*
 * Reduces an ACL to one answer by counting the distinct users and groups that get both write and
 * search. One pass finds the mask and a second collects the writers. The tests after them look at
 * the entry for others first, since it outweighs any named writer.
 */
#include "platform/access_list.h"

#include <algorithm>
#include <vector>

namespace hk::platform {

DirectoryWriters writersOf(std::span<const AclEntry> entries, std::uint32_t owningGroup,
                           const GroupMembership& memberOf) {
    // An ACL without a mask (the owner's, the group's and the others' alone)
    // masks nothing.
    bool maskWrites = true;
    // The mask gets a pass of its own because it may stand after entries it limits.
    for (const AclEntry& entry : entries) {
        if (entry.tag == AclTag::mask) maskWrites = entry.write && entry.search;
    }
    bool others = false;
    std::vector<std::uint32_t> writingUsers;
    int groups = 0;
    std::uint32_t group = 0;
    for (const AclEntry& entry : entries) {
        const bool writes = entry.write && entry.search;
        switch (entry.tag) {
            case AclTag::ownerUser:
            case AclTag::mask: break;
            case AclTag::other: others = others || writes; break;
            case AclTag::user:
                if (writes && maskWrites && entry.id != 0 &&
                    std::find(writingUsers.begin(), writingUsers.end(), entry.id) == writingUsers.end()) {
                    writingUsers.push_back(entry.id);
                }
                break;
            case AclTag::ownerGroup:
            case AclTag::group: {
                // The directory's group may be named again: one group still.
                const std::uint32_t gid = entry.tag == AclTag::ownerGroup ? owningGroup : entry.id;
                // Comparing with the last counted gid is enough: 5, 6, 5 counts three groups,
                // which gives the same answer as two.
                if (writes && maskWrites && gid != 0 && (groups == 0 || gid != group)) {
                    ++groups;
                    group = gid;
                }
                break;
            }
        }
    }
    const auto users = writingUsers.size();
    if (others) return {Writers::everyone, 0};
    if (users == 1 && groups == 0) return {Writers::user, writingUsers.front()};
    // Without named users all_of holds, so a lone group needs no memberOf; with them, an empty
    // memberOf leads to several.
    if (groups == 1 && std::all_of(writingUsers.begin(), writingUsers.end(), [&](std::uint32_t uid) {
            return memberOf && memberOf(uid, group);
        })) {
        return {Writers::group, group};
    }
    if (users + static_cast<std::size_t>(groups) >= 2) return {Writers::several, 0};
    return {};
}

}  // namespace hk::platform

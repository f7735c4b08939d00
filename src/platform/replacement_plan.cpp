#include "platform/replacement_plan.h"

#include <cerrno>

namespace hk::platform {

Plan decideReplacement(const BulletinFacts& facts) {
    if (facts.foreignLink) return {Method::refuse, EACCES};
    switch (facts.kind) {
        case NodeKind::directory:
            return {Method::refuse, EISDIR};
        case NodeKind::other:
            return {Method::refuse, EINVAL};
        case NodeKind::node:
            return {Method::throughNode, 0};
        case NodeKind::missing:
            return {facts.directoryWritable ? Method::atomic : Method::inPlace, 0};
        case NodeKind::regular:
            break;
    }
    if (!facts.fileWritable) return {Method::refuse, EACCES};
    if (!facts.directoryWritable || facts.linkCount > 1 || facts.heldOpen) return {Method::inPlace, 0};
    if (!facts.keepsUnixOwners) return {Method::atomic, 0};
    if (!facts.ownerSettable || !facts.modeSettable) return {Method::inPlace, 0};
    return {Method::atomic, 0};
}

std::string_view methodName(Method method) {
    switch (method) {
        case Method::atomic: return "atomic";
        case Method::inPlace: return "inPlace";
        case Method::throughNode: return "throughNode";
        case Method::refuse: return "refuse";
    }
    return "?";
}

}  // namespace hk::platform

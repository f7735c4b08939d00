/*
 * Turns the facts gathered about a bulletin's name into one way of writing it. The order of the
 * tests is their precedence: the first that matches decides. temporaryWanted runs the same table
 * with the facts that a temporary would show set to their most favourable values, so the two
 * answers cannot drift apart.
 */
#include "platform/replacement_plan.h"

#include <cerrno>

namespace hk::platform {

Plan decideReplacement(const BulletinFacts& facts) {
    if (facts.foreignLink) return {Method::refuse, EACCES};
    // A node is let through because writing to a device or FIFO does not change the file system
    // that holds its name.
    if (facts.readOnlyFileSystem && facts.kind != NodeKind::node) return {Method::refuse, EROFS};
    if (facts.kind == NodeKind::regular && (facts.immutable || facts.appendOnlyFile)) return {Method::refuse, EPERM};
    switch (facts.kind) {
        case NodeKind::directory:
            return {Method::refuse, EISDIR};
        case NodeKind::other:
            return {Method::refuse, EINVAL};
        case NodeKind::node:
            return {Method::throughNode, 0};
        case NodeKind::missing:
            if (!facts.directoryWritable || facts.appendOnlyDirectory) return {Method::inPlace, 0};
            break;
        case NodeKind::regular:
            // Never written in place for the account: it may not write that
            // file. Its name in the directory is the account's to replace.
            if (facts.foreignHardLink && facts.directoryWritable && !facts.appendOnlyDirectory) break;
            if (!facts.fileWritable) return {Method::refuse, EACCES};
            if (!facts.directoryWritable || facts.appendOnlyDirectory || facts.mountPoint) return {Method::inPlace, 0};
            if (facts.linkCount > 1 || facts.heldOpen) return {Method::inPlace, 0};
            if (facts.keepsUnixOwners && (!facts.ownerSettable || !facts.modeSettable)) return {Method::inPlace, 0};
            break;
    }
    // Only a missing or regular file that could still be replaced atomically gets here. The
    // inPlace rows above have already returned, so a temporary's error cannot overrule them.
    if (facts.temporaryError != 0) return {Method::refuse, facts.temporaryError};
    if (facts.temporaryRefused) return {Method::inPlace, 0};
    return {Method::atomic, 0};
}

bool temporaryWanted(const BulletinFacts& facts) {
    // Atomic whatever the file system keeps: a file system without Unix
    // owners needs none carried over.
    BulletinFacts anyFileSystem = facts;
    anyFileSystem.keepsUnixOwners = false;
    anyFileSystem.temporaryRefused = false;
    anyFileSystem.temporaryError = 0;
    return decideReplacement(anyFileSystem).method == Method::atomic;
}

std::string_view methodName(Method method) {
    switch (method) {
        case Method::atomic: return "atomic";
        case Method::inPlace: return "inPlace";
        case Method::throughNode: return "throughNode";
        case Method::refuse: return "refuse";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

}  // namespace hk::platform

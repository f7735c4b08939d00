// How a bulletin is put in place, decided from what the host says about the
// name, before anything is written.
//
// The rule behind every row: a bulletin ends as either its complete new
// content or its complete old content wherever that can be had, a run is
// never worse than opening the file for writing in place (as a plain create
// does), and a run touches nothing but the file the bulletin names.
#pragma once

#include <string_view>

namespace hk::platform {

// What the bulletin's name leads to, after any symbolic links.
enum class NodeKind {
    missing,  // nothing there (a new bulletin, or a link to a missing target)
    regular,
    directory,
    node,   // a character or block device, a FIFO or a socket
    other,  // anything else the host may have
};

// What lstat, stat and access found for one bulletin.
struct BulletinFacts {
    bool foreignLink = false;  // a link on the way is owned by neither the runner nor root
    NodeKind kind = NodeKind::missing;
    unsigned long linkCount = 1;    // hard links of a regular file
    bool fileWritable = true;       // the runner may write the existing file
    bool directoryWritable = true;  // the runner may create and rename in its directory
    bool ownerSettable = true;      // the runner may give a new file the old file's owner and group
    bool modeSettable = true;       // a new file can be given the old file's mode bits and access ACL
    bool keepsUnixOwners = true;    // the file system stores Unix owners and permission bits (FAT does not)
    bool heldOpen = false;          // another program holds the file open and forbids its removal (Windows)
};

enum class Method {
    atomic,       // a temporary beside the file, flushed, renamed over it on commit
    inPlace,      // the existing (or newly created) file opened, truncated and written
    throughNode,  // a device, FIFO or socket opened without creating or truncating and written through
    refuse,       // not touched: the open fails with `systemError`
};

struct Plan {
    Method method = Method::atomic;
    int systemError = 0;  // for refuse: the errno the open fails with
};

// The decision table (RELIABILITY.md and hkranker(1) show it to SysOps):
//   a link owned by neither the runner nor root        -> refuse (EACCES)
//   a directory                                        -> refuse (EISDIR)
//   anything but a file, directory or node             -> refuse (EINVAL)
//   a device, FIFO or socket                           -> throughNode
//   nothing yet, directory writable                    -> atomic
//   nothing yet, directory not writable                -> inPlace (the create fails as a plain one would)
//   a regular file the runner may not write            -> refuse (EACCES)
//   a regular file in a directory not writable         -> inPlace
//   a regular file with more than one hard link        -> inPlace
//   a regular file another program holds open without
//     letting it be removed (Windows sharing modes)    -> inPlace
//   a regular file on a file system without Unix owners -> atomic
//   a regular file whose owner, group, mode or ACL
//     cannot be carried over                           -> inPlace
//   any other regular file                             -> atomic
Plan decideReplacement(const BulletinFacts& facts);

std::string_view methodName(Method method);

}  // namespace hk::platform

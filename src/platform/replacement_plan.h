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

// What lstat, stat, statfs and access found for one bulletin, and what
// making its temporary showed (when one was made: temporaryWanted).
struct BulletinFacts {
    bool foreignLink = false;  // a link on the way is owned by neither the runner nor root
    // A run as root acting for the account that controls the directory, and
    // the file has more than one link and another owner: a link that account
    // may have made to a file it could not write itself.
    bool foreignHardLink = false;
    bool readOnlyFileSystem = false;  // the bulletin's file system is mounted read-only
    bool immutable = false;           // the existing file is immutable (chattr +i)
    bool appendOnlyFile = false;      // the existing file may only be appended to (chattr +a)
    // The directory lets files be created but none renamed or removed
    // (chattr +a): a temporary could never be put in place nor taken away.
    bool appendOnlyDirectory = false;
    bool mountPoint = false;  // the existing file is a mount point (a file bind-mounted over it)
    NodeKind kind = NodeKind::missing;
    unsigned long linkCount = 1;    // hard links of a regular file
    bool fileWritable = true;       // the runner may write the existing file
    bool directoryWritable = true;  // the runner may create and rename in its directory
    bool ownerSettable = true;      // the runner may give a new file the old file's owner and group
    bool modeSettable = true;       // a new file can be given the old file's mode bits and access ACL
    bool keepsUnixOwners = true;    // the file system stores Unix owners and permission bits (FAT does not)
    bool heldOpen = false;          // another program holds the file open and forbids its removal (Windows)
    // The directory could not hold the temporary though it may hold the
    // name itself: a name too long for the temporary's, an 8.3-only FAT
    // mount, no free inode, a full quota.
    bool temporaryRefused = false;
    int temporaryError = 0;  // the temporary could not be made for another reason (its errno)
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
//   a read-only file system                            -> refuse (EROFS)
//   an immutable or append-only file                   -> refuse (EPERM)
//   a directory                                        -> refuse (EISDIR)
//   anything but a file, directory or node             -> refuse (EINVAL)
//   a device, FIFO or socket                           -> throughNode
//   nothing yet, directory not writable                -> inPlace (the create fails as a plain one would)
//   nothing yet, directory append-only                 -> inPlace (created under its own name)
//   a regular file that is a mount point               -> inPlace
//   a regular file in an append-only directory         -> inPlace
//   a regular file with another link and another owner
//     than the account a root run acts for             -> atomic, as a new bulletin of that account
//   a regular file the runner may not write            -> refuse (EACCES)
//   a regular file in a directory not writable         -> inPlace
//   a regular file with more than one hard link        -> inPlace
//   a regular file another program holds open without
//     letting it be removed (Windows sharing modes)    -> inPlace
//   a regular file whose owner, group, mode or ACL
//     cannot be carried over (on a file system that
//     keeps Unix owners)                               -> inPlace
//   nothing yet or a regular file, the temporary failed -> refuse (its errno)
//   nothing yet or a regular file, the temporary refused
//     for its name or for room                         -> inPlace
//   nothing yet, directory writable                    -> atomic
//   any other regular file (FAT's included)            -> atomic
Plan decideReplacement(const BulletinFacts& facts);

// Whether the facts found before any temporary exists leave an atomic
// replacement possible, so that the temporary is to be made: what it shows
// (whether the file system keeps Unix permissions, whether the owner, mode
// and ACL can be carried over) completes the facts.
bool temporaryWanted(const BulletinFacts& facts);

std::string_view methodName(Method method);

}  // namespace hk::platform

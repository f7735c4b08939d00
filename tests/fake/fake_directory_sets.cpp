/*
 * Keeps directories, files and links in one flat sorted map from absolute path to entry, and
 * answers operations on it with the errno codes a host would give. Each operation of the interface
 * first asks the failure hook, then checks the entries, and after each change lets the reader's
 * hook run. The add functions bypass both the hooks and the checks. Reading and listing follow
 * links through `resolve`, while the operations look up the path they are given as it stands,
 * except for the parent of a new directory.
 */
#include "fake/fake_directory_sets.h"

#include <cerrno>

#include "platform/dos_path.h"

namespace hk::platform {

namespace {

// Keys in the map carry no trailing slash, so one left on the directory must go or the lookup
// would miss. The root "/" stays whole.
std::string parentOf(const std::string& path) {
    std::string directory = splitDirectory(path).first;
    if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
}

}  // namespace

// An unset hook means that nothing fails; calling an empty std::function would throw.
bool FakeDirectorySets::fails(Operation operation, const std::string& path) const {
    return failWhen && failWhen(operation, path);
}

// Runs after the map has been updated, so the hook can call `read` or `list` and see the new
// state.
void FakeDirectorySets::changed() const {
    if (afterChange) afterChange();
}

Status<FileError> FakeDirectorySets::createDirectory(const std::string& hostPath) {
    if (fails(Operation::createDirectory, hostPath)) return FileError{hostPath, EIO, {}};
    if (entries_.count(hostPath) != 0) return FileError{hostPath, EEXIST, {}};
    const std::string parent = parentOf(hostPath);
    // The parent is looked up where links lead, so a directory can be made under a linked one.
    if (!parent.empty() && entries_.count(resolve(parent)) == 0) return FileError{hostPath, ENOENT, {}};
    entries_[hostPath] = Entry{Entry::Kind::directory, {}};
    changed();
    return {};
}

Status<FileError> FakeDirectorySets::writeNewFile(const std::string& hostPath, std::string_view bytes) {
    if (fails(Operation::writeNewFile, hostPath)) return FileError{hostPath, EIO, {}};
    if (entries_.count(hostPath) != 0) return FileError{hostPath, EEXIST, {}};
    // The map is flat and would take a file under any path, so the parent is checked by hand. A
    // parent that is missing and one that is no directory both give ENOENT.
    const auto parent = entries_.find(parentOf(hostPath));
    if (parent == entries_.end() || parent->second.kind != Entry::Kind::directory) {
        return FileError{hostPath, ENOENT, {}};
    }
    entries_[hostPath] = Entry{Entry::Kind::file, std::string(bytes)};
    changed();
    return {};
}

// Three outcomes: nothing at the path is a success without a value, a link gives its target as
// stored, unresolved, and any other entry is an error.
Result<std::optional<std::string>, FileError> FakeDirectorySets::linkTarget(const std::string& hostPath) {
    if (fails(Operation::linkTarget, hostPath)) return FileError{hostPath, EIO, {}};
    const auto found = entries_.find(hostPath);
    if (found == entries_.end()) return std::optional<std::string>{};
    if (found->second.kind != Entry::Kind::link) {
        return FileError{hostPath, 0, "it is not a symbolic link: a set is published only under a link"};
    }
    return std::optional<std::string>{found->second.content};
}

Status<FileError> FakeDirectorySets::replaceLink(const std::string& hostPath, const std::string& target) {
    if (fails(Operation::replaceLink, hostPath)) return FileError{hostPath, EIO, {}};
    const auto found = entries_.find(hostPath);
    // Only a directory is refused. A missing path gets a new link, and an existing link or file is
    // overwritten.
    if (found != entries_.end() && found->second.kind == Entry::Kind::directory) {
        return FileError{hostPath, EISDIR, {}};
    }
    entries_[hostPath] = Entry{Entry::Kind::link, target};  // one step, as rename(2) is
    changed();
    return {};
}

Status<FileError> FakeDirectorySets::removeDirectory(const std::string& hostPath) {
    if (fails(Operation::removeDirectory, hostPath)) return FileError{hostPath, EIO, {}};
    const auto found = entries_.find(hostPath);
    // Removing what is not there succeeds, so a removal can be repeated.
    if (found == entries_.end()) return {};
    if (found->second.kind != Entry::Kind::directory) return FileError{hostPath, ENOTDIR, {}};
    // File by file, as the host does it: a reader may come between.
    const std::string prefix = hostPath + "/";
    // Sorted keys put everything below the directory in one run. The slash in the prefix matters:
    // removing "/s/1" must not touch "/s/10". The iterator is kept across the hook, so a hook must
    // not remove the entry that comes next.
    for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix);) {
        it = entries_.erase(it);
        changed();
    }
    // The directory goes last, so a reader sees it emptying first: three files in it mean four
    // calls of the hook.
    entries_.erase(hostPath);
    changed();
    return {};
}

// Overwrites whatever is at the path and does not ask for a parent.
void FakeDirectorySets::addDirectory(const std::string& hostPath) {
    entries_[hostPath] = Entry{Entry::Kind::directory, {}};
}
void FakeDirectorySets::addFile(const std::string& hostPath, std::string bytes) {
    entries_[hostPath] = Entry{Entry::Kind::file, std::move(bytes)};
}
void FakeDirectorySets::addLink(const std::string& hostPath, std::string target) {
    entries_[hostPath] = Entry{Entry::Kind::link, std::move(target)};
}

// With "/b/current" linking to "sets/2", the path "/b/current/x" becomes "/b", then "/b/sets/2",
// then "/b/sets/2/x". A target is put in as a whole: links inside it are not followed in turn.
std::string FakeDirectorySets::resolve(const std::string& hostPath) const {
    // Component by component (paths are absolute here), each link replaced
    // by its target, which is taken beside the link unless absolute.
    std::string resolved;
    // Starts past the leading slash. A path should not end in one: "/b/" would resolve to "/b/",
    // which is not the key "/b".
    std::size_t start = 1;
    while (start <= hostPath.size()) {
        const std::size_t end = std::min(hostPath.find('/', start), hostPath.size());
        std::string next = resolved + "/" + hostPath.substr(start, end - start);
        const auto found = entries_.find(next);
        if (found != entries_.end() && found->second.kind == Entry::Kind::link) {
            const std::string& target = found->second.content;
            // `resolved` is still the directory that holds the link here, which is what a relative
            // target is joined to.
            next = target.starts_with('/') ? target : resolved + "/" + target;
        }
        resolved = std::move(next);
        start = end + 1;
    }
    return resolved;
}

std::optional<std::string> FakeDirectorySets::read(const std::string& hostPath) const {
    const auto found = entries_.find(resolve(hostPath));
    if (found == entries_.end() || found->second.kind != Entry::Kind::file) return std::nullopt;
    return found->second.content;
}

std::vector<std::string> FakeDirectorySets::list(const std::string& hostPath) const {
    const std::string prefix = resolve(hostPath) + "/";
    std::vector<std::string> names;
    for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix); ++it) {
        const std::string rest = it->first.substr(prefix.size());
        // A slash in the rest means an entry further down, not one of this directory. A missing
        // directory and an empty one both give an empty list.
        if (rest.find('/') == std::string::npos) names.push_back(rest);
    }
    return names;
}

std::vector<std::string> FakeDirectorySets::entries() const {
    std::vector<std::string> paths;
    for (const auto& [path, entry] : entries_) paths.push_back(path);
    return paths;
}

}  // namespace hk::platform

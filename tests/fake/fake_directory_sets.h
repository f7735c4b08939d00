// Directory sets in memory, for tests (absolute paths only): every entry a directory, a file or a
// symbolic link, any operation made to fail on purpose, and a reader's view
// through the links between the operations of a publication.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/directory_sets.h"

namespace hk::platform {

class FakeDirectorySets : public DirectorySets {
public:
    enum class Operation {
        createDirectory,
        writeNewFile,
        linkTarget,
        replaceLink,
        removeDirectory,
    };

    // Called before every operation with its path; returning true makes it
    // fail (with EIO) and change nothing.
    std::function<bool(Operation, const std::string& path)> failWhen;
    // Called after every operation that changed something: a reader's turn.
    std::function<void()> afterChange;

    Status<FileError> createDirectory(const std::string& hostPath) override;
    Status<FileError> writeNewFile(const std::string& hostPath, std::string_view bytes) override;
    Result<std::optional<std::string>, FileError> linkTarget(const std::string& hostPath) override;
    Status<FileError> replaceLink(const std::string& hostPath, const std::string& target) override;
    Status<FileError> removeDirectory(const std::string& hostPath) override;

    // Puts an entry in place directly (a test's setup).
    void addDirectory(const std::string& hostPath);
    void addFile(const std::string& hostPath, std::string bytes);
    void addLink(const std::string& hostPath, std::string target);

    // What a reader gets for `hostPath` as the host would resolve it: a
    // link's target is taken beside the link. Nothing when it is not a file.
    std::optional<std::string> read(const std::string& hostPath) const;
    // The names in the directory `hostPath` (through links), sorted.
    std::vector<std::string> list(const std::string& hostPath) const;
    // Every entry's path, sorted.
    std::vector<std::string> entries() const;

private:
    struct Entry {
        enum class Kind {
            directory,
            file,
            link,
        } kind;
        std::string content;  // a file's bytes, a link's target
    };
    bool fails(Operation operation, const std::string& path) const;
    void changed() const;
    std::string resolve(const std::string& hostPath) const;

    std::map<std::string, Entry> entries_;
};

}  // namespace hk::platform

#include "userbase/bbs_files.h"

#include <utility>
#include <vector>

#include "config/configuration.h"
#include "platform/dos_path.h"
#include "userbase/user_base.h"

namespace hk::userbase {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalInAnyCase(const std::string& one, const std::string& other) {
    if (one.size() != other.size()) return false;
    for (std::size_t i = 0; i < one.size(); ++i) {
        if (upper(one[i]) != upper(other[i])) return false;
    }
    return true;
}

// A directory as splitDirectory gives it, as a path to look up.
std::string directoryPath(std::string directory) {
    if (directory.empty()) return ".";
    if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
}

}  // namespace

const char* bbsFileAt(platform::FileSystem& files, const platform::Environment& environment,
                      const std::string& hostPath) {
    std::vector<std::pair<std::string, const char*>> known = {
        {files.hostPathOf(config::configurationPath(environment)), "HK.DAT"}};
    if (auto configuration = config::loadConfiguration(files, environment); configuration) {
        const std::string& directory = configuration.value().userDataDir;
        known.emplace_back(files.hostPathOf(directory + kUserFileName), kUserFileName);
        known.emplace_back(files.hostPathOf(directory + kIndexFileName), kIndexFileName);
    }
    const auto [outputDirectory, outputName] = platform::splitDirectory(hostPath);
    for (const auto& [bbsPath, name] : known) {
        if (files.sameHostFile(hostPath, bbsPath)) return name;
        const auto [bbsDirectory, bbsName] = platform::splitDirectory(bbsPath);
        if (!equalInAnyCase(outputName, bbsName)) continue;
        const std::string one = directoryPath(outputDirectory);
        const std::string other = directoryPath(bbsDirectory);
        // The same directory, or one the BBS, which names paths in any case,
        // takes for it (a FAT mount may show one directory under two
        // inode numbers).
        if (equalInAnyCase(one, other) || files.sameHostFile(one, other)) return name;
    }
    return nullptr;
}

}  // namespace hk::userbase

#include "userbase/bbs_files.h"

#include <utility>
#include <vector>

#include "codec/ascii_case.h"
#include "config/configuration.h"
#include "platform/dos_path.h"
#include "userbase/user_base.h"

namespace hk::userbase {
namespace {

// A directory as splitDirectory gives it, as a path to look up.
std::string directoryPath(std::string directory) {
    if (directory.empty()) return ".";
    if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
    return directory;
}

}  // namespace

const char* bbsFileAt(platform::FileSystem& files, const platform::Environment& environment,
                      const std::string& hostPath, const std::optional<std::string>& userDataDir) {
    std::vector<std::pair<std::string, const char*>> known = {
        {files.hostPathOf(config::configurationPath(environment)), "HK.DAT"}};
    std::optional<std::string> directory = userDataDir;
    if (!directory) {
        if (auto configuration = config::loadConfiguration(files, environment); configuration) {
            directory = configuration.value().userDataDir;
        }
    }
    if (directory) {
        known.emplace_back(files.hostPathOf(*directory + kUserFileName), kUserFileName);
        known.emplace_back(files.hostPathOf(*directory + kIndexFileName), kIndexFileName);
    }
    const auto [outputDirectory, outputName] = platform::splitDirectory(hostPath);
    for (const auto& [bbsPath, name] : known) {
        if (files.sameHostFile(hostPath, bbsPath)) return name;
        const auto [bbsDirectory, bbsName] = platform::splitDirectory(bbsPath);
        if (!codec::equalIgnoringCase(outputName, bbsName)) continue;
        const std::string one = directoryPath(outputDirectory);
        const std::string other = directoryPath(bbsDirectory);
        // The same directory, or one the BBS, which names paths in any case,
        // takes for it (a FAT mount may show one directory under two
        // inode numbers).
        if (codec::equalIgnoringCase(one, other) || files.sameHostFile(one, other)) return name;
    }
    return nullptr;
}

}  // namespace hk::userbase

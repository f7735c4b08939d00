#include "bulletin/bulletins.h"

#include <array>
#include <memory>
#include <variant>

#include "bulletin/render.h"

namespace hk::bulletin {

namespace {

std::string bulletinPath(const config::Configuration& configuration,
                         const ranking::Category& category, Rendition rendition) {
    return configuration.bulletinDir + "TOP" + std::string(category.code) +
           std::string(extension(rendition));
}

// One pass: the three files of one category.
std::optional<Failure> writeBulletinSet(platform::FileSystem& files, platform::TextOutput& out,
                                        const config::Configuration& configuration,
                                        const ranking::Category& category,
                                        const ranking::RankTable& table) {
    auto opened = userbase::openUserBase(files, configuration.userDataDir);
    if (const auto* failure = std::get_if<userbase::UserBaseOpenFailure>(&opened)) {
        return Failure{kExitConfigOrUserFiles, "Error opening " + failure->path + "."};
    }
    auto& base = std::get<userbase::UserBase>(opened);

    // Nothing of this pass replaces an old bulletin until all three are
    // written; a file that cannot be started fails the pass before its
    // progress text.
    std::array<std::unique_ptr<platform::ReplacementFile>, kRenditions.size()> outputs;
    for (const Rendition r : kRenditions) {
        auto& output = outputs[static_cast<int>(r)];
        output = files.createReplacement(bulletinPath(configuration, category, r));
        if (!output) {
            return Failure{kExitBulletinFiles, "Hardware error encountered trying to open " +
                                                   bulletinPath(configuration, category, r) + "."};
        }
    }

    std::array<RowValues, ranking::kRanksShown> rows;
    userbase::UserIndexRecord indexRecord;
    userbase::UserRecord userRecord;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const ranking::RankEntry& entry = table.slots[k];
        // A row is written whatever its fetch gave; clearing the buffers first
        // keeps a short read from showing the previous row's user.
        indexRecord = {};
        userRecord = {};
        userbase::fetchUser(base, entry.indexNumber, indexRecord, userRecord);
        rows[k] = RowValues{static_cast<int>(k + 1), entry.value, entry.indexNumber,
                            userbase::userName(userRecord), userbase::calls(userRecord)};
    }
    userbase::closeUserBase(base);

    const RenditionTexts texts = renderBulletin(configuration, category, rows, [&] {
        out.write(category.progressText);
        out.flush();  // the console names each set while it is being written
    });

    for (const Rendition r : kRenditions) {
        auto& output = outputs[static_cast<int>(r)];
        if (!output->write(texts[static_cast<int>(r)]) || !output->commit()) {
            return Failure{kExitBulletinFiles, "Hardware error encountered trying to write " +
                                                   bulletinPath(configuration, category, r) + "."};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<Failure> writeBulletins(platform::FileSystem& files, platform::TextOutput& out,
                                      const config::Configuration& configuration,
                                      const ranking::RankTables& tables) {
    for (std::size_t c = 0; c < ranking::kCategoryCount; ++c) {
        if (auto failure = writeBulletinSet(files, out, configuration, ranking::kCategories[c], tables[c])) {
            return failure;
        }
    }
    return std::nullopt;
}

}  // namespace hk::bulletin

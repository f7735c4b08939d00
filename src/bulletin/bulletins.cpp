#include "bulletin/bulletins.h"

#include <algorithm>
#include <array>
#include <memory>

#include "bulletin/render.h"

namespace hk::bulletin {

std::string bulletinPath(std::string_view bulletinDir, std::string_view prefix, const ranking::Category& category,
                         Rendition rendition) {
    std::string path(bulletinDir);
    path += prefix;
    path += category.code;
    path += extension(rendition);
    return path;
}

std::string bulletinPath(std::string_view bulletinDir, const ranking::Category& category, Rendition rendition) {
    return bulletinPath(bulletinDir, kRankerPrefix, category, rendition);
}

std::string progressText(std::size_t pass) {
    std::string text = pass == 0 ? "\nWriting " : "";
    text += kRankerPrefix;
    text += ranking::kCategories[pass].code;
    text += pass + 1 < ranking::kCategoryCount ? ".*, " : ".*.\n";
    return text;
}

RenditionPaths bulletinPaths(std::string_view bulletinDir, std::string_view prefix,
                             const ranking::Category& category) {
    RenditionPaths paths;
    for (const Rendition r : kRenditions) paths[static_cast<std::size_t>(r)] = bulletinPath(bulletinDir, prefix, category, r);
    return paths;
}

Status<> writeRenditions(platform::FileSystem& files, const RenditionPaths& paths,
                         const std::function<RenditionTexts()>& render) {
    std::array<std::unique_ptr<platform::ReplacementFile>, kRenditions.size()> outputs;
    for (const Rendition r : kRenditions) {
        const std::string& path = paths[static_cast<std::size_t>(r)];
        auto created = files.createReplacement(path);
        if (!created) return Error{Reason::bulletinCreate, path, created.error()};
        outputs[static_cast<std::size_t>(r)] = std::move(created).value();
    }
    const RenditionTexts texts = render();
    const auto failed = [&](std::size_t r, const FileError& error) {
        return Error{Reason::bulletinWrite, paths[r], error};
    };
    // Each file's data on the disk before any of the set is renamed: a
    // failure up to here leaves all three old.
    for (std::size_t r = 0; r < outputs.size(); ++r) {
        auto written = outputs[r]->write(texts[r]);
        if (written) written = outputs[r]->finish();
        if (!written) return failed(r, written.error());
    }
    std::array<std::string, kRenditions.size()> directories;
    for (std::size_t r = 0; r < outputs.size(); ++r) {
        auto placed = outputs[r]->putInPlace();
        if (!placed) return failed(r, placed.error());
        directories[r] = std::move(placed).value();
    }
    // Each directory flushed once for the renames of the set (the three
    // renditions usually share one).
    for (std::size_t r = 0; r < outputs.size(); ++r) {
        const auto first = std::find(directories.begin(), directories.end(), directories[r]);
        if (directories[r].empty() || first != directories.begin() + static_cast<std::ptrdiff_t>(r)) continue;
        if (auto flushed = outputs[r]->flushDirectory(); !flushed) return failed(r, flushed.error());
    }
    return {};
}

namespace {

// One pass: the three files of one category.
Status<> writeBulletinSet(platform::FileSystem& files, platform::TextOutput& out,
                          const config::Configuration& configuration, std::size_t pass,
                          const ranking::RankTable& table) {
    const ranking::Category& category = ranking::kCategories[pass];
    auto opened = userbase::openUserBase(files, configuration.userDataDir);
    if (!opened) {
        Error error = opened.error();
        error.reason = Reason::userBaseMissingInPass;
        return error;
    }
    auto& base = opened.value();

    // A file that cannot be started fails the pass before its progress text.
    return writeRenditions(files, bulletinPaths(configuration.bulletinDir, kRankerPrefix, category), [&] {
        std::array<RowValues, ranking::kRanksShown> rows;
        userbase::UserIndexRecord indexRecord;
        userbase::UserRecord userRecord;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const ranking::RankEntry& entry = table.slots[k];
            // A row is written whatever its fetch gave; clearing the buffers
            // first keeps a short read from showing the previous row's user.
            indexRecord = {};
            userRecord = {};
            userbase::fetchUser(base, entry.indexNumber, indexRecord, userRecord);
            rows[k] = RowValues{static_cast<int>(k + 1), entry.value, entry.indexNumber,
                                userbase::userName(userRecord), userbase::calls(userRecord)};
        }
        userbase::closeUserBase(base);
        return renderBulletin(configuration, category, rows, [&] {
            out.write(progressText(pass));
            out.flush();  // the console names each set while it is being written
        });
    });
}

}  // namespace

Status<> writeBulletins(platform::FileSystem& files, platform::TextOutput& out,
                        const config::Configuration& configuration, const ranking::RankTables& tables) {
    for (std::size_t c = 0; c < ranking::kCategoryCount; ++c) {
        auto written = writeBulletinSet(files, out, configuration, c, tables[c]);
        if (!written) return written;
    }
    return {};
}

}  // namespace hk::bulletin

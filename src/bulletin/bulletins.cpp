#include "bulletin/bulletins.h"

#include <algorithm>
#include <array>
#include <memory>

#include "bulletin/render.h"
#include "userbase/user_fetcher.h"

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

Status<> flushDirectories(PendingDirectories& pending) {
    auto entries = std::move(pending.entries);
    pending.entries.clear();
    for (auto& entry : entries) {
        if (auto flushed = entry.file->flushDirectory(); !flushed) {
            return Error{Reason::bulletinWrite, entry.path, flushed.error()};
        }
    }
    return {};
}

Status<> writeRenditions(platform::FileSystem& files, const RenditionPaths& paths,
                         const std::function<RenditionTexts()>& render, PendingDirectories* pending) {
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
    // Each directory renamed into is flushed once (the three renditions
    // usually share one): for this set, or with the caller's other sets.
    PendingDirectories ofThisSet;
    PendingDirectories& flushes = pending != nullptr ? *pending : ofThisSet;
    for (std::size_t r = 0; r < outputs.size(); ++r) {
        auto placed = outputs[r]->putInPlace();
        if (!placed) return failed(r, placed.error());
        std::string directory = std::move(placed).value();
        const bool known = std::any_of(flushes.entries.begin(), flushes.entries.end(),
                                       [&](const PendingDirectories::Entry& entry) { return entry.directory == directory; });
        if (directory.empty() || known) continue;
        flushes.entries.push_back({std::move(directory), paths[r], std::move(outputs[r])});
    }
    if (pending == nullptr) return flushDirectories(ofThisSet);
    return {};
}

namespace {

// One pass: the three files of one category.
Status<> writeBulletinSet(platform::FileSystem& files, platform::TextOutput& out,
                          const config::Configuration& configuration, std::size_t pass,
                          const ranking::RankTable& table, PendingDirectories& pending,
                          userbase::FewUsersFetcher& fetcher) {
    const ranking::Category& category = ranking::kCategories[pass];
    auto opened = userbase::openUserBase(files, configuration.userDataDir);
    if (!opened) {
        Error error = opened.error();
        error.reason = Reason::userBaseMissingInPass;
        return error;
    }
    auto& base = opened.value();

    // A file that cannot be started fails the pass before its progress text.
    return writeRenditions(
        files, bulletinPaths(configuration.bulletinDir, kRankerPrefix, category), [&] {
            std::array<RowValues, ranking::kRanksShown> rows;
            // A row is written whatever its fetch gave; each row's records
            // start cleared, so a short read never shows another row's user.
            std::array<userbase::IndexNumber, ranking::kRanksShown> numbers;
            std::array<userbase::FetchedUser, ranking::kRanksShown> fetched{};
            for (std::size_t k = 0; k < rows.size(); ++k) numbers[k] = table.slots[k].indexNumber;
            fetcher.fetch(base, numbers, fetched);
            for (std::size_t k = 0; k < rows.size(); ++k) {
                const ranking::RankEntry& entry = table.slots[k];
                const userbase::UserRecord& userRecord = fetched[k].user;
                rows[k] = RowValues{static_cast<int>(k + 1), entry.value, entry.indexNumber,
                                    userbase::userName(userRecord), userbase::calls(userRecord)};
            }
            userbase::closeUserBase(base);
            return renderBulletin(configuration, category, rows, [&] {
                out.write(progressText(pass));
                out.flush();  // the console names each set while it is being written
            });
        },
        &pending);
}

}  // namespace

Status<> writeBulletins(platform::FileSystem& files, platform::TextOutput& out,
                        const config::Configuration& configuration, const ranking::RankTables& tables) {
    // The directories are flushed once for all seven sets: every bulletin's
    // data is on the disk before its name, so a crash leaves each one whole,
    // old or new, whenever the names reach the disk.
    PendingDirectories pending;
    userbase::FewUsersFetcher fetcher;
    for (std::size_t c = 0; c < ranking::kCategoryCount; ++c) {
        auto written = writeBulletinSet(files, out, configuration, c, tables[c], pending, fetcher);
        if (!written) {
            // The sets already in place are made to last all the same; the
            // run fails with what stopped it.
            (void)flushDirectories(pending);
            return written;
        }
    }
    return flushDirectories(pending);
}

}  // namespace hk::bulletin

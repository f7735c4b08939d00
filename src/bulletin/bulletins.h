// Writing the bulletins: one set of three files per category.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bulletin/render.h"
#include "bulletin/rendition.h"
#include "common/result.h"
#include "config/configuration.h"
#include "platform/platform.h"
#include "ranking/category.h"
#include "ranking/rank_table.h"

namespace hk::bulletin {

// What hkranker's bulletin names start with: TOPPOST.ASC.
inline constexpr std::string_view kRankerPrefix = "TOP";
// What hkstats' boards of a period start with: this week's, month's and
// year's, and those of the whole history (MOPOST.ANS).
inline constexpr std::string_view kWeekPrefix = "WK";
inline constexpr std::string_view kMonthPrefix = "MO";
inline constexpr std::string_view kYearPrefix = "YR";
inline constexpr std::string_view kHistoryPrefix = "AL";

// The path of one bulletin: the bulletin directory prefix, the name's
// `prefix` (kRankerPrefix, or hkstats' period prefix such as "MO"), the
// category's code and the rendition's extension ("C:\HK\BULL\TOPPOST.ASC").
std::string bulletinPath(std::string_view bulletinDir, std::string_view prefix, const ranking::Category& category,
                         Rendition rendition);
// The path of one of hkranker's bulletins: prefix kRankerPrefix.
std::string bulletinPath(std::string_view bulletinDir, const ranking::Category& category, Rendition rendition);

// What the console shows once pass `pass` (a category's index) has started
// its files: the passes name their sets on one line, "\nWriting TOPPOST.*, "
// to "TOPULK.*.\n" (text mode turns \n into the host's line end).
std::string progressText(std::size_t pass);

// The DOS paths of one set of renditions, indexed by Rendition.
using RenditionPaths = std::array<std::string, kRenditions.size()>;
RenditionPaths bulletinPaths(std::string_view bulletinDir, std::string_view prefix,
                             const ranking::Category& category);

// The directories whose entries sets of bulletins changed and that are yet
// to be flushed: each directory once, by the first bulletin renamed into it
// (the one a failed flush names).
struct PendingDirectories {
    struct Entry {
        std::string directory;
        std::string path;  // the DOS path of that first bulletin
        std::unique_ptr<platform::ReplacementFile> file;
    };
    std::vector<Entry> entries;
};

// Flushes each pending directory once, in the order they were first
// renamed into, and empties `pending`; fails with Reason::bulletinWrite and
// the path of the first directory's bulletin that could not be flushed.
Status<> flushDirectories(PendingDirectories& pending);

// Writes one set of three bulletins: starts the replacement of each file of
// `paths` in rendition order, then calls `render` for their texts, then
// writes each and flushes its content to disk, then renames the three into
// place, then flushes their directory once (or, given `pending`, leaves that
// flush to the caller's flushDirectories). No old bulletin changes before
// all three are started, rendered, written and flushed; a rename that fails
// leaves the renditions before it new and the rest old. Fails with
// Reason::bulletinCreate or Reason::bulletinWrite and the path concerned;
// `render` is not called when a file cannot be started.
Status<> writeRenditions(platform::FileSystem& files, const RenditionPaths& paths,
                         const std::function<RenditionTexts()>& render, PendingDirectories* pending = nullptr);

// Runs the seven passes in category order. Each pass reopens the user base,
// starts the replacement of its three files, writes them side by side from the
// one template, prints its progress text to `out` once its files exist, and
// puts the three files in place. The bulletins' directory (each distinct one)
// is flushed once, after the last pass's renames; a run that fails part-way
// still flushes it for the passes already in place. Fails with the failure
// that ended the run early: Reason::userBaseMissingInPass, bulletinCreate or
// bulletinWrite, with the path of the file concerned (for a directory that
// cannot be flushed, the first bulletin renamed into it).
Status<> writeBulletins(platform::FileSystem& files, platform::TextOutput& out,
                        const config::Configuration& configuration, const ranking::RankTables& tables);

}  // namespace hk::bulletin

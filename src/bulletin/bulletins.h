// Writing the bulletins: one set of three files per category.
#pragma once

#include <string>

#include "bulletin/rendition.h"
#include "common/result.h"
#include "config/configuration.h"
#include "platform/platform.h"
#include "ranking/category.h"
#include "ranking/rank_table.h"

namespace hk::bulletin {

// The path of one bulletin: the bulletin directory prefix, "TOP", the
// category's code and the rendition's extension ("C:\HK\BULL\TOPPOST.ASC").
std::string bulletinPath(const std::string& bulletinDir, const ranking::Category& category,
                         Rendition rendition);

// Runs the seven passes in category order. Each pass reopens the user base,
// starts the replacement of its three files, writes them side by side from the
// one template, prints its progress text to `out` once its files exist, and
// puts the three files in place. Fails with the failure that ended the run
// early: Reason::userBaseMissingInPass, bulletinCreate or bulletinWrite, with
// the path of the file concerned.
Status<> writeBulletins(platform::FileSystem& files, platform::TextOutput& out,
                        const config::Configuration& configuration, const ranking::RankTables& tables);

}  // namespace hk::bulletin

// The BBS configuration record, HK.DAT, and the four texts a run takes from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/result.h"
#include "platform/platform.h"

namespace hk::config {

inline constexpr std::size_t kConfigRecordSize = 6141;

// Byte offsets of the length-prefixed texts in the record.
inline constexpr std::size_t kBbsNameOffset = 2;
inline constexpr std::size_t kSysopNameOffset = 43;
inline constexpr std::size_t kUserDataDirOffset = 4224;
inline constexpr std::size_t kBulletinDirOffset = 4428;

struct Configuration {
    std::string bbsName;
    std::string sysopName;
    std::string userDataDir;  // literal prefix of USER.DAT and USERIDX.DAT
    std::string bulletinDir;  // literal prefix of the bulletin files
};

// The path of HK.DAT: the value of HK, a backslash unless the value already
// ends in one, then "HK.DAT"; just "HK.DAT" when HK is unset or empty.
std::string configurationPath(const platform::Environment& environment);

// Takes the four texts from a whole record.
// REQUIRES: record.size() >= kConfigRecordSize.
Configuration decodeConfiguration(std::span<const std::uint8_t> record);

// Finds and reads HK.DAT. Fails with Reason::configurationMissing when it
// cannot be opened, Reason::configurationShort when it holds less than a
// whole record (the error's file then says how many bytes were read).
Result<Configuration> loadConfiguration(platform::FileSystem& files,
                                        const platform::Environment& environment);

}  // namespace hk::config

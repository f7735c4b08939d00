#include "config/configuration.h"

#include <array>

#include "platform/bytes.h"

namespace hk::config {

std::string configurationPath(const platform::Environment& environment) {
    const auto hk = environment.lookup("HK");
    if (!hk || hk->empty()) return "HK.DAT";
    std::string path = *hk;
    if (path.back() != '\\') path.push_back('\\');
    return path + "HK.DAT";
}

Configuration decodeConfiguration(std::span<const std::uint8_t> record) {
    // Each text is at most 1 + 255 bytes from its offset, which keeps every
    // one of them inside the record whatever its length byte says.
    return Configuration{
        platform::decodeCountedString(record, kBbsNameOffset),
        platform::decodeCountedString(record, kSysopNameOffset),
        platform::decodeCountedString(record, kUserDataDirOffset),
        platform::decodeCountedString(record, kBulletinDirOffset),
    };
}

std::variant<Configuration, Failure> loadConfiguration(platform::FileSystem& files,
                                                       const platform::Environment& environment) {
    const auto file = files.openForReading(configurationPath(environment));
    if (!file) return Failure{kExitConfigOrUserFiles, kConfigOpenMessage};
    std::array<std::uint8_t, kConfigRecordSize> record{};
    if (file->readAt(0, record) < record.size()) {
        return Failure{kExitConfigOrUserFiles, kConfigCorruptMessage};
    }
    return decodeConfiguration(record);
}

}  // namespace hk::config

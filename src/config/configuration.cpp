#include "config/configuration.h"

#include <array>

#include "codec/bytes.h"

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
        codec::decodeCountedString(record, kBbsNameOffset),
        codec::decodeCountedString(record, kSysopNameOffset),
        codec::decodeCountedString(record, kUserDataDirOffset),
        codec::decodeCountedString(record, kBulletinDirOffset),
    };
}

Result<Configuration> loadConfiguration(platform::FileSystem& files,
                                        const platform::Environment& environment) {
    const std::string path = configurationPath(environment);
    const auto file = files.openForReading(path);
    if (!file) return Error{Reason::configurationMissing, path, file.error()};
    std::array<std::uint8_t, kConfigRecordSize> record{};
    const auto read = file.value()->readAt(0, record);
    // A read that fails is reported as what the host said of it.
    if (!read) return Error{Reason::configurationShort, path, read.error()};
    if (const std::size_t got = read.value(); got < record.size()) {
        std::string detail = std::to_string(got);
        detail.append(" of its ").append(std::to_string(record.size())).append(" bytes read");
        return Error{Reason::configurationShort, path, FileError{file.value()->hostPath(), 0, detail}};
    }
    return decodeConfiguration(record);
}

}  // namespace hk::config

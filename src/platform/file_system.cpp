/*
 * Builds commit() from the three replacement steps, stopping at the first failure, and reads a
 * stream to its end under a size limit.
 */
#include "platform/file_system.h"

#include <array>
#include <cerrno>

namespace hk::platform {

Status<FileError> ReplacementFile::commit() {
    if (auto finished = finish(); !finished) return finished.error();
    if (auto placed = putInPlace(); !placed) return placed.error();
    return flushDirectory();
}

Result<std::string, FileError> readWhole(InputStream& stream, const std::string& hostPath, std::uint64_t limit) {
    std::string bytes;
    std::array<std::uint8_t, 65536> buffer;
    for (;;) {
        const auto got = stream.read(buffer);
        if (!got) return got.error();
        if (got.value() == 0) return bytes;
        // Subtracting cannot wrap, as bytes never outgrows limit: with limit 10 and 8 held, 2 more
        // pass and 3 are refused.
        if (got.value() > limit - bytes.size()) {
            return FileError{hostPath, EFBIG, "larger than " + std::to_string(limit) + " bytes"};
        }
        bytes.append(reinterpret_cast<const char*>(buffer.data()), got.value());
    }
}

}  // namespace hk::platform

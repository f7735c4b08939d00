/*
 * Creates the replacement, writes all bytes and commits; a failed write returns before the commit,
 * leaving the replacement uncommitted.
 */
#include "platform/whole_file.h"

namespace hk::platform {

Status<FileError> replaceWholeHostFile(FileSystem& files, const std::string& hostPath, std::string_view bytes) {
    auto file = files.createHostReplacement(hostPath);
    if (!file) return file.error();
    if (auto written = file.value()->write(bytes); !written) return written.error();
    return file.value()->commit();
}

}  // namespace hk::platform

// A whole file written at once, on any FileSystem.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/file_system.h"

namespace hk::platform {

// Replaces the file at `hostPath` (a path on this host, taken as written)
// with `bytes`: started with FileSystem::createHostReplacement, written, and
// committed, so that the file changes only once all of it is written, under
// the replacement rules. Fails with what the host said at the first step
// that fails; the file then keeps its old content unless the commit's
// rename itself happened.
Status<FileError> replaceWholeHostFile(FileSystem& files, const std::string& hostPath, std::string_view bytes);

}  // namespace hk::platform

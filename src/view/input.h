// Reading a bulletin file into memory, within bounds whatever the file holds.
#pragma once

#include <cstddef>
#include <string>

#include "platform/file_system.h"
#include "view/failures.h"

namespace hk::view {

// No bulletin comes near this (one is a few KiB); reading stops past it, so
// hkview's memory stays bounded whatever it is given.
inline constexpr std::size_t kMaxInputBytes = std::size_t{4} << 20;

// ^Z, DOS's end of text: what follows it (a trailer) is never shown.
inline constexpr char kEndOfText = '\x1a';

// Reads `stream` up to its end or its first ^Z, whichever comes first, and
// returns the bytes before it. Fails with ViewReason::inputUnreadable when a
// read fails, ViewReason::inputTooLarge when more than `limit` bytes come
// before either; `name` is the subject of the error. Never holds more than
// `limit` plus one read's worth of bytes.
ViewResult<std::string> readBounded(platform::InputStream& stream, const std::string& name,
                                    std::size_t limit = kMaxInputBytes);

}  // namespace hk::view

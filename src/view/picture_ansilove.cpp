#include <ansilove.h>

#include <cstdint>
#include <vector>

#include "view/picture.h"
#include "view/screen.h"

namespace hk::view {

namespace {

// MAP_FAILED, which POSIX defines as (void *) -1: the value ansilove_clean
// takes for "no mapping of mine to undo".
std::uint8_t* noMapping() { return reinterpret_cast<std::uint8_t*>(static_cast<std::intptr_t>(-1)); }

}  // namespace

bool picturesAvailable() { return true; }

ViewResult<std::string> drawPicture(std::string_view ansiStream) {
    ansilove_ctx context{};
    ansilove_options options{};
    if (ansilove_init(&context, &options) != 0) {
        return ViewError{ViewReason::pictureDraw, "cannot start the picture renderer", {}};
    }

    // The library reads the input from context.buffer. It is ours, not a
    // mapping of the library's, so it is detached before ansilove_clean,
    // which unmaps any buffer other than MAP_FAILED (noMapping).
    std::vector<std::uint8_t> input(ansiStream.begin(), ansiStream.end());
    context.buffer = input.data();
    context.length = input.size();
    context.maplen = input.size();
    options.columns = kColumns;
    options.font = ANSILOVE_FONT_CP437;
    options.bits = 8;

    // The library draws into its own memory buffer (context.png); the file is
    // written by the caller, every write checked.
    ViewResult<std::string> result = std::string();
    if (ansilove_ansi(&context, &options) != 0) {
        result = ViewError{ViewReason::pictureDraw, ansilove_error(&context), {}};
    } else if (context.png.buffer == nullptr || context.png.length <= 0) {
        result = ViewError{ViewReason::pictureDraw, "the renderer gave no picture", {}};
    } else {
        result = std::string(reinterpret_cast<const char*>(context.png.buffer),
                             static_cast<std::size_t>(context.png.length));
    }
    context.buffer = noMapping();
    context.maplen = 0;
    ansilove_clean(&context);
    return result;
}

}  // namespace hk::view

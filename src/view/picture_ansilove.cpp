#include <sys/mman.h>

#include <ansilove.h>

#include <vector>

#include "view/picture.h"
#include "view/screen.h"

namespace hk::view {

bool picturesAvailable() { return true; }

std::optional<std::string> writePicture(std::string_view ansiStream, const std::string& hostPath) {
    ansilove_ctx context{};
    ansilove_options options{};
    if (ansilove_init(&context, &options) != 0) return "cannot start the picture renderer";

    // The library reads the input from context.buffer. It is ours, not a
    // mapping of the library's, so it is detached before ansilove_clean,
    // which unmaps any buffer other than MAP_FAILED.
    std::vector<std::uint8_t> input(ansiStream.begin(), ansiStream.end());
    context.buffer = input.data();
    context.length = input.size();
    context.maplen = input.size();
    options.columns = kColumns;
    options.font = ANSILOVE_FONT_CP437;
    options.bits = 8;

    std::optional<std::string> failure;
    std::string path = hostPath;
    if (ansilove_ansi(&context, &options) != 0) {
        failure = std::string("cannot draw the picture: ") + ansilove_error(&context);
    } else if (ansilove_savefile(&context, path.data()) != 0) {
        failure = std::string("cannot write ") + hostPath + ": " + ansilove_error(&context);
    }
    context.buffer = static_cast<std::uint8_t*>(MAP_FAILED);
    context.maplen = 0;
    ansilove_clean(&context);
    return failure;
}

}  // namespace hk::view

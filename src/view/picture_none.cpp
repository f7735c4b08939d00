#include "view/picture.h"

namespace hk::view {

bool picturesAvailable() { return false; }

std::optional<std::string> writePicture(std::string_view, const std::string&) {
    return "this build of hkview cannot write pictures (built without libansilove)";
}

}  // namespace hk::view

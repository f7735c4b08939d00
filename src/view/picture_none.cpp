/*
 * Reports pictures as unavailable and answers each drawing request with picturesUnavailable.
 */
#include "view/picture.h"

namespace hk::view {

bool picturesAvailable() { return false; }

ViewResult<std::string> drawPicture(std::string_view, const char*) {
    return ViewError{ViewReason::picturesUnavailable, "", {}};
}

}  // namespace hk::view

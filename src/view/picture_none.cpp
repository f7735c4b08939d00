#include "view/picture.h"

namespace hk::view {

bool picturesAvailable() { return false; }

ViewResult<std::string> drawPicture(std::string_view) {
    return ViewError{ViewReason::picturesUnavailable, "", {}};
}

}  // namespace hk::view

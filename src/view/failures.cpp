#include "view/failures.h"

#include <cstring>

#include "view/names.h"

namespace hk::view {

namespace {

constexpr bool tableInReasonOrder() {
    for (std::size_t i = 0; i < kViewFailureTexts.size(); ++i) {
        if (static_cast<std::size_t>(kViewFailureTexts[i].reason) != i) return false;
    }
    return true;
}
static_assert(tableInReasonOrder(), "kViewFailureTexts must list every ViewReason in order");

// What the host said: the system's text for the error number, the detail
// after it in parentheses; or the detail alone.
std::string causeOf(const FileError& file) {
    if (file.systemError == 0) return file.detail.empty() ? "failed" : file.detail;
    std::string cause = std::strerror(file.systemError);
    if (!file.detail.empty()) cause += " (" + file.detail + ")";
    return cause;
}

}  // namespace

const ViewFailureText& failureText(ViewReason reason) {
    return kViewFailureTexts[static_cast<std::size_t>(reason)];
}

std::string failureMessage(const ViewError& error) {
    const ViewFailureText& text = failureText(error.reason);
    std::string message = "hkview: ";
    message += text.before;
    message += printableName(error.subject);
    // A name the host translated (a DOS path, a name found in another case)
    // is followed by where it was looked for.
    if (!error.file.hostPath.empty() && error.file.hostPath != error.subject) {
        message += " (" + printableName(error.file.hostPath) + ")";
    }
    message += text.after;
    if (text.withCause) message += ": " + printableName(causeOf(error.file));
    message += '\n';
    if (!text.hint.empty()) {
        message += text.hint;
        message += '\n';
    }
    return message;
}

}  // namespace hk::view

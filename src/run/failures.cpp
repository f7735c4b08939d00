#include "run/failures.h"

namespace hk::run {

namespace {

constexpr bool rowsInReasonOrder() {
    for (std::size_t i = 0; i < kFailureTexts.size(); ++i) {
        if (static_cast<std::size_t>(kFailureTexts[i].reason) != i) return false;
    }
    return true;
}
static_assert(rowsInReasonOrder(), "kFailureTexts has one row per Reason, in the Reason's order");

}  // namespace

const FailureText& failureText(Reason reason) { return kFailureTexts[static_cast<std::size_t>(reason)]; }

std::string failureMessage(Reason reason, std::string_view path) {
    std::string message(failureText(reason).message);
    if (const auto at = message.find("%s"); at != std::string::npos) message.replace(at, 2, path);
    return message;
}

std::string failureMessage(const Error& error) { return failureMessage(error.reason, error.path); }

}  // namespace hk::run

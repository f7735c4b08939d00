/*
 * Finds the table row for a failure's reason and fills the path into that row's text to make the
 * message.
 */
#include "run/failures.h"

namespace hk::run {

const FailureText& failureText(Reason reason) { return shell::rowOf(kFailureTexts, reason); }

std::string failureMessage(Reason reason, std::string_view path) {
    return shell::fillIn(failureText(reason).text, {{'s', path}});
}

std::string failureMessage(const Error& error) { return failureMessage(error.reason, error.path); }

}  // namespace hk::run

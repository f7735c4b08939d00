/*
 * Builds the one line of text a ViewError becomes. The reason selects the table row and also how
 * the subject is worded: files of the BBS go through whereOnHost, others get their host path
 * appended when it differs.
 */
#include "view/failures.h"

#include "shell/host_said.h"
#include "view/names.h"

namespace hk::view {

namespace {

bool concernsTheBbs(ViewReason reason) {
    return reason == ViewReason::bulletinUnreadable || reason == ViewReason::configurationMissing ||
           reason == ViewReason::configurationShort;
}

}  // namespace

const ViewFailureText& failureText(ViewReason reason) { return shell::rowOf(kViewFailureTexts, reason); }

std::string failureMessage(const ViewError& error, const platform::Environment& environment) {
    std::string subject;
    if (concernsTheBbs(error.reason)) {
        const bool configuration = error.reason != ViewReason::bulletinUnreadable;
        subject = shell::whereOnHost(error.subject, error.file.hostPath, configuration, environment);
    } else {
        subject = error.subject;
        // A name the host translated (a DOS path, a name found in another
        // case) is followed by where it was looked for.
        if (!error.file.hostPath.empty() && error.file.hostPath != error.subject) {
            // A subject A.ANS found at /bbs/a.ans reads "A.ANS (/bbs/a.ans)".
            subject += " (" + error.file.hostPath + ")";
        }
    }
    std::string said = shell::hostSaid(error.file);
    if (said.empty()) said = "failed";
    std::string message = "hkview: ";
    // Both values are made printable only once complete, so control bytes in an appended host path
    // are escaped too.
    message += shell::fillIn(failureText(error.reason).text,
                             {{'s', printableName(subject)}, {'h', printableName(said)}});
    message += '\n';
    return message;
}

}  // namespace hk::view

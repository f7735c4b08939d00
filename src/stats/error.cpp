/*
 * Words hkstats's failures and warnings by filling the %-parts of the table rows in error.h;
 * nothing is written here, the caller gets the finished string.
 */
#include "stats/error.h"

#include "shell/host_said.h"

namespace hk::stats {

const shell::FailureRow<Problem>& failureText(Problem problem) { return shell::rowOf(kStatsFailureTexts, problem); }

std::string failureMessage(const StatsError& error, const platform::Environment& environment) {
    std::string subject = error.subject;
    switch (error.problem) {
        case Problem::configurationMissing:
        case Problem::configurationShort:
        case Problem::userBase: {
            const bool configuration = error.problem != Problem::userBase;
            subject = shell::whereOnHost(error.subject, error.file.hostPath, configuration, environment);
            break;
        }
        default: break;
    }
    std::string said = shell::hostSaid(error.file);
    // Keeps %h from leaving a text that ends in a bare colon: "cannot write to standard output:
    // failed".
    if (said.empty()) said = "failed";
    // Brings its own blank and parentheses, so "cannot write %s%d" reads "cannot write a.csv"
    // without a detail.
    const std::string detail = error.detail.empty() ? "" : " (" + error.detail + ")";
    return "hkstats: " +
           shell::fillIn(failureText(error.problem).text,
                         {{'s', subject}, {'h', said}, {'w', error.detail}, {'d', detail}, {'o', error.other}}) +
           "\n";
}

std::string systemErrorText(const FileError& error) {
    std::string text = error.hostPath;
    // The colon goes in only between two parts that are both there.
    if (const std::string said = shell::hostSaid(error); !said.empty()) {
        if (!text.empty()) text += ": ";
        text += said;
    }
    return text;
}

std::string warningMessage(Warning warning, std::initializer_list<std::pair<char, std::string_view>> parts) {
    // Indexing by value relies on the table order that warningsInOrder asserts; Warning::count
    // would read past the end.
    return "hkstats: " + shell::fillIn(kStatsWarningTexts[static_cast<std::size_t>(warning)].second, parts) + "\n";
}

}  // namespace hk::stats

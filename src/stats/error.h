// What can go wrong in hkstats. Every failure travels up as one of these to
// runStats (stats.cpp), the one place that words it and picks the exit code.
#pragma once

#include <string>

namespace hk::stats {

enum class Problem {
    usage,              // a wrong command line
    configuration,      // HK.DAT missing or short (detail: the library's message)
    userBase,           // USER.DAT or USERIDX.DAT cannot be opened (subject: the path)
    noHistory,          // no history database yet (subject: its path)
    notHistory,         // damaged, or not a history database at all
    newerHistory,       // made by a newer hkstats
    historyBusy,        // another hkstats kept it locked too long
    historyFailed,      // any other database failure (detail: SQLite's message)
    stateDirectory,     // the default database's directory cannot be made
    excludeNames,       // the opt-out file cannot be read
    bulletinCreate,     // a bulletin cannot be started (subject: its DOS path)
    bulletinWrite,      // a bulletin cannot be written or put in place
};

struct StatsError {
    Problem problem;
    std::string subject;  // the file concerned, as its user names it
    std::string detail;   // what the layer below said, if anything
};

}  // namespace hk::stats

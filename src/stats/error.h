// What can go wrong in hkstats. Every failure travels up as one of these to
// runStats (stats.cpp), the one place that words it and picks the exit code.
#pragma once

#include <string>

#include "common/result.h"

namespace hk::stats {

enum class Problem {
    usage,                 // a wrong command line (detail: what is wrong)
    configurationMissing,  // HK.DAT cannot be opened (subject: its path)
    configurationShort,    // HK.DAT is shorter than its record
    userBase,              // USER.DAT or USERIDX.DAT cannot be opened (subject: the path)
    noHistory,             // no history database yet (subject: its path)
    notHistory,            // damaged, or not a history database at all
    newerHistory,          // made by a newer hkstats
    historyBusy,           // another hkstats kept it locked too long
    historyFailed,         // any other database failure (detail: SQLite's message)
    earlierSample,         // record's time is before the newest sample's (detail: both times)
    emptyPeriod,           // no sample falls in the period (subject: the period's name; detail: what was done)
    stateDirectory,        // the default database's directory cannot be made (detail: why)
    historyIsBbsFile,      // the database path is HK.DAT, USER.DAT or USERIDX.DAT (detail: which)
    excludeNames,          // the opt-out file cannot be read
    bulletinCreate,        // a bulletin cannot be started (subject: its DOS path)
    bulletinWrite,         // a bulletin cannot be written or put in place
    outputFile,            // top's --output cannot be written or put in place (subject: its path)
};

struct StatsError {
    Problem problem;
    std::string subject;  // the file concerned, as its user names it
    std::string detail;   // what the layer below said, if anything
};

// What the host said, as text: the host path tried and the system's reason,
// "/srv/bbs/hk/HK.DAT: No such file or directory"; empty when it said
// nothing.
std::string systemErrorText(const FileError& error);

}  // namespace hk::stats

/*
 * Walks the index file in order, follows each index record to its user record and offers that
 * user's counters to the category tables, which callers clear beforehand.
 */
#include "baseline_scan.h"

#include <cstdio>

#include "userbase/user_base.h"

namespace hk::bench {

bool baselineScan(const std::string& userDataDir, ranking::RankTables& tables) {
    std::FILE* users = std::fopen((userDataDir + userbase::kUserFileName).c_str(), "rb");
    if (users == nullptr) return false;
    std::FILE* index = std::fopen((userDataDir + userbase::kIndexFileName).c_str(), "rb");
    if (index == nullptr) {
        std::fclose(users);
        return false;
    }
    userbase::UserIndexRecord indexRecord;
    userbase::UserRecord userRecord;
    // Starts past index record 0. A short read sets end-of-file, tested here before the next fseek
    // clears it: with 100 index records, n = 100 is printed, reads nothing and ends the loop.
    for (long n = 1; !std::feof(index) && !std::feof(users); ++n) {
        std::printf("\rUsers read: %ld", n);
        std::fseek(index, n * static_cast<long>(userbase::kIndexRecordSize), SEEK_SET);
        if (std::fread(indexRecord.bytes.data(), 1, indexRecord.bytes.size(), index) <
            indexRecord.bytes.size()) {
            continue;
        }
        std::fseek(users, static_cast<long>(userbase::userRecordNumber(indexRecord)) * static_cast<long>(userbase::kUserRecordSize),
                   SEEK_SET);
        if (std::fread(userRecord.bytes.data(), 1, userRecord.bytes.size(), users) <
            userRecord.bytes.size()) {
            // An index record pointing past the end of the user file also ends the whole scan, not
            // just this user.
            continue;
        }
        for (std::size_t c = 0; c < ranking::kCategoryCount; ++c) {
            // Entries carry the index position n, not the user record number.
            ranking::offer(tables[c], ranking::kCategories[c].counter(userRecord),
                           static_cast<userbase::IndexNumber>(n));
        }
    }
    std::fclose(index);
    std::fclose(users);
    return true;
}

}  // namespace hk::bench

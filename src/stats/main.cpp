// hkstats: a history of a Hollyhock BBS's user base, and top lists of a
// week, month or year from it.
#include "shell/entry.h"
#include "stats/stats.h"

int main(int argc, char** argv) {
    return hk::shell::runMain(argc, argv, [](hk::shell::Host& host, const std::vector<std::string>& arguments) {
        return hk::stats::runStats(host, arguments);
    });
}

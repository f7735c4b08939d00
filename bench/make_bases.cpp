// hk_make_bases DIR: writes the benchmark bases under DIR, one directory per
// base with HK.DAT, USERIDX.DAT, USER.DAT and an empty bulletin directory.
// Every record is encoded by the tests' fixture builder.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bases.h"
#include "support/fixture.h"
#include "userbase/user_base.h"

namespace {

using hk::bench::kUserRecords;

// USERIDX.DAT and USER.DAT of 65,536 users, the index pointing at `order`.
hk::test::UserFiles buildBase(const std::vector<hk::test::FixtureUser>& users,
                                 const std::vector<std::uint16_t>& order) {
    hk::test::FixtureBase base;
    base.users = users;
    base.recordNumbers = order;
    return hk::test::buildUserFiles(base);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hk_make_bases DIR\n");
        return 2;
    }
    const std::filesystem::path root = std::filesystem::absolute(argv[1]);
    std::mt19937 random(20260101);
    const auto users = hk::test::randomUsers(random, kUserRecords);

    std::vector<std::uint16_t> identity(kUserRecords);
    std::iota(identity.begin(), identity.end(), std::uint16_t{0});
    std::vector<std::uint16_t> shuffled = identity;
    std::shuffle(shuffled.begin(), shuffled.end(), random);

    const hk::test::UserFiles identityFiles = buildBase(users, identity);
    const hk::test::UserFiles shuffledFiles = buildBase(users, shuffled);

    for (const hk::bench::BaseSpec& spec : hk::bench::kBases) {
        const hk::test::UserFiles& source = spec.shuffled ? shuffledFiles : identityFiles;
        // Longer indexes repeat the 65,536 records; shorter ones take the first.
        std::string index;
        index.reserve(spec.indexRecords * hk::userbase::kIndexRecordSize);
        while (index.size() < spec.indexRecords * hk::userbase::kIndexRecordSize) {
            index.append(source.index, 0,
                         std::min(source.index.size(),
                                  spec.indexRecords * hk::userbase::kIndexRecordSize - index.size()));
        }
        const std::filesystem::path dir = root / spec.name;
        hk::config::Configuration texts{"Benchmark BBS", "Bench Sysop", dir.string() + "/",
                                        (dir / "out").string() + "/"};
        hk::test::writeHostFile(dir / "HK.DAT", hk::test::encodeConfigRecord(texts));
        hk::test::writeHostFile(dir / hk::userbase::kIndexFileName, index);
        hk::test::writeHostFile(dir / hk::userbase::kUserFileName, source.users);
        std::filesystem::create_directories(dir / "out");
        std::printf("%s: %zu index records, %zu bytes of USER.DAT\n", dir.c_str(),
                    spec.indexRecords, source.users.size());
    }
    return 0;
}

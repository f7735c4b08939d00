// hk_make_bases DIR [BULLETINROOT [DISKBULLETINROOT]]: writes the benchmark
// bases under DIR, one directory per base with HK.DAT, USERIDX.DAT and
// USER.DAT, and an empty bulletin directory BULLETINROOT/<base> (default
// kDefaultBulletinRoot) that HK.DAT names. With DISKBULLETINROOT, each base
// also gets DIR/<base>/disk/HK.DAT: the same user files, the bulletins in
// DISKBULLETINROOT/<base> (a disk file system, where flushes cost what the
// disk makes them cost). Every record is encoded by the tests' fixture builder.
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

// USERIDX.DAT and USER.DAT of users.size() users, the index pointing at `order`.
hk::test::UserFiles buildBase(const std::vector<hk::test::FixtureUser>& users,
                              const std::vector<std::uint16_t>& order) {
    hk::test::FixtureBase base;
    base.users = users;
    base.recordNumbers = order;
    return hk::test::buildUserFiles(base);
}

struct Generated {
    hk::test::UserFiles identity;
    hk::test::UserFiles shuffled;
};

Generated generate(std::mt19937& random, std::size_t count) {
    const auto users = hk::test::randomUsers(random, count);
    std::vector<std::uint16_t> identity(count);
    std::iota(identity.begin(), identity.end(), std::uint16_t{0});
    std::vector<std::uint16_t> shuffled = identity;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    return {buildBase(users, identity), buildBase(users, shuffled)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: hk_make_bases DIR [BULLETINROOT [DISKBULLETINROOT]]\n");
        return 2;
    }
    const std::filesystem::path root = std::filesystem::absolute(argv[1]);
    const std::filesystem::path bulletinRoot =
        std::filesystem::absolute(argc >= 3 ? argv[2] : hk::bench::kDefaultBulletinRoot);
    std::mt19937 random(20260101);
    const Generated large = generate(random, hk::bench::kUserRecords);
    const Generated small = generate(random, 100);

    for (const hk::bench::BaseSpec& spec : hk::bench::kBases) {
        const Generated& generated = spec.userRecords == hk::bench::kUserRecords ? large : small;
        const hk::test::UserFiles& source = spec.shuffled ? generated.shuffled : generated.identity;
        // Longer indexes repeat the source's records; shorter ones take the first.
        const std::size_t indexBytes = spec.indexRecords * hk::userbase::kIndexRecordSize;
        std::string index;
        index.reserve(indexBytes);
        while (index.size() < indexBytes) {
            index.append(source.index, 0, std::min(source.index.size(), indexBytes - index.size()));
        }
        const std::filesystem::path dir = root / spec.name;
        const std::filesystem::path bulletins = bulletinRoot / spec.name;
        hk::config::Configuration texts{"Benchmark BBS", "Bench Sysop", dir.string() + "/",
                                        bulletins.string() + "/"};
        hk::test::writeHostFile(dir / "HK.DAT", hk::test::encodeConfigRecord(texts));
        hk::test::writeHostFile(dir / hk::userbase::kIndexFileName, index);
        hk::test::writeHostFile(dir / hk::userbase::kUserFileName, source.users);
        std::filesystem::create_directories(bulletins);
        if (argc == 4) {
            const std::filesystem::path diskBulletins = std::filesystem::absolute(argv[3]) / spec.name;
            hk::config::Configuration onDisk{"Benchmark BBS", "Bench Sysop", dir.string() + "/",
                                             diskBulletins.string() + "/"};
            hk::test::writeHostFile(dir / "disk" / "HK.DAT", hk::test::encodeConfigRecord(onDisk));
            std::filesystem::create_directories(diskBulletins);
        }
        std::printf("%s: %zu index records, %zu bytes of USER.DAT, bulletins in %s\n", dir.c_str(),
                    spec.indexRecords, source.users.size(), bulletins.c_str());
    }
    return 0;
}

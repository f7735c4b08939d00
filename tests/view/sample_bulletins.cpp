#include "sample_bulletins.h"

#include <cstdio>
#include <stdexcept>

#include "platform/fake_platform.h"
#include "ranking/category.h"
#include "run/run.h"
#include "support/fixture.h"
#include "view/render.h"

namespace hk::view::testing {

namespace {

std::map<std::string, std::string> runSample() {
    using hk::testing::FixtureBase;
    using hk::testing::FixtureUser;
    const config::Configuration texts{"Hollyhock Test Board", "Ann Lee", "C:\\BBS\\USERS\\",
                                      "C:\\BBS\\BULL\\"};
    FixtureBase base;
    // posts, uploadFiles, downloadFiles, uploadKb, downloadKb, minutesUsed, calls
    base.users = {
        FixtureUser{"SysOp", {0, 0, 0, 0, 0, 0, 1}},  // shown in unfilled slots
        FixtureUser{"Ann Lee", {340, 12, 40, 900, 4100, 2300, 120}},
        FixtureUser{"Bob Smith", {1234, 3, 77, 120, 9800, 5100, 100}},
        FixtureUser{"Cleo Okafor", {5, 0, 2, 0, 64, 45, 3}},
        FixtureUser{"J\x81rgen Varga", {77, 41, 5, 30500, 310, 800, 8}},
        FixtureUser{"Eve Ng", {0, 1, 0, 2, 0, 10, 1}},
        FixtureUser{"Farouk Moreau", {410, 6, 300, 700, 123456, 9999, 410}},
        FixtureUser{"Gus Quist", {12, 12, 12, 12, 12, 12, 12}},
    };
    platform::FakePlatform fake;
    hk::testing::installFixture(fake.files, texts, base);
    platform::Platform host = fake.platform();
    if (hk::run::runRanker(host, {}) != 0) throw std::runtime_error("sample run failed");
    std::map<std::string, std::string> bulletins;
    for (const ranking::Category& category : ranking::kCategories) {
        for (const char* extension : {".ASC", ".ANS", ".AVT"}) {
            const std::string name = "TOP" + std::string(category.code) + extension;
            const auto bytes = fake.files.contents(texts.bulletinDir + name);
            if (!bytes) throw std::runtime_error("sample run wrote no " + name);
            bulletins[name] = *bytes;
        }
    }
    return bulletins;
}

}  // namespace

const std::map<std::string, std::string>& sampleBulletins() {
    static const auto bulletins = runSample();
    return bulletins;
}

std::vector<std::string> linesOf(const Screen& screen) {
    std::vector<std::string> lines;
    for (int r = 0; r < screen.lines; ++r) {
        std::string line;
        for (int c = 0; c < visibleWidth(screen, r); ++c) {
            line.push_back(static_cast<char>(cellAt(screen, r, c).character));
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> attributesOf(const Screen& screen) {
    std::vector<std::string> lines;
    for (int r = 0; r < screen.lines; ++r) {
        std::string line;
        for (int c = 0; c < visibleWidth(screen, r); ++c) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", cellAt(screen, r, c).attribute);
            line += hex;
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace hk::view::testing

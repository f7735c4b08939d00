/*
 * Copies the sample's configuration and user files from disk into a fake host, runs the ranker
 * there and collects the files it wrote. The first call of sampleBulletins does this work, and
 * later calls share its result. The two readers walk a decoded screen over the same cells, so
 * their results can be matched: the character at index c of a line has its attribute in the digits
 * at 2c and 2c + 1.
 */
#include "sample_bulletins.h"

#include <cstdio>
#include <stdexcept>

#include "fake/fake_platform.h"
#include "ranking/category.h"
#include "run/run.h"
#include "support/fixture.h"
#include "userbase/user_base.h"
#include "view/render.h"

namespace hk::view::test {

namespace {

std::map<std::string, std::string> runSample() {
    // The bundled sample BBS, as HKRanker reads it on the SysOp's machine.
    const std::string sample = std::string(HK_SOURCE_DIR) + "/sample/bbs/hk/";
    const std::string record = hk::test::readHostFile(sample + "HK.DAT");
    // Decoded here only to learn the directories, since the user files must lie where the run will
    // look for them. File names are appended directly, so each directory must end in its
    // separator.
    const config::Configuration texts = config::decodeConfiguration(
        {reinterpret_cast<const std::uint8_t*>(record.data()), record.size()});
    platform::FakePlatform fake;
    fake.files.setFile("HK.DAT", record);
    fake.files.setFile(texts.userDataDir + userbase::kIndexFileName,
                       hk::test::readHostFile(sample + "data/useridx.dat"));
    fake.files.setFile(texts.userDataDir + userbase::kUserFileName,
                       hk::test::readHostFile(sample + "data/user.dat"));
    shell::Host host = fake.platform();
    if (hk::run::runRanker(host, {}) != 0) throw std::runtime_error("sample run failed");
    std::map<std::string, std::string> bulletins;
    for (const ranking::Category& category : ranking::kCategories) {
        for (const char* extension : {".ASC", ".ANS", ".AVT"}) {
            const std::string name = "TOP" + std::string(category.code) + extension;
            const auto bytes = fake.files.contents(texts.bulletinDir + name);
            // A missing bulletin stops the tests with its name instead of leaving a gap in the
            // map.
            if (!bytes) throw std::runtime_error("sample run wrote no " + name);
            bulletins[name] = *bytes;
        }
    }
    return bulletins;
}

}  // namespace

const std::map<std::string, std::string>& sampleBulletins() {
    // Initialised once, even with several threads; if the run throws, the next call tries again.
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

}  // namespace hk::view::test

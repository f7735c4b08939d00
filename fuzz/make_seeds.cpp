// Writes the seed corpora of the fuzz targets from small fixtures:
//   hk_fuzz_seeds <corpus directory>
// makes <dir>/config, <dir>/user_records, <dir>/run and <dir>/stats. The seeds are
// checked in; rerun this only when the input formats change.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "support/fixture.h"

namespace {

using namespace hk;
namespace fs = std::filesystem;

std::string u32(std::uint32_t value) {
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

void seed(const fs::path& dir, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir);
    test::writeHostFile(dir / name, bytes);
}

const config::Configuration kTexts{"Hollyhock Test BBS", "Ann Lee", "C:\\BBS\\DATA\\", "C:\\BBS\\BULL\\"};

test::FixtureBase smallBase(std::size_t users) {
    std::mt19937 random(5);
    test::FixtureBase base;
    base.users = test::randomUsers(random, users);
    return base;
}

// flags, fault kind, fault ordinal, the three files, the arguments.
std::string runInput(std::uint8_t flags, std::uint8_t fault, std::uint8_t ordinal,
                     const config::Configuration& texts, const test::FixtureBase& base,
                     const std::string& arguments = "") {
    const std::string hk = test::encodeConfigRecord(texts);
    const test::UserFiles files = test::buildUserFiles(base);
    std::string input{static_cast<char>(flags), static_cast<char>(fault), static_cast<char>(ordinal)};
    input += u32(static_cast<std::uint32_t>(hk.size())) + u32(static_cast<std::uint32_t>(files.index.size())) +
             u32(static_cast<std::uint32_t>(files.users.size()));
    return input + hk + files.index + files.users + arguments;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: hk_fuzz_seeds <corpus directory>\n");
        return 2;
    }
    const fs::path root = argv[1];

    // HK.DAT: a plain record, one with the longest texts, one a byte short.
    seed(root / "config", "plain", test::encodeConfigRecord(kTexts));
    seed(root / "config", "longest",
         test::encodeConfigRecord({std::string(40, 'B'), std::string(255, 'S'), std::string(203, 'U'),
                                   std::string(255, 'D')},
                                  6200));
    seed(root / "config", "short", test::encodeConfigRecord(kTexts, 6140));

    // User records: a fetch of user 2 over six users, with user 3 excluded
    // and small scan buffers; and a base whose index points past the end of
    // USER.DAT.
    {
        const test::UserFiles files = test::buildUserFiles(smallBase(6));
        seed(root / "user_records", "six",
             u32(2) + std::string("\x03\x20\x40", 3) + std::string(1, '\1') + u32(3) + u32(static_cast<std::uint32_t>(files.index.size())) +
                 files.index + files.users);
        test::FixtureBase past = smallBase(5);
        past.rawRecordNumbers[3] = 40;
        past.indexCut = 30;
        const test::UserFiles cut = test::buildUserFiles(past);
        seed(root / "user_records", "past_end",
             u32(4) + std::string("\x00\x00\x00", 3) + std::string(1, '\0') + u32(static_cast<std::uint32_t>(cut.index.size())) + cut.index +
                 cut.users);
    }

    // Whole runs: a clean one with an exclusion, one with names that hold
    // line ends and colour bytes, one of fewer than ten users, and a few
    // faults (a create, a write, a rename, a short read, a directory flush).
    const test::FixtureBase twelve = smallBase(12);
    seed(root / "run", "clean", runInput(1, 0, 0, kTexts, twelve, std::string("3\0+5x", 5)));
    {
        test::FixtureBase raw = smallBase(4);
        raw.users[1].name = "Line\nbreak \x1b[0;31m\xB3";
        raw.users[2].name = "Ava\x16\x01\x04 \xC4\xC4";
        seed(root / "run", "raw_texts",
             runInput(1 | 2, 0, 0, {"BBS\r\nName", "Sys\xDAop", "DATA\\", ""}, raw));
    }
    seed(root / "run", "few_users", runInput(0, 0, 0, {"", "", "", "BULL\\"}, smallBase(3)));
    seed(root / "run", "create_fails", runInput(1, 3, 4, kTexts, smallBase(4)));
    seed(root / "run", "write_fails", runInput(1, 4, 7, kTexts, smallBase(4)));
    seed(root / "run", "rename_fails", runInput(1, 7, 20, kTexts, smallBase(4)));
    seed(root / "run", "short_read", runInput(1, 8, 5, kTexts, smallBase(4)));
    seed(root / "run", "directory_flush_fails", runInput(1, 9, 3, kTexts, smallBase(4)));

    // hkstats: user files recorded (a small base, one whose index points
    // past USER.DAT and is cut, none at all), and a real history intact or
    // with its header, application id, schema version or a page damaged.
    {
        const test::UserFiles small = test::buildUserFiles(smallBase(6));
        seed(root / "stats", "users_small",
             std::string(1, '\0') + u32(static_cast<std::uint32_t>(small.index.size())) + small.index + small.users);
        test::FixtureBase past = smallBase(5);
        past.rawRecordNumbers[3] = 40;
        past.indexCut = 30;
        const test::UserFiles cut = test::buildUserFiles(past);
        seed(root / "stats", "users_cut",
             std::string(1, '\0') + u32(static_cast<std::uint32_t>(cut.index.size())) + cut.index + cut.users);
        seed(root / "stats", "users_none", std::string(1, '\0') + u32(0));
        const auto edit = [](std::uint32_t offset, char byte) { return u32(offset) + std::string(1, byte); };
        seed(root / "stats", "history_intact", std::string(1, '\1'));
        seed(root / "stats", "history_header", "\1" + edit(0, 'X'));
        seed(root / "stats", "history_application", "\1" + edit(68, '\1'));
        seed(root / "stats", "history_newer", "\1" + edit(63, '\x09'));
        seed(root / "stats", "history_older", "\1" + edit(63, '\x02'));
        std::string page = "\1";
        for (std::uint32_t k = 0; k < 64; ++k) page += edit(4096 + 8 + 13 * k, static_cast<char>(0x5A ^ k));
        seed(root / "stats", "history_page", page);
    }
    return 0;
}

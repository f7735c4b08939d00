// Builds BBS files from a short description: HK.DAT, USERIDX.DAT and
// USER.DAT, with filler bytes in every field the program does not read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "fake/fake_platform.h"

namespace hk::test {

struct Counters {
    std::uint32_t posts = 0;
    std::uint32_t uploadFiles = 0;
    std::uint32_t downloadFiles = 0;
    std::uint32_t uploadKb = 0;
    std::uint32_t downloadKb = 0;
    std::uint32_t minutesUsed = 0;
    std::uint32_t calls = 0;
};

struct FixtureUser {
    std::string name;  // its length is the length byte; may hold zero bytes
    Counters counters;
};

struct FixtureBase {
    // users[k] is the user of index record k (IndexNumber k), record 0 too.
    std::vector<FixtureUser> users;
    // recordNumbers[k] is where users[k] lies in USER.DAT; empty: users[k] at k.
    std::vector<std::uint16_t> recordNumbers;
    // Index records whose userRecordNumber is set to this value, and whose
    // user is not placed in USER.DAT (to point past its end, say).
    std::map<std::size_t, std::uint16_t> rawRecordNumbers;
    // Bytes cut off the end of each file.
    std::size_t indexCut = 0;
    std::size_t userCut = 0;
    std::uint8_t filler = 0xE5;
};

struct UserFiles {
    std::string index;
    std::string users;
};

// A config record of `size` bytes with the four texts at their offsets.
std::string encodeConfigRecord(const config::Configuration& texts, std::size_t size = 6141,
                               std::uint8_t filler = 0xE5);
std::string encodeIndexRecord(std::uint16_t userRecordNumber, std::uint8_t filler = 0xE5);
std::string encodeUserRecord(const FixtureUser& user, std::uint8_t filler = 0xE5);
UserFiles buildUserFiles(const FixtureBase& base);

// Puts HK.DAT (at hkDir + "HK.DAT", or "HK.DAT" when hkDir is empty) and the
// user files (at userDataDir + the file names) into the fake file system.
void installFixture(platform::FakeFileSystem& files, const config::Configuration& texts,
                    const FixtureBase& base, const std::string& hkDir = "");

// Writes bytes to a file on disk, creating its directories.
void writeHostFile(const std::filesystem::path& path, const std::string& bytes);
std::string readHostFile(const std::filesystem::path& path);

// `count` users with names and counters drawn from `random`: small and large
// values, ties and zeros among them.
std::vector<FixtureUser> randomUsers(std::mt19937& random, std::size_t count);

// A fresh directory under the system's temporary directory, removed with
// the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace hk::test

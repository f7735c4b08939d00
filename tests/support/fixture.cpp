/*
 * Turns a short description of users and configuration texts into the bytes of the BBS's files.
 * Each record starts as filler and then has its known fields written at fixed offsets, so a reader
 * that looks elsewhere meets filler rather than zeros. installFixture ties this together: it
 * encodes the configuration, has buildUserFiles lay out the index and user records, and stores the
 * results in the fake file system. The rest serves tests on real files, with host file access and
 * a temporary directory, and draws random users.
 */
#include "support/fixture.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "userbase/user_base.h"

namespace hk::test {

namespace {

// Low byte first: 0x1234 is stored as 34 12. The record must already reach past offset + 1, since
// indexing does not grow it.
void putU16(std::string& record, std::size_t offset, std::uint16_t value) {
    record[offset] = static_cast<char>(value & 0xFF);
    record[offset + 1] = static_cast<char>(value >> 8);
}

// Low byte first again: 0x00012345 becomes 45 23 01 00.
void putU32(std::string& record, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One length byte, then the text without a terminator. The limit of 255 is what that byte can
// hold, not the room of the field, so a long text runs on into whatever follows. The record must
// have space for all of it.
void putCounted(std::string& record, std::size_t offset, const std::string& text) {
    if (text.size() > 255) throw std::invalid_argument("counted string longer than 255");
    record[offset] = static_cast<char>(text.size());
    std::copy(text.begin(), text.end(), record.begin() + static_cast<std::ptrdiff_t>(offset + 1));
}

}  // namespace

std::string encodeConfigRecord(const config::Configuration& texts, std::size_t size,
                               std::uint8_t filler) {
    // Built at no less than the full record size, so that every offset below exists even when a
    // shorter record is asked for.
    std::string record(std::max<std::size_t>(size, config::kConfigRecordSize), static_cast<char>(filler));
    // Later texts are written last, so a length byte larger than its field's
    // room reads into the next field as it would in a real record.
    putCounted(record, config::kBbsNameOffset, texts.bbsName);
    putCounted(record, config::kSysopNameOffset, texts.sysopName);
    putCounted(record, config::kUserDataDirOffset, texts.userDataDir);
    putCounted(record, config::kBulletinDirOffset, texts.bulletinDir);
    // Cuts the record to the size asked for: with size 100, the texts are written into a full
    // record and only its first 100 bytes are kept. A size above the full one keeps its extra
    // filler.
    record.resize(size);
    return record;
}

std::string encodeIndexRecord(std::uint16_t userRecordNumber, std::uint8_t filler) {
    std::string record(userbase::kIndexRecordSize, static_cast<char>(filler));
    putU16(record, userbase::kUserRecordNumberOffset, userRecordNumber);
    return record;
}

std::string encodeUserRecord(const FixtureUser& user, std::uint8_t filler) {
    std::string record(userbase::kUserRecordSize, static_cast<char>(filler));
    // The name goes in before the counters, so if a long one spills into their fields, the
    // counters still end up with their own values.
    putCounted(record, userbase::kUserNameOffset, user.name);
    const Counters& c = user.counters;
    putU32(record, userbase::kPostsOffset, c.posts);
    putU32(record, userbase::kUploadFilesOffset, c.uploadFiles);
    putU32(record, userbase::kDownloadFilesOffset, c.downloadFiles);
    putU32(record, userbase::kUploadKbOffset, c.uploadKb);
    putU32(record, userbase::kDownloadKbOffset, c.downloadKb);
    putU32(record, userbase::kMinutesUsedOffset, c.minutesUsed);
    putU32(record, userbase::kCallsOffset, c.calls);
    return record;
}

// Writes one index record per user, in order, and gathers the user records in a list by record
// number before joining them. The cuts come last, on the finished bytes, and so can end a file in
// the middle of a record.
UserFiles buildUserFiles(const FixtureBase& base) {
    UserFiles files;
    std::vector<std::string> userRecords;
    const std::string unused(userbase::kUserRecordSize, static_cast<char>(base.filler));
    for (std::size_t k = 0; k < base.users.size(); ++k) {
        // An entry here replaces only the number in the index. The user's own data is written
        // nowhere, though another user may still be placed at that number.
        const auto raw = base.rawRecordNumbers.find(k);
        if (raw != base.rawRecordNumbers.end()) {
            files.index += encodeIndexRecord(raw->second, base.filler);
            continue;
        }
        // Once recordNumbers is given it must cover each user not listed in rawRecordNumbers; at()
        // throws for a missing one.
        const std::uint16_t at = base.recordNumbers.empty() ? static_cast<std::uint16_t>(k)
                                                            : base.recordNumbers.at(k);
        files.index += encodeIndexRecord(at, base.filler);
        // Gaps become filler records. With recordNumbers {2, 0}, the first user grows the list to
        // three records and takes the last, the second takes record 0, and record 1 stays filler.
        // If two users share a number, the later one replaces the earlier.
        if (userRecords.size() <= at) userRecords.resize(at + 1, unused);
        userRecords[at] = encodeUserRecord(base.users[k], base.filler);
    }
    for (const std::string& record : userRecords) files.users += record;
    // The min keeps the unsigned subtraction from wrapping: cutting 10 bytes from a 4-byte file
    // leaves it empty.
    files.index.resize(files.index.size() - std::min(base.indexCut, files.index.size()));
    files.users.resize(files.users.size() - std::min(base.userCut, files.users.size()));
    return files;
}

void installFixture(platform::FakeFileSystem& files, const config::Configuration& texts,
                    const FixtureBase& base, const std::string& hkDir) {
    // Paths are joined as plain strings, so a directory that is not empty must bring its own
    // separator at the end.
    files.setFile(hkDir + "HK.DAT", encodeConfigRecord(texts, config::kConfigRecordSize, base.filler));
    const UserFiles userFiles = buildUserFiles(base);
    files.setFile(texts.userDataDir + userbase::kIndexFileName, userFiles.index);
    files.setFile(texts.userDataDir + userbase::kUserFileName, userFiles.users);
}

void writeHostFile(const std::filesystem::path& path, const std::string& bytes) {
    // A bare file name has no parent, and there is then no directory to create.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string readHostFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    // Stream buffer iterators take the bytes as they are, while formatted reading would skip white
    // space.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<FixtureUser> randomUsers(std::mt19937& random, std::size_t count) {
    static const char* const kFirst[] = {"Ann", "Bob", "Cleo", "Dmitri", "Eve", "Farouk", "Gus", "Hana"};
    static const char* const kLast[] = {"Lee", "Smith", "Okafor", "Varga", "Ng", "Moreau", "Quist"};
    const auto pick = [&](std::uint32_t limit) {
        // The limit is inclusive, so pick(7) gives 0 to 7. The calls below that choose names must
        // match the last index of their arrays.
        return std::uniform_int_distribution<std::uint32_t>(0, limit)(random);
    };
    const auto counter = [&]() -> std::uint32_t {
        // Six equally likely cases; the last, pick(5) == 5, lands in default.
        switch (pick(5)) {
            case 0: return 0;
            case 1: return pick(3);  // small values tie often
            case 2: return 50;       // a shared value
            case 3: return pick(100000);
            case 4: return pick(0xFFFFFFFFu);
            default: return pick(1000);
        }
    };
    std::vector<FixtureUser> users;
    for (std::size_t i = 0; i < count; ++i) {
        FixtureUser user;
        user.name = std::string(kFirst[pick(7)]) + " " + kLast[pick(6)];
        // Braces evaluate their items from left to right, so the draws fill the counters in the
        // order they are declared.
        user.counters = {counter(), counter(), counter(), counter(), counter(), counter(), counter()};
        users.push_back(user);
    }
    return users;
}

TempDir::TempDir() {
    // As mkdtemp does: a name of random letters, made only where nothing is,
    // readable by the runner alone (on a POSIX host).
    static std::mt19937_64 random(std::random_device{}());
    const std::filesystem::path top = std::filesystem::temp_directory_path();
    constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = "hkranker-test-";
        // The - 1 leaves out the string's terminating zero, which must not get into a name.
        for (int i = 0; i < 6; ++i) name.push_back(kLetters[random() % (sizeof kLetters - 1)]);
        std::error_code error;
        // A false result without an error means the directory already exists, so another name is
        // tried. A real error would recur, so it ends the search at once.
        if (!std::filesystem::create_directory(top / name, error)) {
            if (error) throw std::runtime_error("cannot make a temporary directory: " + error.message());
            continue;
        }
        path_ = top / name;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, error);
        return;
    }
    throw std::runtime_error("no free name for a temporary directory");
}

TempDir::~TempDir() {
    // Taking the error code keeps remove_all from reporting a failure by throwing, which in a
    // destructor would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace hk::test

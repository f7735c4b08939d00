// The read-ahead buffer behind the scan: records handed out across block
// boundaries, and fresh reads wherever it does not hold the bytes asked for.
#include "codec/read_ahead.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_platform.h"

namespace hk {
namespace {

using codec::ReadAheadBuffer;
using platform::FakeFileSystem;
using platform::FileOperation;

std::string asText(std::span<const std::uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// "r00r01r02...": record k is "r" and k in two digits.
std::string recordsOf(int count) {
    std::string bytes;
    for (int k = 0; k < count; ++k) bytes.append("r").append(k < 10 ? "0" : "").append(std::to_string(k));
    return bytes;
}

TEST(ReadAheadBuffer, HandsOutRecordsAcrossBlockBoundaries) {
    // 3-byte records through buffers that hold them whole, split them, or
    // hold exactly one; the last record is cut short by one byte.
    const std::string file = recordsOf(12).substr(0, 35);
    struct Case {
        std::size_t capacity;
        int reads;  // for records 0-11, each asked for once; the cut one is
                    // read again at its own offset
    };
    const Case cases[] = {{3, 12}, {4, 12}, {7, 7}, {9, 5}, {64, 2}};
    for (const Case& c : cases) {
        FakeFileSystem files;
        files.setFile("F", file);
        const auto input = files.openForReading("F").value();
        ReadAheadBuffer buffer(c.capacity);
        for (int k = 0; k < 12; ++k) {
            const auto bytes = buffer.view(*input, 3u * k, 3, c.capacity);
            EXPECT_EQ(asText(bytes), file.substr(3u * k, 3)) << "capacity " << c.capacity << " record " << k;
        }
        EXPECT_EQ(files.count(FileOperation::read), c.reads) << "capacity " << c.capacity;
    }
}

TEST(ReadAheadBuffer, ReadsAtTheOffsetAskedForWhatItDoesNotHold) {
    FakeFileSystem files;
    files.setFile("F", recordsOf(20));
    files.keepJournal = true;
    const auto input = files.openForReading("F").value();
    ReadAheadBuffer buffer(30);
    EXPECT_EQ(asText(buffer.view(*input, 6, 3, 6)), "r02");    // reads 6-11
    EXPECT_EQ(asText(buffer.view(*input, 9, 3, 6)), "r03");    // held
    EXPECT_EQ(asText(buffer.view(*input, 3, 3, 3)), "r01");    // before the block: reads 3-5
    EXPECT_EQ(asText(buffer.view(*input, 45, 3, 99)), "r15");  // at most 30 bytes: 45-59 arrive
    EXPECT_EQ(asText(buffer.view(*input, 57, 3, 3)), "r19");   // held
    EXPECT_EQ(asText(buffer.view(*input, 58, 3, 3)), "19");    // reads again: the bytes that arrive
    EXPECT_EQ(asText(buffer.view(*input, 72, 3, 0)), "");      // past the end
    std::vector<std::uint64_t> offsets;
    for (const auto& attempt : files.journal()) {
        if (attempt.operation == FileOperation::read) offsets.push_back(attempt.offset);
    }
    EXPECT_EQ(offsets, (std::vector<std::uint64_t>{6, 3, 45, 58, 72}));
}

TEST(ReadAheadBuffer, SeesTheFileAsItIsWhenItReadsAgain) {
    // Each case changes the file after the first block (records 0-3) has
    // been read, then asks for record 1 (still held: the file as it was)
    // and for records 4 and 5 (a fresh read: the file as it is).
    struct Case {
        const char* name;
        std::string changedTo;
        std::string record4, record5;
    };
    const std::string original = recordsOf(8);
    const Case cases[] = {
        {"shrinks inside record 4", original.substr(0, 14), "r0", ""},
        {"shrinks inside the held block", original.substr(0, 5), "", ""},
        {"grows", original + "xyz", "r04", "r05"},
        {"is rewritten", std::string(24, 'z'), "zzz", "zzz"},
    };
    for (const Case& c : cases) {
        FakeFileSystem files;
        files.setFile("F", original);
        const auto input = files.openForReading("F").value();
        ReadAheadBuffer buffer(12);
        EXPECT_EQ(asText(buffer.view(*input, 0, 3, 12)), "r00") << c.name;
        files.setFile("F", c.changedTo);
        EXPECT_EQ(asText(buffer.view(*input, 3, 3, 12)), "r01") << c.name;
        EXPECT_EQ(asText(buffer.view(*input, 12, 3, 12)), c.record4) << c.name;
        EXPECT_EQ(asText(buffer.view(*input, 15, 3, 12)), c.record5) << c.name;
    }
}

TEST(ReadAheadBuffer, AShortOrFailedBlockIsFollowedByAFreshReadAtTheRecord) {
    FakeFileSystem files;
    files.setFile("F", recordsOf(10));
    const auto input = files.openForReading("F").value();
    // The first read delivers 7 bytes (records 0, 1 and a third of 2); the
    // second fails outright.
    int reads = 0;
    files.limitRead = [&](const std::string&, std::uint64_t, std::size_t wanted) {
        return ++reads == 1 ? std::size_t{7} : wanted;
    };
    files.failWhen = [&](FileOperation op, const std::string&) {
        return op == FileOperation::read && files.count(FileOperation::read) == 2;
    };
    ReadAheadBuffer buffer(30);
    EXPECT_EQ(asText(buffer.view(*input, 0, 3, 30)), "r00");
    EXPECT_EQ(asText(buffer.view(*input, 3, 3, 30)), "r01");
    EXPECT_EQ(asText(buffer.view(*input, 6, 3, 30)), "");     // fresh read at 6 fails
    EXPECT_EQ(asText(buffer.view(*input, 6, 3, 30)), "r02");  // and the next one succeeds
    EXPECT_EQ(asText(buffer.view(*input, 27, 3, 30)), "r09");
    EXPECT_EQ(files.count(FileOperation::read), 3);
}

}  // namespace
}  // namespace hk

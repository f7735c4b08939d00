// The bounded reader: the bytes before the first ^Z, within a bound, read
// errors reported.
#include "view/input.h"

#include "fake/fake_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

namespace hk::view {
namespace {

// Hands out the pieces one read at a time, then fails or ends.
class Pieces : public platform::InputStream {
public:
    // With failAtEnd the read after the last piece gives an error; without it, zero bytes, which
    // means the end.
    Pieces(std::vector<std::string> pieces, bool failAtEnd = false)
        : pieces_(std::move(pieces)), failAtEnd_(failAtEnd) {}
    Result<std::size_t, FileError> read(std::span<std::uint8_t> buffer) override {
        if (next_ == pieces_.size()) {
            // The path differs from the name the test gives the reader, so the message has to show
            // both.
            if (failAtEnd_) return FileError{"/bbs/TOPPOST.ANS", EIO, {}};
            return std::size_t{0};
        }
        const std::string& piece = pieces_[next_++];
        // A piece is handed over in a single read, so it must fit the reader's buffer.
        EXPECT_LE(piece.size(), buffer.size());
        std::copy(piece.begin(), piece.end(), buffer.begin());
        // Counts pieces only, not the last call that finds the end or the error. No pieces
        // therefore means 0 reads.
        ++reads;
        return piece.size();
    }
    int reads = 0;

private:
    std::vector<std::string> pieces_;
    std::size_t next_ = 0;
    bool failAtEnd_;
};

TEST(ReadBounded, StopsAtTheFirstEndOfTextOrTheEnd) {
    struct Case {
        std::vector<std::string> pieces;
        std::string expected;
        // Shows that reading stops at ^Z: "never read" would raise the count by one.
        int reads;
    };
    const Case cases[] = {
        {{"Hello", " world"}, "Hello world", 2},
        {{"He\x1allo", "never read"}, "He", 1},
        {{"Hel", "lo\x1a\x1a", "never read"}, "Hello", 2},
        {{"\x1a"}, "", 1},
        {{}, "", 0},
    };
    for (const Case& c : cases) {
        Pieces stream(c.pieces);
        const auto read = readBounded(stream, "X", 100);
        ASSERT_TRUE(read.ok()) << c.expected;
        EXPECT_EQ(read.value(), c.expected);
        EXPECT_EQ(stream.reads, c.reads) << c.expected;
    }
}

TEST(ReadBounded, RefusesMoreThanTheBoundBeforeTheEnd) {
    // 6 + 4 bytes are exactly the bound of 10 and pass; the 6 + 5 below are one too many.
    Pieces exact({std::string(6, 'x'), std::string(4, 'y')});
    EXPECT_EQ(readBounded(exact, "X", 10).value(), "xxxxxxyyyy");
    Pieces over({std::string(6, 'x'), std::string(5, 'y')});
    const auto refused = readBounded(over, "TOPX.ANS", 10);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().reason, ViewReason::inputTooLarge);
    EXPECT_EQ(refused.error().subject, "TOPX.ANS");
    // Bytes past ^Z do not count against the bound.
    Pieces trailer({std::string(10, 'x') + "\x1a" + std::string(50, 'z')});
    // The piece has 61 bytes, but only the 10 before ^Z are counted.
    EXPECT_EQ(readBounded(trailer, "X", 10).value(), std::string(10, 'x'));
}

TEST(ReadBounded, AReadErrorIsReported) {
    Pieces stream({"Hel"}, true);
    // The three bytes already read are not returned as a shorter text: the result is the error
    // alone.
    const auto read = readBounded(stream, "TOPPOST.ANS");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().reason, ViewReason::inputUnreadable);
    EXPECT_EQ(read.error().file.systemError, EIO);
    EXPECT_EQ(failureMessage(read.error(), platform::FakeEnvironment{}),
              "hkview: cannot read TOPPOST.ANS (/bbs/TOPPOST.ANS): Input/output error\n");
}

}  // namespace
}  // namespace hk::view

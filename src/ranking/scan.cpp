#include "ranking/scan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <vector>

#include "codec/read_ahead.h"

// How the scan reads. Fetching user after user costs two small reads per
// user, and on a shuffled base the user records are read in no order at all.
// Instead the scan works in windows of index records:
//
//   1. It reads the window's index records through a large block buffer, in
//      IndexNumber order, and notes which user records they point to. An
//      excluded number is passed over without reading anything. The window
//      ends early at the first index record that does not arrive whole: that
//      fetch comes up short.
//   2. It reads the noted user records in ascending record order, through a
//      second block buffer; neighbours a few records apart share one read,
//      lone ones get a read of their own. It keeps the seven counters of each
//      record that arrives whole.
//   3. It goes through the window in IndexNumber order as the plain loop
//      does: progress line, then offer or, at the first fetch that came up
//      short, the end of the scan.
//
// Step 3 sees exactly the outcome that a plain fetchUser of that user would
// give against the files as they were read: whole or short, and the same
// counters. Only the moment each record was read differs, which the BBS
// cannot tell from any other timing. Every read that a block did not cover
// starts afresh at the record asked for, so a file that shrinks or grows
// while the scan runs is seen as it is then, and every step moves on by at
// least one record.

namespace hk::ranking {

namespace {

using userbase::IndexNumber;
using userbase::kIndexRecordSize;
using userbase::kUserRecordSize;

// userRecordNumber is 16-bit: USER.DAT holds at most this many records.
constexpr std::size_t kUserRecordCount = std::size_t{1} << 16;

// A needed user record up to this many records past the previous one is read
// in the same block; beyond it, the records between cost more to read than a
// read of its own.
constexpr std::size_t kJoinGap = 4;

// What the window knows of one IndexNumber.
enum : std::uint32_t {
    kExcluded = 1u << 16,    // on the command line: not read, not shown
    kIndexShort = 1u << 17,  // its index record did not arrive whole
};

using Counters = std::array<std::uint32_t, kCategoryCount>;

// The scan's working storage, sized once; nothing is allocated per user.
struct ScanState {
    explicit ScanState(const ScanBuffers& buffers)
        : indexBlock(std::max(buffers.indexBlockBytes, kIndexRecordSize)),
          userBlock(std::max(buffers.userBlockBytes, kUserRecordSize)),
          windowRecords(std::max<std::size_t>(buffers.windowRecords, 1)),
          needed(kUserRecordCount), whole(kUserRecordCount), counters(kUserRecordCount) {
        window.reserve(windowRecords);
    }

    codec::ReadAheadBuffer indexBlock;
    codec::ReadAheadBuffer userBlock;
    std::size_t windowRecords;
    // For each IndexNumber of the window: a userRecordNumber or a kind above.
    std::vector<std::uint32_t> window;
    // Indexed by userRecordNumber.
    std::vector<std::uint8_t> needed;
    std::vector<std::uint8_t> whole;
    std::vector<Counters> counters;
    userbase::UserRecord record;
};

// Step 1. Fills state.window for the numbers from `first` on and returns
// true when the window reaches the last IndexNumber there is.
bool readWindowIndex(userbase::UserBase& base, const ExclusionList& exclusions, IndexNumber first,
                     ScanState& state, std::size_t& lowest, std::size_t& highest) {
    state.window.clear();
    lowest = kUserRecordCount;
    highest = 0;
    for (IndexNumber n = first;; ++n) {
        if (exclusions.contains(n)) {
            state.window.push_back(kExcluded);
        } else {
            const auto bytes = state.indexBlock.view(*base.index,
                                                     static_cast<std::uint64_t>(n) * kIndexRecordSize,
                                                     kIndexRecordSize, state.indexBlock.capacity());
            if (bytes.size() < kIndexRecordSize) {
                state.window.push_back(kIndexShort);
                return false;
            }
            const std::uint16_t r = userbase::userRecordNumber(bytes);
            state.window.push_back(r);
            state.needed[r] = 1;
            lowest = std::min<std::size_t>(lowest, r);
            highest = std::max<std::size_t>(highest, r);
        }
        if (n == std::numeric_limits<IndexNumber>::max()) return true;
        if (state.window.size() == state.windowRecords) return false;
    }
}

// Step 2. Reads the needed user records in [lowest, highest] and clears
// their marks for the next window.
void readWindowUsers(userbase::UserBase& base, ScanState& state, std::size_t lowest,
                     std::size_t highest) {
    const std::size_t blockRecords = state.userBlock.capacity() / kUserRecordSize;
    // User records are read after the window's index records, never served
    // from a block read before them.
    state.userBlock.clear();
    for (std::size_t r = lowest; r <= highest; ++r) {
        if (!state.needed[r]) continue;
        state.needed[r] = 0;
        // Should the block not hold r, the read that replaces it reaches on
        // to the last needed record that joins r's run.
        std::size_t last = r;
        for (std::size_t s = r + 1; s <= highest && s - r < blockRecords && s - last <= kJoinGap; ++s) {
            if (state.needed[s]) last = s;
        }
        const auto bytes = state.userBlock.view(*base.users, static_cast<std::uint64_t>(r) * kUserRecordSize,
                                                kUserRecordSize, (last - r + 1) * kUserRecordSize);
        state.whole[r] = bytes.size() == kUserRecordSize;
        if (!state.whole[r]) continue;
        std::copy(bytes.begin(), bytes.end(), state.record.bytes.begin());
        for (std::size_t c = 0; c < kCategoryCount; ++c) {
            state.counters[r][c] = kCategories[c].counter(state.record);
        }
    }
}

// The progress text is gathered here and handed on in pieces of a few KiB;
// flush() also pushes it out of the process, so that the console shows how
// far the scan has come at least once a window and when it ends.
class ProgressWriter {
public:
    explicit ProgressWriter(platform::TextOutput& out) : out_(out) {}
    ~ProgressWriter() { flush(); }

    void line(IndexNumber n) {
        static constexpr std::string_view kText = "\rUsers read: ";
        if (used_ + kText.size() + kMaxDigits > text_.size()) handOn();
        std::copy(kText.begin(), kText.end(), text_.begin() + used_);
        used_ += kText.size();
        const auto [end, error] = std::to_chars(text_.data() + used_, text_.data() + text_.size(), n);
        used_ = static_cast<std::size_t>(end - text_.data());
    }

    void flush() {
        handOn();
        out_.flush();
    }

private:
    void handOn() {
        if (used_ > 0) out_.write(std::string_view(text_.data(), used_));
        used_ = 0;
    }

    static constexpr std::size_t kMaxDigits = 11;  // "-2147483648"
    platform::TextOutput& out_;
    std::array<char, 8192> text_{};
    std::size_t used_ = 0;
};

}  // namespace

Status<> scanUsers(platform::FileSystem& files, platform::TextOutput& out, const std::string& userDataDir,
                   const ExclusionList& exclusions, RankTables& tables, const ScanBuffers& buffers) {
    auto opened = userbase::openUserBase(files, userDataDir);
    if (!opened) return opened.error();
    auto& base = opened.value();

    ScanState state(buffers);
    {
        ProgressWriter progress(out);
        // The scan ends right after the first fetch that comes up short: at
        // the end of the index, or earlier at a user record past the end of
        // USER.DAT; or after the last IndexNumber there is.
        bool ended = false;
        for (IndexNumber first = 1; !ended;) {
            std::size_t lowest = 0;
            std::size_t highest = 0;
            ended = readWindowIndex(base, exclusions, first, state, lowest, highest);
            readWindowUsers(base, state, lowest, highest);
            IndexNumber n = first;
            for (const std::uint32_t slot : state.window) {
                if (slot != kExcluded) {
                    progress.line(n);
                    if (slot == kIndexShort || !state.whole[slot]) {
                        ended = true;
                        break;
                    }
                    for (std::size_t c = 0; c < kCategoryCount; ++c) offer(tables[c], state.counters[slot][c], n);
                }
                if (n < std::numeric_limits<IndexNumber>::max()) ++n;
            }
            first = n;
            progress.flush();
        }
    }
    userbase::closeUserBase(base);
    return {};
}

}  // namespace hk::ranking

#include "ranking/scan.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "codec/bytes.h"
#include "platform/memory.h"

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
//      lone ones get a read of their own. It notes which arrive whole, and
//      keeps the seven counters of those that may still enter a table (a
//      counter at least the tenth highest known so far); should a record
//      not arrive whole, it reads them all again and keeps every one.
//   3. It goes through the window in IndexNumber order as the plain loop
//      does: the offers of the records kept, up to the first fetch that
//      came up short, where the scan ends; then the progress lines of the
//      same numbers, in one loop (the lines go to the console and the offers
//      to the tables, so neither can tell which came first).
//
// Step 3 sees exactly the outcome that a plain fetchUser of that user would
// give against the files as they were read: whole or short, and the same
// counters; an offer left out could not have changed the top ten (see
// readNeededUsers). Only the moment each record was read differs, which the BBS
// cannot tell from any other timing. Every read that a block did not cover
// starts afresh at the record asked for, so a file that shrinks or grows
// while the scan runs is seen as it is then, and every step moves on by at
// least one record.
//
// What a record costs. The blocks live in page-aligned storage, and a read
// of the index starts on a 64-byte boundary of the file (a few bytes before
// the record asked for): the kernel copies from the page cache fastest when
// the buffer and the file offset are aligned alike. Storage is never
// cleared, so only what a read delivers is ever touched (a base of 100
// users touches a few pages, not megabytes). A window holds only the 16-bit
// userRecordNumber of each index record, so a window of a million index
// records reads USER.DAT once; past its first 65,536 slots a window moves
// to slots in large pages, where the host has them (a page fault costs more
// than the stores of a thousand slots). The user records a window needs are
// a bitmap, walked a word at a time, its words written from registers. A
// record is tested where the block holds it, and its counters decoded only
// when it is kept: on a large base a few hundred records, stored in record
// order and found by their rank in the bitmap. So step 3 costs a bit test
// (a byte test, in a window of many more index records than user records)
// for most index records, and megabytes of counters are never touched.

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

// Reads start this many bytes apart in the file at most, and the blocks are
// aligned to a page.
constexpr std::size_t kReadAlignment = 64;
constexpr std::size_t kStorageAlignment = 4096;

// The seven counters of a user record in eight lanes (the last one 0), 32
// bytes, so that each set lies in one cache line and is compared whole.
constexpr std::size_t kCounterLanes = 8;
static_assert(kCategoryCount < kCounterLanes);
struct alignas(32) Counters {
    std::array<std::uint32_t, kCounterLanes> values;
};

// The counters of a user record (bytes 411-446) lie in the 64 bytes from
// this offset on: one cache line, as records start at multiples of 768.
constexpr std::size_t kCounterLineOffset = 384;
static_assert(userbase::kPostsOffset >= kCounterLineOffset && userbase::kUploadFilesOffset >= kCounterLineOffset &&
              userbase::kDownloadFilesOffset >= kCounterLineOffset && userbase::kUploadKbOffset >= kCounterLineOffset &&
              userbase::kDownloadKbOffset >= kCounterLineOffset && userbase::kMinutesUsedOffset >= kCounterLineOffset &&
              userbase::kCallsOffset + 4 <= kCounterLineOffset + 64);
// How many records ahead step 2 asks for a record's counters.
constexpr std::size_t kCounterLookAhead = 16;

// The keep test reads the counters as they lie in the record: the nine
// 32-bit fields from the first counter on (two of them not counters), four
// and four in two vectors and the ninth alone.
constexpr std::size_t kFirstCounterOffset = [] {
    std::size_t first = kCategories[0].counterOffset;
    for (const Category& category : kCategories) first = std::min(first, category.counterOffset);
    return first;
}();
constexpr std::size_t recordLaneOf(std::size_t category) {
    return (kCategories[category].counterOffset - kFirstCounterOffset) / 4;
}
static_assert([] {
    for (std::size_t c = 0; c < kCategoryCount; ++c) {
        if ((kCategories[c].counterOffset - kFirstCounterOffset) % 4 != 0 || recordLaneOf(c) > 8) return false;
    }
    return kFirstCounterOffset >= kCounterLineOffset && kFirstCounterOffset + 36 <= kCounterLineOffset + 64;
}());
using FourLanes = std::uint32_t __attribute__((vector_size(16)));

// Whether a record may still enter a table: one of its counters at least
// its category's least value (Counters, one lane a category), that is above
// the least value less one; a field of no category is compared with the
// highest value, which none passes.
class KeepTest {
public:
    explicit KeepTest(const Counters& least) { set(least); }

    void set(const Counters& least) {
        std::array<std::uint32_t, 9> above;
        above.fill(std::numeric_limits<std::uint32_t>::max());
        for (std::size_t c = 0; c < kCategoryCount; ++c) above[recordLaneOf(c)] = least.values[c] - 1;
        for (std::size_t lane = 0; lane < 4; ++lane) {
            low_[lane] = above[lane];
            high_[lane] = above[4 + lane];
        }
        last_ = above[8];
        least_ = least;
    }

    // REQUIRES: `record` holds a whole user record.
    bool keeps(const std::uint8_t* record) const {
        if constexpr (std::endian::native == std::endian::little) {
            FourLanes low;
            FourLanes high;
            std::uint32_t last;
            std::memcpy(&low, record + kFirstCounterOffset, sizeof low);
            std::memcpy(&high, record + kFirstCounterOffset + sizeof low, sizeof high);
            std::memcpy(&last, record + kFirstCounterOffset + 2 * sizeof low, sizeof last);
            const auto passes = (low > low_) | (high > high_);
            std::array<std::uint64_t, 2> halves;
            std::memcpy(halves.data(), &passes, sizeof halves);
            return ((halves[0] | halves[1]) != 0) | (last > last_);
        } else {
            const std::span<const std::uint8_t> bytes(record, kUserRecordSize);
            bool keep = false;
            for (std::size_t c = 0; c < kCategoryCount; ++c) {
                keep |= codec::decodeU32(bytes, kCategories[c].counterOffset) >= least_.values[c];
            }
            return keep;
        }
    }

private:
    FourLanes low_;
    FourLanes high_;
    std::uint32_t last_;
    Counters least_;
};

// The ten highest values of one category among the table's entries and the
// records read so far, highest first. Each of those is offered at least
// once, so the tenth value of the table at the end of the window is at
// least the last of them: a value below it can no longer enter.
using TopTen = std::array<std::uint32_t, kRanksShown>;

void count(TopTen& top, std::uint32_t value) {
    if (value <= top.back()) return;
    std::size_t k = top.size() - 1;
    for (; k > 0 && top[k - 1] < value; --k) top[k] = top[k - 1];
    top[k] = value;
}

// Storage that is allocated but never cleared: only what is written to it
// is touched.
struct AlignedDelete {
    std::size_t alignment;
    void operator()(std::uint8_t* p) const { ::operator delete[](p, std::align_val_t{alignment}); }
};
using Storage = std::unique_ptr<std::uint8_t[], AlignedDelete>;

Storage allocate(std::size_t bytes, std::size_t alignment) {
    return Storage(static_cast<std::uint8_t*>(::operator new[](bytes, std::align_val_t{alignment})),
                   AlignedDelete{alignment});
}

// Pieces of `count` T each, page-aligned, out of one allocation: the scan's
// storage is one mapping of the host's, made and undone once a run. The
// first piece taken starts at the allocation's alignment.
class Arena {
public:
    template <typename T>
    static constexpr std::size_t pieceBytes(std::size_t count) {
        return (count * sizeof(T) + kStorageAlignment - 1) / kStorageAlignment * kStorageAlignment;
    }

    Arena(std::size_t bytes, std::size_t alignment) : storage_(allocate(bytes, alignment)) {}

    // REQUIRES: the pieces taken add up to no more than the bytes asked for
    // (the sum of their pieceBytes).
    template <typename T>
    T* take(std::size_t count) {
        static_assert(std::is_trivially_default_constructible_v<T> && alignof(T) <= kStorageAlignment);
        const std::size_t bytes = pieceBytes<T>(count);
        T* const piece = reinterpret_cast<T*>(storage_.get() + taken_);
        taken_ += bytes;
        return piece;
    }

private:
    Storage storage_;
    std::size_t taken_ = 0;
};

// The bytes of one read of a file. Holds what that read delivered and
// nothing else; a request it does not hold whole is answered by a fresh read
// at (about) the offset asked for, never by what an earlier read delivered.
class Block {
public:
    static constexpr std::size_t storageBytes(std::size_t capacity) {
        return Arena::pieceBytes<std::uint8_t>(capacity + kReadAlignment);
    }

    // REQUIRES: `storage` has storageBytes(capacity) bytes.
    Block(std::size_t capacity, std::uint8_t* storage) : capacity_(capacity), storage_(storage) {}

    std::size_t capacity() const { return capacity_; }
    // The bytes it holds: from file offset start() to end().
    std::uint64_t start() const { return start_; }
    std::uint64_t end() const { return start_ + held_; }
    const std::uint8_t* data() const { return storage_; }

    bool holds(std::uint64_t offset, std::size_t size) const {
        return offset >= start_ && offset - start_ <= held_ && held_ - (offset - start_) >= size;
    }

    // How many whole records of `size` bytes it holds from `offset` on.
    // REQUIRES: holds(offset, 0).
    std::size_t recordsFrom(std::uint64_t offset, std::size_t size) const {
        return (held_ - static_cast<std::size_t>(offset - start_)) / size;
    }

    // REQUIRES: holds(offset, 0).
    const std::uint8_t* at(std::uint64_t offset) const {
        return storage_ + static_cast<std::size_t>(offset - start_);
    }

    // One read of the `length` bytes at `offset` (at most capacity()), begun
    // up to kReadAlignment - 1 bytes earlier, at the boundary below.
    void read(platform::InputFile& file, std::uint64_t offset, std::size_t length) {
        start_ = offset - offset % kReadAlignment;
        const std::size_t lead = static_cast<std::size_t>(offset - start_);
        // A read that fails holds nothing, as a read at the end of the file.
        const auto got = file.readAt(start_, std::span<std::uint8_t>(storage_, lead + std::min(length, capacity_)));
        held_ = got ? got.value() : 0;
    }

    void clear() { held_ = 0; }

private:
    std::size_t capacity_;
    std::uint8_t* storage_;
    std::uint64_t start_ = 0;  // file offset of storage_[0]
    std::size_t held_ = 0;     // bytes the last read delivered
};

// One bit per user record.
class RecordSet {
public:
    static constexpr std::size_t kWords = kUserRecordCount / 64;

    bool contains(std::size_t r) const { return (words_[r / 64] >> (r % 64)) & 1u; }
    void add(std::size_t r) { words_[r / 64] |= std::uint64_t{1} << (r % 64); }
    void remove(std::size_t r) { words_[r / 64] &= ~(std::uint64_t{1} << (r % 64)); }
    std::uint64_t word(std::size_t w) const { return words_[w]; }
    void addWord(std::size_t w, std::uint64_t bits) { words_[w] |= bits; }
    void setWord(std::size_t w, std::uint64_t bits) { words_[w] = bits; }
    void clearWords(std::size_t from, std::size_t to) {
        for (std::size_t w = from; w <= to; ++w) words_[w] = 0;
    }
    // The lowest and highest record in the set; lowest > highest when it is
    // empty.
    void range(std::size_t& lowest, std::size_t& highest) const {
        lowest = kUserRecordCount;
        highest = 0;
        std::size_t w = 0;
        while (w < kWords && words_[w] == 0) ++w;
        if (w == kWords) return;
        lowest = w * 64 + static_cast<std::size_t>(std::countr_zero(words_[w]));
        w = kWords - 1;
        while (words_[w] == 0) --w;
        highest = w * 64 + 63 - static_cast<std::size_t>(std::countl_zero(words_[w]));
    }

private:
    std::array<std::uint64_t, kWords> words_{};
};

// A window's first slots are in small pages (ScanBuffers::smallWindowRecords
// of them). A window that grows past them moves to slots of its own in large
// pages, where the host has them: a million slots are 2 MB, one page fault
// instead of 489 (each costs more than the stores of a thousand slots),
// while a base of 65,536 users or fewer never touches more than 128 KiB.
constexpr std::size_t largeWindowBytes(std::size_t records, std::size_t smallRecords) {
    if (records <= smallRecords) return 0;
    constexpr std::size_t page = platform::kLargePageBytes;
    return (records * sizeof(std::uint16_t) + page - 1) / page * page;
}

// The scan's working storage, sized once; nothing is allocated per user.
struct ScanState {
    explicit ScanState(const ScanBuffers& buffers)
        : ScanState(std::max(buffers.indexBlockBytes, kIndexRecordSize),
                    std::max(buffers.userBlockBytes, kUserRecordSize), std::max<std::size_t>(buffers.windowRecords, 1),
                    std::clamp<std::size_t>(buffers.smallWindowRecords, 1, std::max<std::size_t>(buffers.windowRecords, 1))) {}

    ScanState(std::size_t indexBlockBytes, std::size_t userBlockBytes, std::size_t records, std::size_t smallRecords)
        : largeBytes(largeWindowBytes(records, smallRecords)),
          arena(largeBytes + Block::storageBytes(indexBlockBytes) + Block::storageBytes(userBlockBytes) +
                    Arena::pieceBytes<std::uint16_t>(smallRecords) + Arena::pieceBytes<Counters>(kUserRecordCount) +
                    Arena::pieceBytes<std::uint8_t>(kUserRecordCount),
                largeBytes > 0 ? platform::kLargePageBytes : kStorageAlignment),
          largeWindow(arena.take<std::uint16_t>(largeBytes / sizeof(std::uint16_t))),
          indexBlock(indexBlockBytes, arena.take<std::uint8_t>(Block::storageBytes(indexBlockBytes))),
          userBlock(userBlockBytes, arena.take<std::uint8_t>(Block::storageBytes(userBlockBytes))),
          windowRecords(records),
          window(arena.take<std::uint16_t>(smallRecords)),
          slots(smallRecords),
          stored(arena.take<Counters>(kUserRecordCount)),
          marks(arena.take<std::uint8_t>(kUserRecordCount)) {}

    // From the small slots to the large ones, the `used` slots taken along.
    // REQUIRES: slots < windowRecords.
    void moveToLargeWindow(std::size_t used) {
        platform::preferLargePages(largeWindow, largeBytes);
        std::memcpy(largeWindow, window, used * sizeof(std::uint16_t));
        window = largeWindow;
        slots = windowRecords;
    }

    std::size_t largeBytes;
    Arena arena;
    std::uint16_t* largeWindow;  // first: aligned to a large page
    Block indexBlock;
    Block userBlock;
    std::size_t windowRecords;
    // The userRecordNumber of each IndexNumber of the window that was read
    // (an excluded number's slot holds nothing): the small slots, or the
    // large ones once a window has needed them.
    std::uint16_t* window;
    std::size_t slots;  // how many `window` has room for
    std::size_t windowUsed = 0;
    // The window ends with an IndexNumber whose index record did not arrive
    // whole (it has no slot).
    bool endsShort = false;
    RecordSet needed;
    RecordSet whole;       // of the needed records, those that arrived whole
    bool allWhole = true;  // every needed record of the window arrived whole
    // Of the whole records, those that may still enter a table, and their
    // counters in ascending record order. The others are not offered.
    RecordSet candidates;
    Counters* stored;
    // The candidates in the words of `candidates` before each word.
    std::array<std::uint32_t, RecordSet::kWords> candidatesBefore;

    // A byte for each user record: 1 for a candidate, else 0. Cleared when
    // first asked for (only a window of ScanBuffers::markedWindowRecords
    // index records or more touches it: the 64 KiB cost more to clear and
    // touch than a smaller window's bit tests), and left cleared by
    // unmarkCandidates.
    std::uint8_t* marks;
    bool marksCleared = false;

    const std::uint8_t* markCandidates(std::size_t lowest, std::size_t highest) {
        if (!marksCleared) {
            std::memset(marks, 0, kUserRecordCount);
            marksCleared = true;
        }
        setMarks(lowest, highest, 1);
        return marks;
    }
    void unmarkCandidates(std::size_t lowest, std::size_t highest) { setMarks(lowest, highest, 0); }
    void setMarks(std::size_t lowest, std::size_t highest, std::uint8_t mark) {
        for (std::size_t w = lowest / 64; w <= highest / 64; ++w) {
            for (std::uint64_t bits = candidates.word(w); bits != 0; bits &= bits - 1) {
                marks[w * 64 + static_cast<std::size_t>(std::countr_zero(bits))] = mark;
            }
        }
    }

    // REQUIRES: candidates.contains(r).
    const Counters& countersOf(std::size_t r) const {
        const std::uint64_t below = candidates.word(r / 64) & ((std::uint64_t{1} << (r % 64)) - 1);
        return stored[candidatesBefore[r / 64] + static_cast<std::size_t>(std::popcount(below))];
    }
};

// Step 1. Fills the window for the numbers from `first` on and returns true
// when the window reaches the last IndexNumber there is.
bool readWindowIndex(userbase::UserBase& base, const ExclusionList& exclusions, IndexNumber first,
                     ScanState& state, std::size_t& lowest, std::size_t& highest) {
    const bool excluding = !exclusions.empty();
    std::uint16_t* window = state.window;
    std::size_t used = 0;
    state.endsShort = false;
    // The lowest and highest needed record, from the set once it is whole
    // rather than record by record.
    const auto handOut = [&] { state.needed.range(lowest, highest); };
    for (IndexNumber n = first;;) {
        if (used == state.slots) {
            state.moveToLargeWindow(used);
            window = state.window;
        }
        // The numbers left before the window is full or the last number.
        const std::size_t left = std::min<std::size_t>(
            state.windowRecords - used, static_cast<std::size_t>(std::numeric_limits<IndexNumber>::max() - n) + 1);
        std::size_t run = 1;
        if (excluding && exclusions.contains(n)) {
            window[used] = 0;
        } else {
            const std::uint64_t offset = static_cast<std::uint64_t>(n) * kIndexRecordSize;
            if (!state.indexBlock.holds(offset, kIndexRecordSize)) {
                state.indexBlock.read(*base.index, offset, state.indexBlock.capacity());
                if (!state.indexBlock.holds(offset, kIndexRecordSize)) {
                    state.windowUsed = used;
                    state.endsShort = true;
                    handOut();
                    return false;
                }
            }
            // Every whole record the block holds from n on, up to the end
            // of the window and of the slots in use; an excluded number
            // among them is passed over.
            run = std::min({state.indexBlock.recordsFrom(offset, kIndexRecordSize), left, state.slots - used});
            const std::uint8_t* record = state.indexBlock.at(offset);
            // The marks of records in one word of the set, as an identity
            // mapping gives them, are gathered in a register: a store to
            // the set for each would wait for the one before.
            std::size_t word = 0;
            std::uint64_t bits = 0;
            const auto keep = [&](std::size_t k, const std::uint8_t* bytes) {
                const std::uint16_t r = codec::decodeU16(std::span<const std::uint8_t>(bytes, kIndexRecordSize),
                                                         userbase::kUserRecordNumberOffset);
                window[used + k] = r;
                if (r / 64 != word) {
                    state.needed.addWord(word, bits);
                    word = r / 64;
                    bits = 0;
                }
                bits |= std::uint64_t{1} << (r % 64);
            };
            if (!excluding) {
                for (std::size_t k = 0; k < run; ++k, record += kIndexRecordSize) keep(k, record);
            } else {
                for (std::size_t k = 0; k < run; ++k, record += kIndexRecordSize) {
                    if (k > 0 && exclusions.contains(n + static_cast<IndexNumber>(k))) {
                        window[used + k] = 0;
                    } else {
                        keep(k, record);
                    }
                }
            }
            state.needed.addWord(word, bits);
        }
        used += run;
        if (run == left) {
            state.windowUsed = used;
            handOut();
            // Either the window is full or n + run - 1 is the last number.
            return used < state.windowRecords ||
                   n + static_cast<IndexNumber>(run - 1) == std::numeric_limits<IndexNumber>::max();
        }
        n += static_cast<IndexNumber>(run);
    }
}

// The last record of the run of `needed` records that starts at r (which is
// in the set): each next one at most kJoinGap records past the one before,
// none past `limit`. Word by word: a stretch of consecutive records is
// passed in one step, as an identity mapping needs every record.
// REQUIRES: r <= limit < kUserRecordCount.
std::size_t lastJoined(const RecordSet& needed, std::size_t r, std::size_t limit) {
    static_assert(kJoinGap >= 1);
    std::size_t last = r;
    for (;;) {
        const std::size_t reach = std::min(limit, last + kJoinGap);
        const std::size_t from = last + 1;
        if (from > reach) return last;
        std::size_t w = from / 64;
        std::uint64_t bits = needed.word(w) & (~std::uint64_t{0} << (from % 64));
        while (bits == 0) {
            if (++w * 64 > reach) return last;
            bits = needed.word(w);
        }
        const std::size_t next = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
        if (next > reach) return last;
        // The records from `next` on that are all needed (the shift brings in
        // zeros, so the run ends at the word's end at the latest).
        const auto run = static_cast<std::size_t>(std::countr_zero(~(needed.word(w) >> (next % 64))));
        last = std::min(next + run - 1, limit);
        if (last == limit) return last;
    }
}

// One reading of the needed user records in [lowest, highest] (step 2).
// With `filtering`, a record is kept as a candidate only when one of its
// counters can still end up in its table: a counter at least the tenth
// highest of the table's entries and of the records read so far (TopTen).
// A record left out has every counter below the final tenth value, so the
// tables come out as if it were offered, provided every offer of the window
// is made. Returns false, without finishing, when a needed record did not
// arrive whole while filtering (the scan may then end before some counted
// offers are made).
bool readNeededUsers(userbase::UserBase& base, ScanState& state, const RankTables& tables,
                     std::size_t lowest, std::size_t highest, bool filtering) {
    std::array<TopTen, kCategoryCount> top;
    // The least value of each category that keeps a record: its tenth value,
    // or 1 (a 0 never enters). The lane past the seventh keeps nothing.
    Counters least;
    least.values.fill(std::numeric_limits<std::uint32_t>::max());
    for (std::size_t c = 0; c < kCategoryCount; ++c) {
        for (std::size_t k = 0; k < kRanksShown; ++k) top[c][k] = tables[c].slots[k].value;
        least.values[c] = std::max<std::uint32_t>(top[c].back(), 1);
    }
    KeepTest keep(least);
    const std::size_t blockRecords = state.userBlock.capacity() / kUserRecordSize;
    std::size_t storedCount = 0;
    state.allWhole = true;
    // User records are read after the window's index records, never served
    // from a block read before them.
    Block& block = state.userBlock;
    block.clear();
    // The file offsets the block holds, in registers.
    std::uint64_t heldFrom = block.start();
    std::uint64_t heldTo = block.end();
    for (std::size_t w = lowest / 64; w <= highest / 64; ++w) {
        // The set's words are written once each, from registers.
        std::uint64_t wholeBits = 0;
        std::uint64_t candidateBits = 0;
        for (std::uint64_t bits = state.needed.word(w); bits != 0; bits &= bits - 1) {
            const auto bit = static_cast<std::size_t>(std::countr_zero(bits));
            const std::size_t r = w * 64 + bit;
            const std::uint64_t offset = static_cast<std::uint64_t>(r) * kUserRecordSize;
            if (offset < heldFrom || offset + kUserRecordSize > heldTo) {
                // The read reaches on to the last needed record that joins
                // r's run.
                const std::size_t last = lastJoined(state.needed, r, std::min(highest, r + blockRecords - 1));
                block.read(*base.users, offset, (last - r + 1) * kUserRecordSize);
                heldFrom = block.start();
                heldTo = block.end();
                if (!block.holds(offset, kUserRecordSize)) {
                    state.allWhole = false;
                    if (filtering) return false;
                    continue;
                }
            }
            wholeBits |= std::uint64_t{1} << bit;
            const std::uint8_t* const bytes = block.data() + static_cast<std::size_t>(offset - heldFrom);
            // The block arrives by a copy that may leave it outside the
            // caches: the counters of a record some way ahead are asked for
            // now, so that they are at hand when their turn comes.
            constexpr std::uint64_t kAhead = kCounterLookAhead * kUserRecordSize + kCounterLineOffset;
            if (heldTo - offset > kAhead) __builtin_prefetch(bytes + kAhead);
            // Kept when a counter ties its category's tenth value or passes
            // it: one comparison of all lanes at once, without a branch, as
            // zeros come in no order. Only a record so kept is decoded, and
            // only such a record can raise a tenth value.
            if (filtering && !keep.keeps(bytes)) continue;
            const std::span<const std::uint8_t> record(bytes, kUserRecordSize);
            Counters counters;
            counters.values.back() = 0;
            // Each category's counter at its offset, a constant of the table.
            [&]<std::size_t... C>(std::index_sequence<C...>) {
                ((counters.values[C] = codec::decodeU32(record, kCategories[C].counterOffset)), ...);
            }
            (std::make_index_sequence<kCategoryCount>{});
            if (filtering) {
                for (std::size_t c = 0; c < kCategoryCount; ++c) {
                    const std::uint32_t value = counters.values[c];
                    if (value <= top[c].back()) continue;
                    count(top[c], value);
                    least.values[c] = std::max<std::uint32_t>(top[c].back(), 1);
                }
                keep.set(least);
            }
            candidateBits |= std::uint64_t{1} << bit;
            state.stored[storedCount++] = counters;
        }
        state.whole.setWord(w, wholeBits);
        state.candidates.setWord(w, candidateBits);
    }
    // Where each word's candidates start among the stored counters.
    std::uint32_t before = 0;
    for (std::size_t w = lowest / 64; w <= highest / 64; ++w) {
        state.candidatesBefore[w] = before;
        before += static_cast<std::uint32_t>(std::popcount(state.candidates.word(w)));
    }
    return true;
}

// Step 2. Reads the needed user records and clears their marks for the next
// window. Should one not arrive whole, they are all read again and all kept:
// the scan ends in this window, before offers that were counted.
void readWindowUsers(userbase::UserBase& base, ScanState& state, const RankTables& tables,
                     std::size_t lowest, std::size_t highest) {
    if (lowest > highest) return;
    if (!readNeededUsers(base, state, tables, lowest, highest, true)) {
        readNeededUsers(base, state, tables, lowest, highest, false);
    }
    state.needed.clearWords(lowest / 64, highest / 64);
}

// The progress text is gathered here and handed on in pieces of 32 KiB (a
// size PosixTextOutput writes straight out);
// flush() also pushes it out of the process, so that the console shows how
// far the scan has come at least once a window and when it ends.
class ProgressWriter {
public:
    explicit ProgressWriter(platform::TextOutput& out) : out_(out) {}
    ~ProgressWriter() { flush(); }

    void line(IndexNumber n) {
        char* const at = text_.data() + used_;
        std::memcpy(at, kText.data(), kText.size());
        used_ += kText.size() + setDigits(n, at + kText.size());
        if (used_ >= kPieceBytes) handOn();
    }

    // The lines of the numbers from `from` to `last`, in turn.
    // REQUIRES: from <= last.
    void lines(IndexNumber from, IndexNumber last) {
        // The numbers of up to eight digits in a loop of their own, whose
        // state is all in locals: the text's stores cannot be taken for
        // stores to it.
        constexpr IndexNumber kLastOfEightDigits = 99999999;
        IndexNumber n = from;
        if (n <= kLastOfEightDigits && n > 0) {
            line(n);  // sets the register for n
            const IndexNumber end = std::min(last, kLastOfEightDigits);
            char* const text = text_.data();
            std::size_t used = used_;
            std::uint64_t digits = digits_;
            std::size_t length = length_;
            // Ten numbers at a time, those that differ in the last digit
            // alone: each line is two stores, the text in one of 16 bytes
            // (its last three bytes written over by the digits).
            for (++n; n <= end; ++n) {  // `digits` holds n - 1
                countUp(digits, length);
                if (length >= 3 && n % 100 == 0 && end - n >= 99) {
                    // Whole hundreds of numbers, each a copy of the lines
                    // of its hundred (see century).
                    for (const IndexNumber stop = n + (end - n + 1) / 100 * 100; n != stop; n += 100) {
                        const std::size_t bytes = century(n);
                        std::memcpy(text + used, centuryText_.data(), bytes);
                        used += bytes;
                        if (used >= kPieceBytes) {
                            out_.write(std::string_view(text, used));
                            used = 0;
                        }
                    }
                    --n;  // the last number shown
                    length = inRegister(n, digits);
                    continue;
                }
                const unsigned shift = static_cast<unsigned>(8 * (length - 1));
                const auto lastDigit = static_cast<IndexNumber>((digits >> shift) & 0xFF) - '0';
                const IndexNumber stop = std::min(end, n + (9 - lastDigit));
                for (;; ++n, digits += std::uint64_t{1} << shift) {
                    std::memcpy(text + used, kTextWide.data(), kTextWide.size());
                    storeDigits(digits, text + used + kText.size());
                    used += kText.size() + length;
                    if (n == stop) break;
                }
                if (used >= kPieceBytes) {
                    out_.write(std::string_view(text, used));
                    used = 0;
                }
            }
            used_ = used;
            digits_ = digits;
            length_ = length;
            number_ = n - 1;
            if (n > last) return;
        }
        for (;; ++n) {
            line(n);
            if (n == last) return;
        }
    }

    void flush() {
        handOn();
        out_.flush();
    }

private:
    // Writes n's digits at `at` and returns how many there are. Numbers of
    // up to eight digits are kept in a register, counted up from the last
    // number shown when n follows it (nearly always) and stored as eight
    // bytes at once; longer ones are written afresh.
    std::size_t setDigits(IndexNumber n, char* at) {
        if (!(n > 0 && n - 1 == number_ && countUp(digits_, length_))) {
            char fresh[kMaxDigits];
            const auto [end, error] = std::to_chars(fresh, fresh + kMaxDigits, n);
            length_ = static_cast<std::size_t>(end - fresh);
            if (length_ > 8) {
                std::memcpy(at, fresh, length_);
                number_ = -1;  // not in the register
                return length_;
            }
            digits_ = 0;
            for (std::size_t k = 0; k < length_; ++k) {
                digits_ |= std::uint64_t{static_cast<unsigned char>(fresh[k])} << (8 * k);
            }
        }
        number_ = n;
        storeDigits(digits_, at);
        return length_;
    }

    // Sets `digits` to n's digits and returns how many there are.
    // REQUIRES: 0 < n <= 99999999.
    static std::size_t inRegister(IndexNumber n, std::uint64_t& digits) {
        char fresh[kMaxDigits];
        const auto [end, error] = std::to_chars(fresh, fresh + kMaxDigits, n);
        const auto length = static_cast<std::size_t>(end - fresh);
        digits = 0;
        for (std::size_t k = 0; k < length; ++k) {
            digits |= std::uint64_t{static_cast<unsigned char>(fresh[k])} << (8 * k);
        }
        return length;
    }

    // The lines of the hundred numbers from n on, in centuryText_, and their
    // size. The lines of one hundred differ from those of the hundred before
    // only in the digits before the last two, which are written where they
    // changed (a hundred stores of a byte, nearly always); a hundred with
    // more digits is written afresh.
    // REQUIRES: n % 100 == 0, 100 <= n <= 99999900.
    std::size_t century(IndexNumber n) {
        char prefix[kMaxDigits];
        const auto [end, error] = std::to_chars(prefix, prefix + kMaxDigits, n / 100);
        const auto prefixLength = static_cast<std::size_t>(end - prefix);
        const std::size_t lineBytes = kText.size() + prefixLength + 2;
        if (prefixLength + 2 != centuryLength_) {
            for (std::size_t t = 0; t < 100; ++t) {
                char* const at = centuryText_.data() + t * lineBytes;
                std::memcpy(at, kText.data(), kText.size());
                std::memcpy(at + kText.size(), prefix, prefixLength);
                at[kText.size() + prefixLength] = static_cast<char>('0' + t / 10);
                at[kText.size() + prefixLength + 1] = static_cast<char>('0' + t % 10);
            }
            centuryLength_ = prefixLength + 2;
            std::memcpy(centuryPrefix_.data(), prefix, prefixLength);
        } else {
            for (std::size_t k = 0; k < prefixLength; ++k) {
                if (prefix[k] == centuryPrefix_[k]) continue;
                for (std::size_t t = 0; t < 100; ++t) centuryText_[t * lineBytes + kText.size() + k] = prefix[k];
                centuryPrefix_[k] = prefix[k];
            }
        }
        return 100 * lineBytes;
    }

    // The eight bytes of the register at `at`: byte k is digit k.
    static void storeDigits(std::uint64_t digits, char* at) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at, &digits, sizeof digits);
        } else {
            for (std::size_t k = 0; k < 8; ++k) at[k] = static_cast<char>(digits >> (8 * k));
        }
    }

    // Adds one to the `length` digits in the register (digit k in byte k,
    // the first digit in byte 0); false, leaving them as they were, when the
    // sum needs a ninth digit.
    static bool countUp(std::uint64_t& digits, std::size_t& length) {
        std::size_t k = length;
        std::uint64_t sum = digits;
        while (k > 0 && ((sum >> (8 * (k - 1))) & 0xFF) == '9') {
            --k;
            sum -= std::uint64_t{9} << (8 * k);  // '9' -> '0'
        }
        if (k > 0) {
            digits = sum + (std::uint64_t{1} << (8 * (k - 1)));
            return true;
        }
        if (length == 8) return false;
        digits = (sum << 8) | '1';  // 9...9 + 1 = 10...0
        ++length;
        return true;
    }

    void handOn() {
        if (used_ > 0) out_.write(std::string_view(text_.data(), used_));
        used_ = 0;
    }

    static constexpr std::string_view kText = "\rUsers read: ";
    static constexpr std::array<char, 16> kTextWide = {'\r', 'U', 's', 'e', 'r', 's', ' ', 'r', 'e', 'a', 'd', ':', ' '};
    static_assert(kText.size() + 8 >= kTextWide.size() && kText == std::string_view(kTextWide.data(), kText.size()));
    static constexpr std::size_t kMaxDigits = 11;  // "-2147483648"
    platform::TextOutput& out_;
    // A piece, and room for a hundred more lines of up to eight digits, or
    // ten of any length (and the last one's 16-byte store), past it.
    static constexpr std::size_t kPieceBytes = 32 * 1024;
    static constexpr std::size_t kCenturyBytes = 100 * (kText.size() + 8);
    std::array<char, kPieceBytes + std::max(kCenturyBytes, 10 * (kText.size() + kMaxDigits)) + kTextWide.size()> text_;
    // The lines of the hundred numbers shown last by century(): their
    // digits less the last two (centuryLength_ - 2 of them), and the lines.
    std::size_t centuryLength_ = 0;
    std::array<char, 8> centuryPrefix_;
    std::array<char, kCenturyBytes> centuryText_;
    std::size_t used_ = 0;
    // The last number shown and its digits (length_ of them), when it has
    // eight or fewer; -1 otherwise.
    IndexNumber number_ = -1;
    std::uint64_t digits_ = 0;
    std::size_t length_ = 0;
};

}  // namespace

Status<> scanUsers(platform::FileSystem& files, platform::TextOutput& out, const std::string& userDataDir,
                   const ExclusionList& exclusions, RankTables& tables, const ScanBuffers& buffers) {
    auto opened = userbase::openUserBase(files, userDataDir);
    if (!opened) return opened.error();
    auto& base = opened.value();

    ScanState state(buffers);
    const bool excluding = !exclusions.empty();
    {
        ProgressWriter progress(out);
        // The scan ends right after the first fetch that comes up short: at
        // the end of the index, or earlier at a user record past the end of
        // USER.DAT; or after the last IndexNumber there is.
        for (IndexNumber first = 1;;) {
            std::size_t lowest = 0;
            std::size_t highest = 0;
            const bool reachesLast = readWindowIndex(base, exclusions, first, state, lowest, highest);
            readWindowUsers(base, state, tables, lowest, highest);
            // The window's numbers are first + k; none lies past the last
            // IndexNumber there is. The offers are made first, in IndexNumber
            // order, up to the first fetch that came up short; then the
            // progress lines of the same numbers (the lines go to the
            // console, the offers to the tables: neither sees the other).
            bool ended = false;
            std::size_t shown = state.windowUsed;  // numbers first + k, k < shown, get a line
            const std::uint16_t* const window = state.window;
            const auto offerAll = [&](std::size_t k, std::uint16_t r) {
                const auto n = static_cast<IndexNumber>(first + static_cast<std::int64_t>(k));
                const Counters& counters = state.countersOf(r);
                for (std::size_t c = 0; c < kCategoryCount; ++c) offer(tables[c], counters.values[c], n);
            };
            if (!excluding && state.allWhole && state.windowUsed >= buffers.markedWindowRecords) {
                // A window of many more index records than there are user
                // records: a byte an index record, eight at a time.
                const std::uint8_t* const marks = state.markCandidates(lowest, highest);
                const std::size_t used = state.windowUsed;
                std::size_t k = 0;
                for (; k + 8 <= used; k += 8) {
                    const std::uint16_t* const at = window + k;
                    const unsigned any = marks[at[0]] | marks[at[1]] | marks[at[2]] | marks[at[3]] | marks[at[4]] |
                                         marks[at[5]] | marks[at[6]] | marks[at[7]];
                    if (any == 0) continue;
                    for (std::size_t j = 0; j < 8; ++j) {
                        if (marks[at[j]] != 0) offerAll(k + j, at[j]);
                    }
                }
                for (; k < used; ++k) {
                    if (marks[window[k]] != 0) offerAll(k, window[k]);
                }
                state.unmarkCandidates(lowest, highest);
            } else if (!excluding && state.allWhole) {
                // Nearly always: a bit test an index record.
                const RecordSet& candidates = state.candidates;
                for (std::size_t k = 0, used = state.windowUsed; k < used; ++k) {
                    if (candidates.contains(window[k])) offerAll(k, window[k]);
                }
            } else {
                for (std::size_t k = 0; k < state.windowUsed; ++k) {
                    const auto n = static_cast<IndexNumber>(first + static_cast<std::int64_t>(k));
                    if (excluding && exclusions.contains(n)) continue;
                    const std::uint16_t r = window[k];
                    if (!state.whole.contains(r)) {
                        ended = true;
                        shown = k + 1;
                        break;
                    }
                    if (state.candidates.contains(r)) offerAll(k, r);
                }
            }
            if (!ended && state.endsShort) {
                // The number past the window, whose index record came up
                // short (never an excluded one: that is not read).
                shown = state.windowUsed + 1;
                ended = true;
            }
            if (!excluding) {
                if (shown > 0) progress.lines(first, static_cast<IndexNumber>(first + static_cast<std::int64_t>(shown - 1)));
            } else {
                for (std::size_t k = 0; k < shown; ++k) {
                    const auto n = static_cast<IndexNumber>(first + static_cast<std::int64_t>(k));
                    if (!exclusions.contains(n)) progress.line(n);
                }
            }
            progress.flush();
            if (ended || reachesLast) break;
            first = static_cast<IndexNumber>(first + static_cast<std::int64_t>(state.windowUsed));
        }
    }
    userbase::closeUserBase(base);
    return {};
}

}  // namespace hk::ranking

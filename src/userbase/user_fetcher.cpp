#include "userbase/user_fetcher.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

namespace hk::userbase {

namespace {

// Reads start this many bytes apart in the file at most, into page-aligned
// storage: the kernel copies from the page cache fastest when the buffer
// and the file offset are aligned alike.
constexpr std::size_t kReadAlignment = 64;
constexpr std::size_t kStorageAlignment = 4096;
// From this many users on, the users are put in record order by counting
// (a pass over a table of 65,536 counts) rather than by sorting.
constexpr std::size_t kCountingSortFrom = 4096;

}  // namespace

// The bytes of one read of a file, and nothing else.
struct UserFetcher::Block {
    explicit Block(std::size_t bytes)
        : capacity(bytes),
          storage(static_cast<std::uint8_t*>(
              ::operator new[](bytes + kReadAlignment, std::align_val_t{kStorageAlignment}))) {}
    ~Block() { ::operator delete[](storage, std::align_val_t{kStorageAlignment}); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    bool holds(std::uint64_t offset, std::size_t size) const {
        return offset >= start && offset - start <= held && held - (offset - start) >= size;
    }

    // One read of `length` bytes (at most capacity) at `offset`, begun up to
    // kReadAlignment - 1 bytes earlier; a failed read holds nothing, as one
    // at the end of the file.
    void read(platform::InputFile& file, std::uint64_t offset, std::size_t length) {
        start = offset - offset % kReadAlignment;
        const std::size_t lead = static_cast<std::size_t>(offset - start);
        const auto got = file.readAt(start, std::span<std::uint8_t>(storage, lead + std::min(length, capacity)));
        held = got ? got.value() : 0;
    }

    // Copies what the block holds of the bytes at `offset` into `out`, as a
    // read of them would have delivered: whole, or the part before the end.
    void copyOut(std::uint64_t offset, std::span<std::uint8_t> out) const {
        if (!holds(offset, 0)) return;
        const std::size_t available = held - static_cast<std::size_t>(offset - start);
        std::memcpy(out.data(), storage + (offset - start), std::min(available, out.size()));
    }

    std::size_t capacity;
    std::uint8_t* storage;
    std::uint64_t start = 0;  // file offset of storage[0]
    std::size_t held = 0;     // bytes the last read delivered
};

UserFetcher::UserFetcher(UserBase& base, std::size_t blockBytes)
    : base_(base), index_(std::make_unique<Block>(std::max(blockBytes, kIndexRecordSize))),
      users_(std::make_unique<Block>(std::max(blockBytes, kUserRecordSize))) {}

UserFetcher::~UserFetcher() = default;

bool UserFetcher::fetch(IndexNumber indexNumber, UserIndexRecord& indexRecord, UserRecord& userRecord) {
    if (indexNumber < 0) return false;  // no record lies before the start of the file
    const std::uint64_t indexOffset = static_cast<std::uint64_t>(indexNumber) * kIndexRecordSize;
    if (!index_->holds(indexOffset, kIndexRecordSize)) {
        index_->read(*base_.index, indexOffset, index_->capacity);
        // The user records named by this block are read after it.
        users_->held = 0;
    }
    index_->copyOut(indexOffset, indexRecord.bytes);
    if (!index_->holds(indexOffset, kIndexRecordSize)) return false;

    const std::uint16_t record = userRecordNumber(indexRecord);
    const std::uint64_t userOffset = static_cast<std::uint64_t>(record) * kUserRecordSize;
    if (!users_->holds(userOffset, kUserRecordSize)) {
        // A block when the records run on from the last one, as they do in
        // an identity mapping; one record alone when they jump about.
        const bool runsOn = record == lastRecord_ + 1;
        users_->read(*base_.users, userOffset, runsOn ? users_->capacity : kUserRecordSize);
    }
    lastRecord_ = record;
    users_->copyOut(userOffset, userRecord.bytes);
    return users_->holds(userOffset, kUserRecordSize);
}

namespace {

// The records at `offsets` (`size` bytes each, at most 16 of them are asked
// for), from one read of their span when it is at most spanBytes, each left
// whole or read again at its own offset: `whole[k]` says which.
template <typename Record>
void readFew(platform::InputFile& file, std::span<const std::uint64_t> offsets, std::span<Record*> records,
             std::span<bool> whole, std::size_t spanBytes, std::unique_ptr<UserFetcher::Block>& block) {
    constexpr std::size_t size = std::tuple_size_v<decltype(Record::bytes)>;
    if (offsets.empty()) return;
    const auto [lowest, highest] = std::minmax_element(offsets.begin(), offsets.end());
    const std::uint64_t span = *highest - *lowest + size;
    const bool together = offsets.size() > 1 && span <= spanBytes;
    if (together) {
        if (!block) block = std::make_unique<UserFetcher::Block>(spanBytes);
        block->read(file, *lowest, static_cast<std::size_t>(span));
    }
    for (std::size_t k = 0; k < offsets.size(); ++k) {
        if (together && block->holds(offsets[k], size)) {
            std::memcpy(records[k]->bytes.data(), block->storage + (offsets[k] - block->start), size);
            whole[k] = true;
            continue;
        }
        // A read that fails counts as one that came up short, as fetchUser
        // takes it.
        const auto got = file.readAt(offsets[k], records[k]->bytes);
        whole[k] = got && got.value() == size;
    }
}

}  // namespace

FewUsersFetcher::FewUsersFetcher(std::size_t spanBytes) : spanBytes_(spanBytes) {}

FewUsersFetcher::~FewUsersFetcher() = default;

void FewUsersFetcher::fetch(UserBase& base, std::span<const IndexNumber> numbers, std::span<FetchedUser> fetched) {
    // The users asked for, by at most kMaxFew at a time (the offsets and
    // answers live on the stack).
    constexpr std::size_t kMaxFew = 16;
    for (std::size_t from = 0; from < numbers.size(); from += kMaxFew) {
        const std::size_t few = std::min(kMaxFew, numbers.size() - from);
        std::array<std::uint64_t, kMaxFew> offsets;
        std::array<UserIndexRecord*, kMaxFew> indexRecords;
        std::array<UserRecord*, kMaxFew> userRecords;
        std::array<std::size_t, kMaxFew> of;  // the place in `fetched` of each offset
        std::array<bool, kMaxFew> whole{};
        std::size_t asked = 0;
        for (std::size_t k = from; k < from + few; ++k) {
            fetched[k].whole = false;
            if (numbers[k] < 0) continue;  // no record lies before the start of the file
            offsets[asked] = static_cast<std::uint64_t>(numbers[k]) * kIndexRecordSize;
            indexRecords[asked] = &fetched[k].index;
            of[asked++] = k;
        }
        readFew(*base.index, std::span(offsets.data(), asked), std::span(indexRecords.data(), asked),
                std::span(whole.data(), asked), spanBytes_, block_);
        std::size_t named = 0;
        for (std::size_t a = 0; a < asked; ++a) {
            if (!whole[a]) continue;
            const std::size_t k = of[a];
            offsets[named] = std::uint64_t{userRecordNumber(fetched[k].index)} * kUserRecordSize;
            userRecords[named] = &fetched[k].user;
            of[named++] = k;
        }
        readFew(*base.users, std::span(offsets.data(), named), std::span(userRecords.data(), named),
                std::span(whole.data(), named), spanBytes_, block_);
        for (std::size_t a = 0; a < named; ++a) fetched[of[a]].whole = whole[a];
    }
}

std::vector<std::uint16_t> readIndexFrom(UserBase& base, IndexNumber first, std::size_t blockBytes) {
    std::vector<std::uint16_t> recordNumbers;
    if (first < 0) return recordNumbers;  // no record lies before the start of the file
    UserFetcher::Block block(std::max(blockBytes, kIndexRecordSize));
    for (IndexNumber n = first;; ++n) {
        const std::uint64_t offset = static_cast<std::uint64_t>(n) * kIndexRecordSize;
        if (!block.holds(offset, kIndexRecordSize)) block.read(*base.index, offset, block.capacity);
        if (!block.holds(offset, kIndexRecordSize)) break;
        recordNumbers.push_back(
            userRecordNumber(std::span<const std::uint8_t>(block.storage + (offset - block.start), kIndexRecordSize)));
        if (n == std::numeric_limits<IndexNumber>::max()) break;
    }
    return recordNumbers;
}

IndexNumber fetchUserRecords(UserBase& base, IndexNumber first, const std::vector<std::uint16_t>& recordNumbers,
                             const TakeUser& take, std::size_t blockBytes) {
    // Each user as its record number above its place in the index: sorted,
    // record order, and the index's order among users of one record.
    std::vector<std::uint64_t> byRecord(recordNumbers.size());
    if (recordNumbers.size() < kCountingSortFrom) {
        for (std::size_t k = 0; k < byRecord.size(); ++k) byRecord[k] = std::uint64_t{recordNumbers[k]} << 32 | k;
        std::sort(byRecord.begin(), byRecord.end());
    } else {
        // A large index: counted into place by record number, each record's
        // users in index order, the same order as the sort gives.
        std::vector<std::uint32_t> place(std::size_t{1} << 16, 0);
        for (const std::uint16_t record : recordNumbers) ++place[record];
        std::uint32_t next = 0;
        for (std::uint32_t& slot : place) next += std::exchange(slot, next);
        for (std::size_t k = 0; k < recordNumbers.size(); ++k) {
            byRecord[place[recordNumbers[k]]++] = std::uint64_t{recordNumbers[k]} << 32 | k;
        }
    }
    UserFetcher::Block block(std::max(blockBytes, kUserRecordSize));
    IndexNumber firstShort = first + static_cast<IndexNumber>(recordNumbers.size());
    for (const std::uint64_t entry : byRecord) {
        const IndexNumber n = first + static_cast<IndexNumber>(entry & 0xFFFFFFFFu);
        if (n >= firstShort) continue;
        const auto record = static_cast<std::uint16_t>(entry >> 32);
        const std::uint64_t offset = std::uint64_t{record} * kUserRecordSize;
        if (!block.holds(offset, kUserRecordSize)) block.read(*base.users, offset, block.capacity);
        if (!block.holds(offset, kUserRecordSize)) {
            firstShort = n;
            continue;
        }
        take(n, record, std::span<const std::uint8_t>(block.storage + (offset - block.start), kUserRecordSize));
    }
    return firstShort;
}

}  // namespace hk::userbase

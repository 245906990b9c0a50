#pragma once
// The record keys of a keyed walk, Width() values a record, in table order. The keys come
// unbuffered, their number unknown until the last, and they are most of the memory a large table
// takes to open, so they are held in the smallest form that still answers every question (the
// record at a position, the position of a key) in a bounded time:
//
// - One integer column (most tables): runs of consecutive values take a few bytes a run whatever
//   their length, so a table of dense ids takes almost nothing; the rest goes into blocks of up to
//   kPacked keys, each its first value and the differences that follow as variable-length numbers
//   (one byte for a gap under 64), about 1.3 bytes a key. A record is found by a binary search
//   over the runs and blocks and at most kPacked steps within one.
// - Several integer columns: plain 8-byte numbers, Width() a record, in blocks of kBlock.
// - Any other value (text, a real, NULL, an unsigned integer past the signed range): the list
//   turns into QVariants once, 32 bytes a value plus whatever a text holds on the heap (a key of
//   ten characters costs about 60 bytes). Tables keyed by text or by several columns of which one
//   is text pay that.
// The keys handed out are the same whatever the form.

#include <QVariant>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace ado::detail {

// The key values of one record, in key column order.
using Key = std::vector<QVariant>;

class RecordKeys {
public:
    explicit RecordKeys(int width = 0) : width_(width), form_(width == 1 ? Form::Packed : Form::Numbers) {}

    int Width() const { return width_; }
    qint64 Count() const;

    // The next value, in key column order, record after record.
    void Add(const QVariant& value);
    void AddInteger(qint64 value);
    // One whole record; false (and nothing added) when its width is not Width().
    bool AddKey(const Key& key);

    Key At(qint64 record) const;
    // The first record whose key equals this one value by value (an int finds the same qint64);
    // -1 when none does.
    qint64 Find(const Key& key) const;
    void Erase(qint64 record);
    // Empties the list and gives its memory back.
    void Clear();

    // Bytes held for the keys (not counting the object itself), for the benchmarks.
    std::size_t HeldBytes() const;

private:
    enum class Form { Packed, Numbers, Variants };

    // Packed: a stretch of records whose keys are either first, first + 1, ... (a run) or first
    // followed by count - 1 zigzag-coded differences at offset in the pool.
    struct Segment {
        qint64 firstRecord = 0;
        qint64 firstValue = 0;
        qint64 count = 0;
        quint64 offset = kRun;
    };
    static constexpr quint64 kRun = ~quint64(0);
    static constexpr std::size_t kPacked = 128;        // keys a packed block at most
    static constexpr std::size_t kMinRun = 8;          // consecutive keys that make a run of their own
    static constexpr std::size_t kChunk = 256 * 1024;  // bytes a chunk of the pool
    static constexpr std::size_t kBlock = 4096;        // numbers a block (32 KiB), Numbers form

    // Packed form.
    void AddPacked(qint64 value);
    void EmitPacked(const qint64* values, std::size_t count);
    void EmitRun(qint64 first, qint64 count);
    // Writes the differences of values into the pool.
    Segment Encode(const qint64* values, std::size_t count, qint64 firstRecord);
    std::size_t SegmentOf(qint64 record) const;
    qint64 PackedAt(qint64 record) const;
    // The values of segment s into out (a run's too, so only for short ones).
    void Decode(const Segment& s, std::vector<qint64>& out) const;
    qint64 FindPacked(qint64 value) const;
    qint64 FindInSegment(const Segment& s, qint64 value) const;
    void ErasePacked(qint64 record);
    qint64 Committed() const { return segments_.empty() ? 0 : segments_.back().firstRecord + segments_.back().count; }
    const std::uint8_t* PoolAt(quint64 offset) const { return chunks_[offset / kChunk].get() + offset % kChunk; }

    // Numbers form.
    qint64& NumberAt(std::size_t index) { return blocks_[index / kBlock][index % kBlock]; }
    qint64 NumberAt(std::size_t index) const { return blocks_[index / kBlock][index % kBlock]; }

    QVariant ValueAt(std::size_t index) const;
    std::size_t ValueCount() const;
    void Widen();

    int width_ = 0;
    Form form_ = Form::Numbers;

    std::vector<Segment> segments_;
    std::vector<std::unique_ptr<std::uint8_t[]>> chunks_;
    quint64 poolUsed_ = 0;                // bytes of the pool written, the last chunk's unused end included
    std::array<qint64, kPacked> tail_{};  // the last keys, not yet in a segment
    std::size_t tailSize_ = 0;
    std::size_t tailRun_ = 0;  // consecutive keys at the end of the tail
    bool ascending_ = true;    // every key greater than the one before: Find searches
    qint64 last_ = 0;

    std::vector<std::unique_ptr<qint64[]>> blocks_;
    std::size_t numbers_ = 0;

    std::vector<QVariant> values_;
};

}  // namespace ado::detail

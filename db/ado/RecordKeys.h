#pragma once
// The record keys of a keyed walk, Width() values a record, in table order. Most tables are keyed
// by integer columns: while every value is a 64-bit integer the keys are held as plain numbers
// (8 bytes a value instead of a 32-byte QVariant, and no QVariant made for each), in blocks of a
// fixed size, so that a growing list never copies what it holds (the keys come unbuffered, their
// number unknown until the last). That is most of the memory and time a large table takes to
// open. A value of another kind turns the list into QVariants once; the keys it hands out are the
// same either way.

#include <QVariant>

#include <memory>
#include <vector>

namespace ado::detail {

// The key values of one record, in key column order.
using Key = std::vector<QVariant>;

class RecordKeys {
public:
    explicit RecordKeys(int width = 0) : width_(width) {}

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

private:
    static constexpr std::size_t kBlock = 4096;  // numbers a block (32 KiB)

    QVariant ValueAt(std::size_t index) const;
    qint64& NumberAt(std::size_t index) { return blocks_[index / kBlock][index % kBlock]; }
    qint64 NumberAt(std::size_t index) const { return blocks_[index / kBlock][index % kBlock]; }
    std::size_t ValueCount() const { return compact_ ? numbers_ : values_.size(); }
    void Widen();

    int width_ = 0;
    bool compact_ = true;
    std::vector<std::unique_ptr<qint64[]>> blocks_;  // while compact_
    std::size_t numbers_ = 0;
    std::vector<QVariant> values_;
};

}  // namespace ado::detail

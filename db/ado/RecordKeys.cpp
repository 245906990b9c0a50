#include "db/ado/RecordKeys.h"

namespace ado::detail {

qint64 RecordKeys::Count() const { return width_ > 0 ? static_cast<qint64>(ValueCount()) / width_ : 0; }

void RecordKeys::Add(const QVariant& value) {
    if (compact_ && value.typeId() == QMetaType::LongLong) {
        AddInteger(value.toLongLong());
        return;
    }
    Widen();
    values_.push_back(value);
}

void RecordKeys::AddInteger(qint64 value) {
    if (!compact_) {
        values_.push_back(QVariant::fromValue(value));
        return;
    }
    // Left uninitialised: each block is written as the keys come.
    if (numbers_ == blocks_.size() * kBlock) blocks_.push_back(std::make_unique_for_overwrite<qint64[]>(kBlock));
    NumberAt(numbers_++) = value;
}

bool RecordKeys::AddKey(const Key& key) {
    if (width_ <= 0 || static_cast<int>(key.size()) != width_) return false;
    for (const QVariant& value : key) Add(value);
    return true;
}

void RecordKeys::Widen() {
    if (!compact_) return;
    values_.reserve(numbers_ + 1);
    for (std::size_t i = 0; i < numbers_; ++i) values_.push_back(QVariant::fromValue(NumberAt(i)));
    blocks_.clear();
    numbers_ = 0;
    compact_ = false;
}

QVariant RecordKeys::ValueAt(std::size_t index) const {
    return compact_ ? QVariant::fromValue(NumberAt(index)) : values_[index];
}

Key RecordKeys::At(qint64 record) const {
    Key key;
    key.reserve(static_cast<std::size_t>(width_));
    const std::size_t first = static_cast<std::size_t>(record) * static_cast<std::size_t>(width_);
    for (std::size_t i = first; i < first + static_cast<std::size_t>(width_); ++i) key.push_back(ValueAt(i));
    return key;
}

qint64 RecordKeys::Find(const Key& key) const {
    if (width_ <= 0 || static_cast<int>(key.size()) != width_) return -1;
    const std::size_t width = static_cast<std::size_t>(width_);
    for (std::size_t first = 0; first + width <= ValueCount(); first += width) {
        bool same = true;
        for (std::size_t i = 0; i < width && same; ++i) same = ValueAt(first + i) == key[i];
        if (same) return static_cast<qint64>(first / width);
    }
    return -1;
}

void RecordKeys::Erase(qint64 record) {
    const std::size_t first = static_cast<std::size_t>(record) * static_cast<std::size_t>(width_);
    const std::size_t width = static_cast<std::size_t>(width_);
    if (!compact_) {
        values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(first), values_.begin() + static_cast<std::ptrdiff_t>(first + width));
        return;
    }
    for (std::size_t i = first; i + width < numbers_; ++i) NumberAt(i) = NumberAt(i + width);
    numbers_ -= width;
    while (blocks_.size() * kBlock >= numbers_ + kBlock) blocks_.pop_back();
}

void RecordKeys::Clear() {
    std::vector<std::unique_ptr<qint64[]>>().swap(blocks_);
    numbers_ = 0;
    std::vector<QVariant>().swap(values_);
    compact_ = true;
}

}  // namespace ado::detail

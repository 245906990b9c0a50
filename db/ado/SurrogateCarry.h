#pragma once
// Text read in blocks may end in the first half of a surrogate pair. That half waits for the next
// block, so no piece handed on ever splits a character.

#include <QString>
#include <utility>

namespace ado::detail {

class SurrogateCarry {
public:
    // The block with any half kept back from before in front, less a trailing half.
    QString Take(const QString& block) {
        QString piece = std::exchange(carry_, QString()) + block;
        if (!piece.isEmpty() && piece.back().isHighSurrogate()) {
            carry_ = piece.right(1);
            piece.chop(1);
        }
        return piece;
    }
    // What is still kept back once the blocks have ended.
    QString Rest() { return std::exchange(carry_, QString()); }

private:
    QString carry_;
};

}  // namespace ado::detail

#pragma once
// Gives a connection its command time-out back when it goes out of scope. A store lifts the limit
// for the chunks it writes; the limit that applied before is back however the store ends (stored,
// failed or stopped), so later statements are bounded again.

#include "db/ado/Connection.h"

#include <memory>
#include <utility>

namespace ado {

class KeptCommandTimeout {
public:
    explicit KeptCommandTimeout(std::shared_ptr<Connection> connection)
        : connection_(std::move(connection)), seconds_(connection_ ? connection_->CommandTimeout() : 0) {}
    ~KeptCommandTimeout() {
        if (!connection_) return;
        try {
            connection_->SetCommandTimeout(seconds_);
        } catch (...) {
            // The value was taken from the connection itself; it cannot be refused.
        }
    }
    KeptCommandTimeout(const KeptCommandTimeout&) = delete;
    KeptCommandTimeout& operator=(const KeptCommandTimeout&) = delete;

private:
    std::shared_ptr<Connection> connection_;
    long seconds_;
};

}  // namespace ado

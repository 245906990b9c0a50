#pragma once
// The provider errors of a connection's last failed operation, oldest first.

#include <cstdint>
#include <string>
#include <vector>

namespace ado {

struct Error {
    std::int32_t Number = 0;  // the HRESULT the layer chose for this diagnostic
    std::string Description;  // the driver's text
    std::string Source;       // names the driver
    std::string SQLState;     // five characters; empty for errors that did not come from ODBC
    std::int32_t NativeError = 0;
};

class Errors {
public:
    std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
    // 0-based; throws ComError (E_INVALIDARG) for an index out of range.
    const Error& Item(std::int32_t index) const;

    void Clear() { items_.clear(); }
    void Append(Error error) { items_.push_back(std::move(error)); }

private:
    std::vector<Error> items_;
};

}  // namespace ado

#pragma once
// The one error type of the data-access layer: every failing database call raises it.
// It carries the HRESULT of the failure and, when the failing object supplied them, a
// source and a description text.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

using HRESULT = std::int32_t;

namespace hr {
constexpr HRESULT Ok = 0;
constexpr HRESULT NotImplemented = static_cast<HRESULT>(0x80004001u);  // E_NOTIMPL
constexpr HRESULT InvalidPointer = static_cast<HRESULT>(0x80004003u);  // E_POINTER
constexpr HRESULT Fail = static_cast<HRESULT>(0x80004005u);            // E_FAIL
constexpr HRESULT Unexpected = static_cast<HRESULT>(0x8000FFFFu);      // E_UNEXPECTED
constexpr HRESULT AccessDenied = static_cast<HRESULT>(0x80070005u);    // E_ACCESSDENIED
constexpr HRESULT OutOfMemory = static_cast<HRESULT>(0x8007000Eu);     // E_OUTOFMEMORY
constexpr HRESULT InvalidArg = static_cast<HRESULT>(0x80070057u);      // E_INVALIDARG
// Provider errors of the database layer.
constexpr HRESULT DbSyntaxError = static_cast<HRESULT>(0x80040E14u);         // statement or database name rejected
constexpr HRESULT DbNoSuchTable = static_cast<HRESULT>(0x80040E37u);         // table does not exist
constexpr HRESULT DbLoginFailed = static_cast<HRESULT>(0x80040E4Du);         // login refused
constexpr HRESULT DbOperationCancelled = static_cast<HRESULT>(0x80040E4Eu);  // stopped by the user
constexpr HRESULT DbObjectClosed = static_cast<HRESULT>(0x800A0E78u);        // operation on a closed object
constexpr HRESULT DbBofOrEof = static_cast<HRESULT>(0x800A0BCDu);            // no current record
}  // namespace hr

class ComError : public std::exception {
public:
    explicit ComError(HRESULT code, std::optional<std::string> source = std::nullopt,
                      std::optional<std::string> description = std::nullopt);

    HRESULT Code() const { return code_; }
    // Absent when the failing object gave no such text.
    const std::optional<std::string>& Source() const { return source_; }
    const std::optional<std::string>& Description() const { return description_; }
    // The code's text, worked out on first use and kept.
    const std::string& Explanation() const;

    const char* what() const noexcept override;

private:
    HRESULT code_;
    std::optional<std::string> source_;
    std::optional<std::string> description_;
    mutable std::optional<std::string> explanation_;
    mutable std::string what_;
};

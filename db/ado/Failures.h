#pragma once
// The failures that the data-access layer raises on its own (not from a driver), with ADO's codes
// and texts so that the run log reads as it would with ADO.

#include "platform/ComError.h"

#include <string>

namespace ado {

namespace code {
inline constexpr HRESULT ArgumentOutOfRange = static_cast<HRESULT>(0x800A0BB9u);   // adErrInvalidArgument
inline constexpr HRESULT OpeningFile = static_cast<HRESULT>(0x800A0BBAu);          // adErrOpeningFile
inline constexpr HRESULT ReadFile = static_cast<HRESULT>(0x800A0BBBu);             // adErrReadFile
inline constexpr HRESULT WriteFile = static_cast<HRESULT>(0x800A0BBCu);            // adErrWriteFile
inline constexpr HRESULT NoCurrentRecord = hr::DbBofOrEof;                         // adErrNoCurrentRecord
inline constexpr HRESULT IllegalOperation = static_cast<HRESULT>(0x800A0C93u);     // adErrIllegalOperation
inline constexpr HRESULT FeatureNotAvailable = static_cast<HRESULT>(0x800A0CB3u);  // adErrFeatureNotAvailable
inline constexpr HRESULT ItemNotFound = static_cast<HRESULT>(0x800A0CC1u);         // adErrItemNotFound
inline constexpr HRESULT ObjectClosed = hr::DbObjectClosed;                        // adErrObjectClosed
inline constexpr HRESULT ObjectOpen = static_cast<HRESULT>(0x800A0E79u);           // adErrObjectOpen
inline constexpr HRESULT ProviderNotFound = static_cast<HRESULT>(0x800A0E7Au);     // adErrProviderNotFound
inline constexpr HRESULT RowDeleted = static_cast<HRESULT>(0x80040E23u);           // DB_E_DELETEDROW
inline constexpr HRESULT RowNotLocated = static_cast<HRESULT>(0x80040E38u);        // the row to update is gone
inline constexpr HRESULT TypeMismatch = static_cast<HRESULT>(0x80020005u);         // DISP_E_TYPEMISMATCH
}  // namespace code

inline const std::string kLayerSource = "Tirvasso data access";

[[noreturn]] inline void Fail(HRESULT code, const std::string& description) { throw ComError(code, kLayerSource, description); }

[[noreturn]] inline void FailClosed() { Fail(code::ObjectClosed, "Operation is not allowed when the object is closed."); }
[[noreturn]] inline void FailOpen() { Fail(code::ObjectOpen, "Operation is not allowed when the object is open."); }
[[noreturn]] inline void FailNoCurrentRecord() {
    Fail(code::NoCurrentRecord,
         "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.");
}
[[noreturn]] inline void FailArgument() {
    Fail(code::ArgumentOutOfRange,
         "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.");
}
[[noreturn]] inline void FailNotCapable(const std::string& what) { Fail(code::FeatureNotAvailable, what); }
[[noreturn]] inline void FailIllegal(const std::string& what) { Fail(code::IllegalOperation, what); }

}  // namespace ado

#pragma once
// How database failures reach the run log.

#include "db/ado/Errors.h"
#include "platform/ComError.h"

class CRunLog;

namespace ado {
class Connection;
}

#include <cstdint>
#include <string>

// The record "Error\n \tCode = %08lx\n \tCode Explanation = %s\n \tError Source = %s\n \tDescription = %s\n",
// with "(null)" for an absent source or description.
std::string ComErrorRecord(const ComError& error);

// The cause of a failure in a line or two for the user: the driver's message with its SQLSTATE and
// native code where the driver gave them (from errors, the failing connection's diagnostics,
// when given), else the error's description and code. Whatever looks like a password setting
// ("pwd=...", "password=...") is blanked: a driver may quote its connection text.
std::string FailureCause(const ComError& error, const ado::Errors* errors = nullptr);

// Appends the error's record to the run log as one entry and keeps its cause (FailureCause) for
// the box that tells the user; without a run log (nullptr) both are dropped.
void ReportComError(CRunLog* log, const ComError& error, const ado::Errors* errors = nullptr);

// The Number of the last entry of a connection's errors, or -1 when there are none.
std::int32_t LastProviderErrorNumber(const ado::Errors& errors);

// The same for the connection's own Errors collection.
std::int32_t LastProviderErrorNumber(const ado::Connection& connection);

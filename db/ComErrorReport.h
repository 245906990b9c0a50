#pragma once
// How database failures reach the run log.

#include "platform/ComError.h"
#include "db/ado/Errors.h"

class CRunLog;

namespace ado {
class Connection;
}

#include <cstdint>
#include <string>

// The record "Error\n \tCode = %08lx\n \tCode Explanation = %s\n \tError Source = %s\n \tDescription = %s\n",
// with "(null)" for an absent source or description.
std::string ComErrorRecord(const ComError& error);

// Appends the error's record to the run log as one entry; without a run log (nullptr) it is dropped.
void ReportComError(CRunLog* log, const ComError& error);

// The Number of the last entry of a connection's errors, or -1 when there are none.
std::int32_t LastProviderErrorNumber(const ado::Errors& errors);

// The same for the connection's own Errors collection.
std::int32_t LastProviderErrorNumber(const ado::Connection& connection);

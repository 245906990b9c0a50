#pragma once
// The ODBC backend's fault seam, for tests: the driver refuses one chosen call, so that the
// layer's handling of a refused attribute, a failed describe or a failed bind runs against a real
// driver and its own diagnostic.

#include "db/ado/Backend.h"
#include "db/ado/OdbcCall.h"

namespace ado::detail {

// As OpenOdbcBackend, with the refusal armed before the first driver call of the connect.
std::shared_ptr<Backend> OpenOdbcBackendRefusing(const ConnectionTarget& target, const ConnectionSettings& settings,
                                                 std::shared_ptr<Errors> errors, long commandTimeout, OdbcRefusal refusal);

// Arms the refusal on an open ODBC backend. False when the backend is not an ODBC one.
bool RefuseOdbcCall(Backend& backend, OdbcRefusal refusal);

}  // namespace ado::detail

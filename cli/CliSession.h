#pragma once
// What the commands share: the connection, the failure they end with, and the column they work on.

#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "platform/MessageBoxes.h"

#include <cstdint>
#include <optional>

namespace cli {

// Collects what the database layer would show in a box, for the one line on standard error.
class BoxRecorder {
public:
    BoxRecorder();
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;
    const QString& Last() const { return last_; }

private:
    MessageBoxPresenter previous_;
    QString last_;
};

CliResult Failure(const QString& message);
// The failure of a step whose reason the layer showed in a box (or the fallback when it showed none).
CliResult BoxFailure(const BoxRecorder& boxes, const QString& fallback);

// Connects the session as the connection dialog would; the reason on failure in *why.
bool Connect(const CliOptions& options, BoxRecorder& boxes, QString* why);

// The table's catalog id (SQL Server; -1 elsewhere) and the column's kind, as the list dialogs
// give them; the reason in *why when the table or the column is not there.
struct ChosenColumn {
    std::int32_t tableId = -1;
    std::int32_t mediaKind = -1;
};
std::optional<ChosenColumn> ResolveColumn(const CliOptions& options, const BoxRecorder& boxes, QString* why);

}  // namespace cli

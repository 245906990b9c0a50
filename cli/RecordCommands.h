#pragma once
// The commands that read and write records: sniff, export, insert and update, delete, count, save.

#include "cli/CliCommands.h"
#include "cli/CliOptions.h"
#include "cli/CliSession.h"

CliResult SniffFiles(const CliOptions& options, DbSession& session, const CliSinks& sinks);
CliResult ExportRecords(const CliOptions& options, DbSession& session, const CliSinks& sinks);
CliResult StoreRecord(const CliOptions& options, DbSession& session, const CliSinks& sinks);
CliResult DeleteRecord(const CliOptions& options, DbSession& session, const CliSinks& sinks);
// Opens the table as the viewer does and prints how many records it holds.
CliResult CountRecords(const CliOptions& options, DbSession& session, const CliSinks& sinks);
CliResult SaveRecord(const CliOptions& options, DbSession& session, const CliSinks& sinks);

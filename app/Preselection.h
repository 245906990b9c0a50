#pragma once
// Choosing server, database, table and column from the command line, as if the user had pressed
// the four Select buttons: tirvasso --kind K --server S [--login U] [--windows-auth]
// [--database D] [--table T] [--column C] [--tls MODE] [--tls-ca FILE], the password from
// TIRVASSO_PASSWORD. Without --tls the mode kept for the server applies (prefer when none is).

#include "db/LinkSecurity.h"

#include <QString>
#include <cstdint>
#include <optional>

class CViewerDlg;
class QCommandLineParser;

struct Preselection {
    std::int32_t kind = 0;
    QString server;
    QString login;
    QString password;
    bool windowsAuth = false;
    QString database;
    QString table;
    QString column;
    LinkSecurity link;
    bool linkGiven = false;  // --tls or --tls-ca: kept for the server after the connect
};

// Adds the options to the parser.
void AddPreselectionOptions(QCommandLineParser& parser);

// The preselection the parsed options ask for; std::nullopt when none was asked for. *error is
// set (and the result empty) for options that make no sense.
std::optional<Preselection> ReadPreselection(const QCommandLineParser& parser, QString* error);

// Runs the connect and the choices in order and stops at the first that fails, with that step's
// own message. True when every asked step succeeded.
bool ApplyPreselection(CViewerDlg& window, const Preselection& preselection);

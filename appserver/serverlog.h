#pragma once
// The server's own log: lines for whoever runs the server (the daemon's error output), never
// sent to clients. A failing statement is logged here with its text, while the client gets
// the database's message alone. One line per event: line breaks in the text become spaces.
// Under systemd (its journal reads the error output) each line starts with its priority,
// <3> to <6>, and without the time, which the journal keeps itself.
#include <QString>

namespace appserver {

enum class TLogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6 };

/// Writes one line, with the date and time, to the server's error output.
void ServerLog(const QString& line, TLogLevel level = TLogLevel::Warning);

/// From now on the listener's messages ("varnek.listener") are lines of this log; the rest
/// of Qt's messages go where they went.
void LogListenerHere();

}  // namespace appserver

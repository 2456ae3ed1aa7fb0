#pragma once
// The server's own log: lines for whoever runs the server (the daemon's error output), never
// sent to clients. A failing statement is logged here with its text, while the client gets
// the database's message alone.
#include <QString>

namespace appserver {

/// Writes one line, with the date and time, to the server's error output.
void ServerLog(const QString& line);

} // namespace appserver

#pragma once
// The session globals the framework owns: filled from the load parameters and from the
// application server's answer when the base form connects.
#include <QString>
#include <cstdint>

namespace host {

/// gStCodiUsua, gStPassUsua, gStCodiEmpr from the load parameters; gStDirIP from this
/// computer's first non-loopback IPv4 address ("127.0.0.1" when it has none).
void FillSessionFromParameters();
/// gStTipoUsuario and gInSessionID from the server's answer to the connection.
void FillSessionFromServer(const QString& TipoUsuario, int32_t SessionID);
/// The session number of the server's session text: the number itself when it is one, otherwise
/// a positive 31-bit number derived from the text (the same text, the same number).
int32_t SessionNumber(const QString& Session);
/// This computer's address as the framework reports it.
QString LocalAddress();

} // namespace host

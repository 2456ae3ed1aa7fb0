#pragma once
// What vnmtupexd --init and --rotar-clave do, and the checks and changes of every start.
#include "appserver/settings.h"

#include <QStringList>

namespace appserver {

class TDatabase;

/// --init: creates the missing tables; on PostgreSQL, the role of client statements
/// (clientrole.h); the key of the stored passwords when the settings have none; then
/// encrypts the passwords still stored plain. What it made goes into the settings file
/// (which --init needs for that). Returns the lines to tell the administrator.
QStringList InitializeServer(ServerSettings& settings);

/// --rotar-clave: a new key for the stored passwords; every password is encrypted again with
/// it. The file keeps the old key as PreviousKey until every value is done, so a rotation cut
/// short is finished by the next start or rotation. Returns how many passwords it wrote.
int RotateSecretKey(ServerSettings& settings);

/// The checks and changes of a start: the client role may serve (rtl::EDatabaseError when
/// not), and plain or previous-key passwords are encrypted with the key (a warning on the
/// server's log when there is no key).
void PrepareServerStart(TDatabase& db, const ServerSettings& settings);

}  // namespace appserver

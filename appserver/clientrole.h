#pragma once
// PostgreSQL: client statements run on connections of a role of their own, a second wall
// behind the statement checks. The role logs in, reads the tables the known statements read
// (GN_WEBSE without its credentials) and nothing else: no other privilege, every
// transaction read-only by default, and time limits on statements, locks and idle
// transactions. vnmtupexd --init makes it; the server refuses to start when it is missing or
// may do more (superuser, CREATEROLE, BYPASSRLS, or the owner of the tables itself).
#include "appserver/settings.h"

#include <QStringList>

namespace appserver {

class TDatabase;

/// The tables client statements may read, and the columns of GN_WEBSE they may read.
const QStringList& ClientReadableTables();
const QStringList& ClientReadableWebseColumns();

/// The role's name when the settings name none: the owner's, followed by "_clientes".
QString DefaultClientUser(const DatabaseSettings& s);

/// Creates the role when missing (with s.ClientPassword; a new random one when empty, given
/// back in password) and sets its settings and privileges, over the owner's connection;
/// rtl::EDatabaseError with what to do when the owner may not.
void SetUpClientRole(TDatabase& db, const DatabaseSettings& s, QString& password);

/// The reason the role may not serve client statements, or empty when it may.
QString ClientRoleRefusal(TDatabase& db, const DatabaseSettings& s);

}  // namespace appserver

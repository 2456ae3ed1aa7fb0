/*
 * Points the connection at its server in two steps. ConfigurarSesion copies the session globals
 * into the connection and into its own Net settings, and DoBeforeConnect lets those settings, when
 * given, replace the address just before connecting.
 */
#include "host/sdcomconnection.h"

#include "host/ugnproce.h"

SDCOMConnection::SDCOMConnection(QObject* AOwner, const QString& AName)
    : remote::TRemoteConnection(AOwner, AName) {}

void SDCOMConnection::ConfigurarSesion() {
    Close();
    SetComputerName(gStParSrv);
    SetServerGUID(gStServerGUID);
    SetServerName(gStServerName);
    SetPublicKeyToken(QString());
    FNetServerGUID.clear();
    FNetServerName.clear();
    FNetPublicKeyToken.clear();
    // The comparison is exact, so "dcom" or an empty protocol also lands here. Filling the Net
    // fields as well makes DoBeforeConnect apply the same address again.
    if (gStProtocolo != QLatin1String("DCOM")) {
        SetComputerName(QString());
        SetServerGUID(gStServerGUIDNet);
        SetServerName(gStServerNameNet);
        FNetServerGUID = gStServerGUIDNet;
        FNetServerName = gStServerNameNet;
        FNetPublicKeyToken = gStPublicKeyToken;
        SetPublicKeyToken(gStPublicKeyToken);
    }
    SetUserName(gStParUsu);
    SetPassword(gStParPas);
}

void SDCOMConnection::DoBeforeConnect() {
    // The own settings name the local server when they are given.
    if (!FNetServerGUID.isEmpty() || !FNetServerName.isEmpty()) {
        SetComputerName(QString());
        // A GUID or a name alone is enough; the other keeps its current value.
        if (!FNetServerGUID.isEmpty()) SetServerGUID(FNetServerGUID);
        if (!FNetServerName.isEmpty()) SetServerName(FNetServerName);
        SetPublicKeyToken(FNetPublicKeyToken);
    }
}

#pragma once
// What a client dataset needs of an application server: the rows of a named provider. The
// remote-server connection of platform/remote implements it.
#include "rtl/variant.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace db {

class TParams;

class IAppServer {
public:
    virtual ~IAppServer() = default;
    /// The XML data packet of the provider's rows for that statement and those parameters
    /// (output parameters, if any, travel in the packet's PARAMS).
    virtual QByteArray AS_GetRecords(const QString& providerName, const QString& commandText,
                                     const TParams& params) = 0;
    /// The same request carrying the client's owner data both ways; the default ignores it.
    virtual QByteArray AS_GetRecordsWithOwnerData(const QString& providerName,
                                                  const QString& commandText,
                                                  const TParams& params, rtl::Variant& ownerData) {
        (void)ownerData;
        return AS_GetRecords(providerName, commandText, params);
    }
    /// The names of the server's providers (empty when the server does not list them).
    virtual QStringList AS_GetProviderNames() { return {}; }
};

} // namespace db

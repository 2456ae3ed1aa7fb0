#pragma once
// What a client dataset needs of an application server: the rows of a named provider. The
// remote-server connection of platform/remote implements it.
#include "rtl/variant.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace db {

class TParams;

/// A provider request made on one thread and run on another, so a long read leaves the
/// thread that asked for it free.
class IGetRecordsCall {
public:
    virtual ~IGetRecordsCall() = default;
    /// Runs the request once, on any thread; its errors are the ones AS_GetRecords raises.
    virtual QByteArray Run() = 0;
    /// Asks a running request to stop as soon as it can; callable from any thread.
    virtual void Cancel() = 0;
    /// Back on the thread that made the call, once Run has returned or thrown.
    virtual void Finish() {}
};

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
    /// The AS_GetRecords request to run elsewhere; null when this server cannot part with it.
    /// It carries no owner data (as the default AS_GetRecordsWithOwnerData).
    virtual std::unique_ptr<IGetRecordsCall> AS_DetachGetRecords(const QString& providerName,
                                                                 const QString& commandText,
                                                                 const TParams& params) {
        (void)providerName;
        (void)commandText;
        (void)params;
        return nullptr;
    }
};

} // namespace db

#pragma once
// The server's named providers. A provider answers a request (statement and parameters) with
// the rows of one read-only query, as an XML data packet:
//   - a client-statement provider runs one of the statements this module sends, with the
//     query-by-example conditions the client added (knownstatements.h), its :NAME markers
//     bound from the parameters, in a read-only transaction;
//   - a fixed provider runs its own statement and refuses one sent by the client; an
//     optional condition is added when the client gives its parameter a value.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace db {
class TParams;
}

namespace appserver {

struct TCallContext;

struct TProvider {
    QString Name;
    QString Statement;            // empty: the client's statement is run
    QString Order;                // fixed providers: ORDER BY list
    struct Optional {
        QString Param;            // used when the client gives it a value
        QString Condition;        // AND condition naming :Param
    };
    std::vector<Optional> Optionals;
    QString SessionParam;         // a session number that must be the caller's; empty: none
};

/// The providers the module and the host read from.
const std::vector<TProvider>& Providers();
QStringList ProviderNames();

/// The rows of a provider for a request of the caller, of the companies the caller is
/// granted alone; remote::EProviderError with the reason (and the database's own text) when
/// the provider is unknown, a company parameter names a company not granted, the request is
/// refused or it fails.
QByteArray GetProviderRecords(const TCallContext& call, const QString& provider, const QString& commandText,
                              const db::TParams& params);

} // namespace appserver

#pragma once
// The server's named providers. A provider answers a request (statement and parameters) with
// the rows of one read-only query, as an XML data packet:
//   - a client-statement provider runs the statement the client sends (one SELECT, its
//     :NAME markers bound from the parameters, in a read-only transaction);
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

class TDatabase;

struct TProvider {
    QString Name;
    QString Statement;            // empty: the client's statement is run
    QString Order;                // fixed providers: ORDER BY list
    struct Optional {
        QString Param;            // used when the client gives it a value
        QString Condition;        // AND condition naming :Param
    };
    std::vector<Optional> Optionals;
};

/// The providers the module and the host read from.
const std::vector<TProvider>& Providers();
QStringList ProviderNames();

/// The rows of a provider for a request; remote::EProviderError with the reason (and the
/// database's own text) when the provider is unknown or the request is refused or fails.
QByteArray GetProviderRecords(TDatabase& db, const QString& provider, const QString& commandText,
                              const db::TParams& params);

} // namespace appserver

#pragma once
// The methods of the application-server object, called late-bound by name. A method is a
// handler in a table: it gets the call (the caller's session, the database, the settings)
// and its arguments by reference, and returns its result. Whatever it leaves in an argument
// travels back to the caller.
//
// Code outside the server's core adds its methods with a registrar, at load time:
//
//   static appserver::TMethodRegistrar reg([](appserver::TMethodTable& t) {
//       t.Add(QStringLiteral("ProcClientes"), &ProcClientes);
//   });
//
// Every server built after that runs the registrar, so its handlers replace the built-in
// ones of the same name. Handlers report a bad call with remote::EArgumentError, and any
// other failure with an exception of rtl/exceptions.h; the caller gets its message.
#include "appserver/sessions.h"
#include "appserver/settings.h"
#include "rtl/variant.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace appserver {

class TDatabase;

/// What a handler may use while it serves one call.
struct TCallContext {
    TDatabase& Database;            // this thread's connections (Writer(), Reader())
    TSession& Session;              // the caller's session; changes to it are kept
    const ServerSettings& Settings;
    TSessions* Sessions = nullptr;  // the server's open sessions
    QString ServerInstance;         // this server's identifier (serverinstance.h); empty: none

    /// Whether a session number a client passes is the caller's: its own session's, or that
    /// of another open session of the same user (a client's worker runs on a connection of
    /// its own under the session number of the user's screen).
    bool IsCallersSession(int32_t number) const;
};

using TMethod = std::function<rtl::Variant(TCallContext& call, std::vector<rtl::Variant>& args)>;

/// Methods by name; names are matched without regard to case, as late binding does.
class TMethodTable {
public:
    /// Adds a method, or replaces the one of the same name.
    void Add(const QString& name, TMethod handler);
    /// The handler, or nullptr when there is no method of that name.
    const TMethod* Find(const QString& name) const;
    /// The names as added, sorted.
    QStringList Names() const;

private:
    struct Entry {
        QString Name;
        TMethod Handler;
    };
    QHash<QString, Entry> FMethods;  // key: the name in lower case
};

/// Runs fill on the method table of every server made from now on (after its own methods).
class TMethodRegistrar {
public:
    explicit TMethodRegistrar(std::function<void(TMethodTable&)> fill);
};

/// Runs every registrar on a table (the server does this when it is made).
void ApplyMethodRegistrars(TMethodTable& table);

// Checks of arguments, raising remote::EArgumentError with a Spanish message naming the
// method: the number of arguments; an element that is a variant array (of at least min
// elements); a 32-bit integer or a text read from a variant of a compatible kind.
void ExpectArgCount(const QString& method, const std::vector<rtl::Variant>& args, size_t count);
const rtl::VariantArray& ArrayArg(const QString& method, const rtl::Variant& v, size_t min = 0);
int32_t IntArg(const QString& method, const rtl::Variant& v);
QString TextArg(const QString& method, const rtl::Variant& v);

} // namespace appserver

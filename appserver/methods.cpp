/*
 * Holds the table that maps a method name to its handler, the list of registrars that fill such
 * tables, and the checks handlers run on their arguments. Registrars are collected as their
 * objects are constructed and replayed, in that order, on each table passed to
 * ApplyMethodRegistrars. The argument checks all report through BadArg, which throws, so a handler
 * can use what they return without testing it.
 */
#include "appserver/methods.h"

#include "remote/errors.h"

#include <QMutex>
#include <algorithm>

namespace appserver {

void TMethodTable::Add(const QString& name, TMethod handler) {
    FMethods.insert(name.toLower(), Entry{name, std::move(handler)});
}

const TMethod* TMethodTable::Find(const QString& name) const {
    // The pointer leads into the hash, so it must not be kept across a later Add.
    auto it = FMethods.constFind(name.toLower());
    return it == FMethods.cend() ? nullptr : &it->Handler;
}

QStringList TMethodTable::Names() const {
    QStringList names;
    for (const auto& e : FMethods) names << e.Name;
    names.sort(Qt::CaseInsensitive);
    return names;
}

namespace {

QMutex gRegistrarsMutex;

// A static inside a function is built on first use, so registrars constructed during static
// initialization in other source files find the list ready whatever the order.
std::vector<std::function<void(TMethodTable&)>>& Registrars() {
    static std::vector<std::function<void(TMethodTable&)>> list;
    return list;
}

[[noreturn]] void BadArg(const QString& method, const QString& what) {
    throw remote::EArgumentError(QStringLiteral("Argumentos no válidos para %1: %2").arg(method, what));
}

} // namespace

TMethodRegistrar::TMethodRegistrar(std::function<void(TMethodTable&)> fill) {
    QMutexLocker lock(&gRegistrarsMutex);
    Registrars().push_back(std::move(fill));
}

void ApplyMethodRegistrars(TMethodTable& table) {
    QMutexLocker lock(&gRegistrarsMutex);
    // The mutex stays locked while each fill runs, so a fill must not construct a
    // TMethodRegistrar. A later fill wins over an earlier one for the same name.
    for (const auto& fill : Registrars()) fill(table);
}

bool TCallContext::IsCallersSession(int32_t number) const {
    if (number == Session.Number) return true;
    // Without a session list only the caller's own number is accepted.
    const std::optional<TSession> other = Sessions ? Sessions->FindByNumber(number) : std::nullopt;
    return other && other->User.trimmed().compare(Session.User.trimmed(), Qt::CaseInsensitive) == 0;
}

void ExpectArgCount(const QString& method, const std::vector<rtl::Variant>& args, size_t count) {
    if (args.size() != count)
        BadArg(method, QStringLiteral("se esperaban %1 argumentos y llegaron %2").arg(count).arg(args.size()));
}

const rtl::VariantArray& ArrayArg(const QString& method, const rtl::Variant& v, size_t min) {
    if (!v.IsArray()) BadArg(method, QStringLiteral("se esperaba un arreglo de variantes"));
    if (v.Elements().size() < min)
        BadArg(method, QStringLiteral("el arreglo tiene %1 elementos y se esperaban al menos %2")
                           .arg(v.Elements().size()).arg(min));
    // A reference into v, valid only while v lives and is not changed.
    return v.Elements();
}

int32_t IntArg(const QString& method, const rtl::Variant& v) {
    if (v.IsArray() || v.IsEmptyOrNull()) BadArg(method, QStringLiteral("se esperaba un número entero"));
    try {
        return v.AsInteger();
    } catch (const rtl::Exception&) {
        // Turns the conversion error into an argument error that names the method. The text is
        // quoted only for a string; other kinds show empty quotes.
        BadArg(method, QStringLiteral("«%1» no es un número entero").arg(v.IsString() ? v.RawString() : QString()));
    }
}

QString TextArg(const QString& method, const rtl::Variant& v) {
    if (v.IsArray() || v.IsNull()) BadArg(method, QStringLiteral("se esperaba un texto"));
    return v.AsString();
}

} // namespace appserver

#include "host/idioma.h"

#include "rtl/settings.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace host {

QLocale LocaleDeLaEstacion() {
    const QString name = rtl::WorkstationLocaleName("LC_TIME");
    return name.isEmpty() ? QLocale(QLocale::Spanish, QLocale::Colombia) : QLocale(name);
}

bool InstalarIdioma() {
    QLocale::setDefault(LocaleDeLaEstacion());
    static QTranslator* qt = nullptr;
    if (qt) return true;
    auto* t = new QTranslator(QCoreApplication::instance());
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!t->load(QStringLiteral("qtbase_es"), dir)) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    qt = t;
    return true;
}

} // namespace host

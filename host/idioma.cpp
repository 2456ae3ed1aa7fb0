/*
 * Sets the workstation's locale as the default for the controls, loads Qt's translations once and
 * renames standard buttons in Spanish. InstalarIdioma falls back from the workstation's language
 * to Spanish. The buttons are named separately, through one table that serves both kinds of box.
 */
#include "host/idioma.h"

#include "rtl/settings.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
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
    // Stays null after a failed load, so a later call tries again; after a success only the
    // default locale is set anew.
    if (qt) return true;
    auto* t = new QTranslator(QCoreApplication::instance());
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The workstation's language when Qt has it; the screens' own language, Spanish, otherwise.
    if (!t->load(LocaleDeLaEstacion(), QStringLiteral("qtbase"), QStringLiteral("_"), dir) &&
        !t->load(QStringLiteral("qtbase_es"), dir)) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    qt = t;
    return true;
}

namespace {

QString Texto(int Standard) {
    switch (Standard) {
    case QDialogButtonBox::Ok: return QStringLiteral("Aceptar");
    case QDialogButtonBox::Cancel: return QStringLiteral("Cancelar");
    case QDialogButtonBox::Yes: return QStringLiteral("Sí");
    case QDialogButtonBox::No: return QStringLiteral("No");
    case QDialogButtonBox::Close: return QStringLiteral("Cerrar");
    case QDialogButtonBox::Help: return QStringLiteral("Ayuda");
    default: return QString();
    }
}

// One template serves both boxes, whose standard buttons share the same numeric values. A button
// of the caller's own has no entry in Texto and keeps its text.
template <class TBox> void Nombrar(TBox* Box) {
    for (QAbstractButton* b : Box->buttons()) {
        const QString t = Texto(Box->standardButton(b));
        if (!t.isEmpty()) b->setText(t);
    }
}

} // namespace

void BotonesEnEspanol(QDialogButtonBox* Box) { Nombrar(Box); }
void BotonesEnEspanol(QMessageBox* Box) { Nombrar(Box); }

} // namespace host

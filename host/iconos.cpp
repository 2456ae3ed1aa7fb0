/*
 * Looks icons up in the desktop's theme and, before the first lookup, selects an installed full
 * theme when the desktop names none or only hicolor. That choice is attempted once per process.
 */
#include "host/iconos.h"

#include <QDir>
#include <QFileInfo>

namespace host {

namespace {

void ElegirTema() {
    static bool done = false;
    if (done) return;
    done = true;
    const QString current = QIcon::themeName();
    if (!current.isEmpty() && current != u"hicolor") return;
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString& d : {QStringLiteral("/usr/share/icons"), QStringLiteral("/usr/local/share/icons")})
        if (!paths.contains(d) && QFileInfo(d).isDir()) paths << d;
    QIcon::setThemeSearchPaths(paths);
    // The theme order outranks the path order: Adwaita in the last path is taken before breeze in
    // the first.
    for (const QString& theme : {QStringLiteral("Adwaita"), QStringLiteral("breeze"), QStringLiteral("Tango")})
        for (const QString& d : paths)
            if (QFileInfo::exists(QDir(d).filePath(theme + QStringLiteral("/index.theme")))) {
                QIcon::setThemeName(theme);
                return;
            }
}

} // namespace

QIcon IconoDelTema(const QString& Name, const QIcon& Fallback) {
    ElegirTema();
    return QIcon::fromTheme(Name, Fallback);
}

} // namespace host

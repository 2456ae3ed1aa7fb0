#include "appserver/settingsfile.h"

#include "rtl/exceptions.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <sys/stat.h>
#include <unistd.h>

namespace appserver {

namespace {

QString SectionOf(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith(u'[') && t.endsWith(u']') ? t.mid(1, t.size() - 2).trimmed() : QString();
}

QString KeyOf(const QString& line) {
    const qsizetype eq = line.indexOf(u'=');
    const QString t = line.trimmed();
    return eq < 0 || t.startsWith(u';') || t.startsWith(u'#') ? QString() : line.left(eq).trimmed();
}

}  // namespace

void WriteSettingValues(const QString& file, const QString& section, const QList<QPair<QString, QString>>& values) {
    QStringList lines;
    QFile in(file);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly))
            throw rtl::EInOutError(QStringLiteral("No se pudo leer %1: %2").arg(file, in.errorString()));
        lines = QString::fromUtf8(in.readAll()).split(u'\n');
        in.close();
        if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    }
    QList<QPair<QString, QString>> pending = values;
    QStringList out;
    QString current;
    bool seen = false;
    // The keys still to write go at the end of the section, before the blank lines that end it.
    const auto flush = [&] {
        qsizetype at = out.size();
        while (at > 0 && out[at - 1].trimmed().isEmpty())
            --at;
        for (const auto& [k, v] : std::as_const(pending))
            if (!v.isEmpty()) out.insert(at++, k + u'=' + v);
        pending.clear();
    };
    for (const QString& line : std::as_const(lines)) {
        const QString s = SectionOf(line);
        if (!s.isEmpty() || line.trimmed() == u"[]") {
            if (current.compare(section, Qt::CaseInsensitive) == 0) flush();
            current = s;
            seen = seen || current.compare(section, Qt::CaseInsensitive) == 0;
            out << line;
            continue;
        }
        const QString key = KeyOf(line);
        bool replaced = false;
        if (current.compare(section, Qt::CaseInsensitive) == 0 && !key.isEmpty())
            for (qsizetype i = 0; i < pending.size(); ++i)
                if (pending[i].first.compare(key, Qt::CaseInsensitive) == 0) {
                    if (!pending[i].second.isEmpty()) out << key + u'=' + pending[i].second;
                    pending.removeAt(i);
                    replaced = true;
                    break;
                }
        if (!replaced) out << line;
    }
    if (current.compare(section, Qt::CaseInsensitive) == 0) flush();
    if (!seen) {
        bool any = false;
        for (const auto& kv : std::as_const(pending))
            any = any || !kv.second.isEmpty();
        if (any) {
            if (!out.isEmpty() && !out.back().trimmed().isEmpty()) out << QString();
            out << u'[' + section + u']';
            flush();
        }
    }
    // The file keeps its owner and group (the daemon's group may read it), never more than
    // they had, and nothing for others; a new one is its owner's alone.
    struct stat before {};
    const bool existed = ::stat(QFile::encodeName(file).constData(), &before) == 0;
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        throw rtl::EInOutError(QStringLiteral("No se pudo escribir %1: %2").arg(file, f.errorString()));
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    f.write((out.join(u'\n') + u'\n').toUtf8());
    if (!f.commit()) throw rtl::EInOutError(QStringLiteral("No se pudo escribir %1: %2").arg(file, f.errorString()));
    const QByteArray name = QFile::encodeName(file);
    if (existed && ::chown(name.constData(), before.st_uid, before.st_gid) != 0) {
        // Not root: the file is the writer's own, as it was.
    }
    ::chmod(name.constData(), existed ? (before.st_mode & 0640) | 0600 : 0600);
}

}  // namespace appserver

#pragma once
// Changes to the daemon's settings file made by the daemon itself (keys it generates).
#include <QList>
#include <QPair>
#include <QString>

namespace appserver {

/// Sets keys of one section of an INI file, keeping every other line (comments included):
/// a key already there is replaced where it stands, a new one goes at the end of its section
/// (a missing section is added at the end), and an empty value removes the key. The file is
/// replaced at once (a new file renamed over it) with its owner and group; a new file is
/// readable by its owner alone (0600), an old one keeps at most owner read-write and group
/// read, nothing for others. rtl::EInOutError when it cannot.
void WriteSettingValues(const QString& file, const QString& section, const QList<QPair<QString, QString>>& values);

}  // namespace appserver

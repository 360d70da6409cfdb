/*
 * Reads desktop entry files into nested maps, and has cmake install the build's desktop component
 * so that tests can look at the result.
 */
#include "support/desktopentries.h"

#include <QFile>
#include <QProcess>

QHash<QString, QHash<QString, QString>> desktopGroups(const QString& path)
{
    QHash<QString, QHash<QString, QString>> groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return groups;
    QString group;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(u'[') && line.endsWith(u']'))
            group = line.mid(1, line.size() - 2);
        else if (const qsizetype equals = line.indexOf(u'='); equals > 0)
            groups[group].insert(line.left(equals), line.mid(equals + 1));
    }
    return groups;
}

bool installDesktopComponent(const QString& prefix, QByteArray* output)
{
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(TOVREN_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(TOVREN_BINARY_DIR), QStringLiteral("--prefix"), prefix,
                   QStringLiteral("--component"), QStringLiteral("desktop")});
    // A cmake still running after 30 seconds counts as a failure, and the output so far is handed
    // over.
    const bool ended = install.waitForFinished(30000);
    *output = install.readAll();
    return ended && install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0;
}

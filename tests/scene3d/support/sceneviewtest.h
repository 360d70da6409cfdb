#pragma once

// What the 3D view tests share: the QML modules they load, linked in, and the folder
// their screenshots go to. Include it in the one source file of a view test; the test
// defines TOVREN_ARTIFACT_DIR.

#include <QDir>
#include <QString>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tovren_Scene3DPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_CorePlugin)

namespace sceneview {

// The path of a screenshot named `name`, its folder made when missing.
inline QString artifact(const QString& name)
{
    QDir().mkpath(QStringLiteral(TOVREN_ARTIFACT_DIR));
    return QDir(QStringLiteral(TOVREN_ARTIFACT_DIR)).filePath(name);
}

} // namespace sceneview

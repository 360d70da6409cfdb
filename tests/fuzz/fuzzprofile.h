#pragma once

#include "cloudsim/testprofile.h"

#include <QDir>

// Readers that look members up by the cloud profile's names need a profile: writes
// the fake cloud's profile to a folder of its own under the temporary folder and
// points the process at it. For LLVMFuzzerInitialize.
inline void useFuzzProfile(const QString& folder)
{
    const QString dir = QDir::temp().filePath(folder);
    QDir().mkpath(dir);
    if (!TestProfile::generate(1).writeTo(dir))
        __builtin_trap();
    qputenv("TOVREN_CLOUD_PROFILE", QDir(dir).filePath(QStringLiteral("cloud-profile.json")).toLocal8Bit());
}

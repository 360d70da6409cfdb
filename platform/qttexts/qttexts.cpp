#include "qttexts/qttexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

bool installQtTexts(const QLocale& locale)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool base = false;
    // The base texts (standard buttons, the platform's dialogs), then Qt Quick's.
    for (const char* catalogue : {"qtbase", "qtdeclarative"}) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (!translator->load(locale, QString::fromLatin1(catalogue), QStringLiteral("_"), folder)) {
            delete translator;
            continue;
        }
        QCoreApplication::installTranslator(translator);
        if (qstrcmp(catalogue, "qtbase") == 0)
            base = true;
    }
    return base;
}

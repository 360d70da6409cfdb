#include "qttexts/qttexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QString>
#include <QTranslator>

namespace {

// The program's own words for the texts of Qt's dialogs that Qt's Chinese catalogue
// leaves in English: the colour dialog's label of the chosen colour and the first of
// its colour systems (the others, RGB, HSV and HSL, are written so in Chinese too).
// Installed after Qt's catalogues, it is asked first, and answers nothing else.
class OwnQtTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        Q_UNUSED(disambiguation)
        Q_UNUSED(n)
        struct Text {
            const char* context; // the QML file of Qt's dialog that shows it
            const char* source;
            const char16_t* shown;
        };
        static constexpr Text texts[] = {
            {"ColorDialog", "Color", u"颜色"},
            {"ColorInputs", "Hex", u"十六进制"},
        };
        for (const Text& text : texts) {
            if (qstrcmp(context, text.context) == 0 && qstrcmp(sourceText, text.source) == 0)
                return QString::fromUtf16(text.shown);
        }
        return {};
    }

    bool isEmpty() const override { return false; }
};

} // namespace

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
    // The program speaks Chinese: its own words fill the gaps of Qt's Chinese.
    if (locale.language() == QLocale::Chinese)
        QCoreApplication::installTranslator(new OwnQtTexts(QCoreApplication::instance()));
    return base;
}

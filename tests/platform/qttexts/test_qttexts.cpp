#include "qttexts/qttexts.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTest>

// Qt's texts in the user's language: Qt's catalogues, and the program's own words for
// what they leave in English in Qt's colour dialog.
class QtTextsTest : public QObject {
    Q_OBJECT

private slots:
    // In this order: what is installed stays for the rest of the process.
    void otherLanguagesKeepQtsTexts();
    void chineseColourDialog_data();
    void chineseColourDialog();

private:
    bool m_chineseInstalled = false;
    bool m_qtCatalogue = false;
};

// A language neither Qt nor the program has words for keeps the dialog's English texts.
void QtTextsTest::otherLanguagesKeepQtsTexts()
{
    QVERIFY(!installQtTexts(QLocale(QLocale::Esperanto)));
    QCOMPARE(QCoreApplication::translate("ColorDialog", "Color"), QStringLiteral("Color"));
    QCOMPARE(QCoreApplication::translate("ColorInputs", "Hex"), QStringLiteral("Hex"));
}

void QtTextsTest::chineseColourDialog_data()
{
    QTest::addColumn<QByteArray>("context");
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QString>("shown");
    // The two texts Qt's catalogue has no Chinese for.
    QTest::newRow("colour label") << QByteArray("ColorDialog") << QByteArray("Color") << QStringLiteral("颜色");
    QTest::newRow("hex system") << QByteArray("ColorInputs") << QByteArray("Hex") << QStringLiteral("十六进制");
    // The names of the other colour systems stay as they are written everywhere.
    QTest::newRow("rgb system") << QByteArray("ColorInputs") << QByteArray("RGB") << QStringLiteral("RGB");
    // A text of that name in another context is not the dialog's.
    QTest::newRow("other context") << QByteArray("QColorDialog") << QByteArray("Hex") << QStringLiteral("Hex");
}

// Under a Chinese locale the colour dialog's texts are Chinese: Qt's where its catalogue
// has them, the program's own for the rest.
void QtTextsTest::chineseColourDialog()
{
    QFETCH(QByteArray, context);
    QFETCH(QByteArray, source);
    QFETCH(QString, shown);
    if (!m_chineseInstalled) {
        m_qtCatalogue = installQtTexts(QLocale(QLocale::Chinese, QLocale::China));
        m_chineseInstalled = true;
    }
    QCOMPARE(QCoreApplication::translate(context.constData(), source.constData()), shown);
    // Qt's own texts still come from Qt's catalogue.
    if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_zh_CN.qm"))) {
        QVERIFY(m_qtCatalogue);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "OK"), QStringLiteral("确定"));
    }
}

QTEST_GUILESS_MAIN(QtTextsTest)
#include "test_qttexts.moc"

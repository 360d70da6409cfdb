/*
 * Checks which credit texts are shown for a model and which links reach the desktop. The table
 * gives the parts of a credit with the three texts expected from them, and a licence or a source
 * counts only when its address is there too. The link test swaps the URL opener for one that
 * records, so no browser is started.
 */
#include "core/modelcredit.h"

#include "openurl/openurl.h"

#include <QTest>

// The model's credit as the pages read it: the profile page's short line, and the
// source and licence texts, which go without their addresses.
class ModelCreditTest : public QObject {
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void openLink();
};

void ModelCreditTest::lines_data()
{
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("licenseName");
    QTest::addColumn<QString>("licenseURL");
    QTest::addColumn<QString>("sourceURL");
    QTest::addColumn<QString>("shortLine");
    QTest::addColumn<QString>("shownLicense");
    QTest::addColumn<QString>("shownSource");
    const QString by = QStringLiteral("https://licenses.example.org/by/4.0/");
    const QString work = QStringLiteral("https://models.example.org/works/1");
    // An author without a licence stands alone in the short line, with no separator after it.
    QTest::newRow("generated stand-in") << "本项目"
                                        << ""
                                        << ""
                                        << ""
                                        << "本项目"
                                        << ""
                                        << "";
    QTest::newRow("outside source") << "Mira Holt"
                                    << "CC BY 4.0" << by << work << "Mira Holt · CC BY 4.0"
                                    << "CC BY 4.0"
                                    << "原作品页";
    // The licence has a name but no address, so it drops out of the short line as well as the
    // licence text, and only the author is left.
    QTest::newRow("licence without its address") << "Mira Holt"
                                                 << "CC BY 4.0"
                                                 << ""
                                                 << ""
                                                 << "Mira Holt"
                                                 << ""
                                                 << "";
    // With no author the short line is the licence name by itself, without a leading separator.
    QTest::newRow("licence without author") << ""
                                            << "CC0" << by << work << "CC0"
                                            << "CC0"
                                            << "原作品页";
    // With nothing to show the short line becomes "-", while the licence and source texts stay
    // empty.
    QTest::newRow("no credit") << ""
                               << ""
                               << ""
                               << ""
                               << "-"
                               << ""
                               << "";
}

void ModelCreditTest::lines()
{
    QFETCH(QString, author);
    QFETCH(QString, licenseName);
    QFETCH(QString, licenseURL);
    QFETCH(QString, sourceURL);
    QFETCH(QString, shortLine);
    QFETCH(QString, shownLicense);
    QFETCH(QString, shownSource);
    ModelCredit::Texts texts;
    texts.author = author;
    texts.licenseName = licenseName;
    texts.licenseURL = licenseURL;
    // Set for every row, so an empty expected source text shows that a missing source address is
    // what hides it.
    texts.sourceText = QStringLiteral("原作品页");
    texts.sourceURL = sourceURL;
    const ModelCredit credit(texts);
    QCOMPARE(credit.shortLine(), shortLine);
    QCOMPARE(credit.licenseName(), shownLicense);
    QCOMPARE(credit.sourceText(), shownSource);
}

// A link reaches the desktop's opener with its address; nothing that is no address does.
void ModelCreditTest::openLink()
{
    QList<QUrl> opened;
    // The opener holds a reference to the local list, so it has to be taken out again before this
    // function returns.
    setUrlOpener([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    ModelCredit::openLink(QString());
    // The bracket of the IPv6 host is never closed, so this is not a valid URL and must not reach
    // the opener, just like the empty string before it.
    ModelCredit::openLink(QStringLiteral("http://[::1"));
    ModelCredit::openLink(QStringLiteral("https://licenses.example.org/by/4.0/"));
    setUrlOpener({});
    // Comparing the whole list checks both that the good address arrived unchanged and that the
    // two calls before it added nothing.
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("https://licenses.example.org/by/4.0/"))});
}

QTEST_GUILESS_MAIN(ModelCreditTest)
#include "test_modelcredit.moc"

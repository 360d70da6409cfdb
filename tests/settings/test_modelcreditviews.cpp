#include "settingsdriver.h"

#include "core/shellpage.h"
#include "settings/sheetkind.h"

#include "support/storedsettings.h"
#include "support/urlrecorder.h"

#include "appearance/theme.h"
#include "preferences/settings.h"
#include "store/storetestsupport.h"
#include "viewtest/viewharness.h"

#include <QTest>

#include <optional>

namespace {

// The credit of a model taken from an outside source, as its profile gives it.
const QHash<QString, QString>& outsideCredit()
{
    static const QHash<QString, QString> credit{
        {QStringLiteral("modelCreditSummary"), QStringLiteral("车模素材来自第三方作品")},
        {QStringLiteral("modelCreditIntro"), QStringLiteral("App 里的 3D 车模改编自下面这件作品。")},
        {QStringLiteral("modelCreditTitle"), QStringLiteral("Sedan Study")},
        {QStringLiteral("modelCreditAuthor"), QStringLiteral("Mira Holt")},
        {QStringLiteral("modelCreditSourceText"), QStringLiteral("原作品页")},
        {QStringLiteral("modelCreditSourceURL"), QStringLiteral("https://models.example.org/works/sedan-study")},
        {QStringLiteral("modelCreditLicenseName"), QStringLiteral("CC BY 4.0")},
        {QStringLiteral("modelCreditLicenseURL"), QStringLiteral("https://licenses.example.org/by/4.0/")},
        {QStringLiteral("modelCreditChanges"), QStringLiteral("减面并重新着色。")},
    };
    return credit;
}

} // namespace

// A profile whose model comes from an outside source: the licence sheet shows its
// source and licence as links that reach the desktop's opener, and the profile page
// names the same author and licence. (The fake cloud's own profile names the generated
// stand-in; the settings and account view tests see that one.)
class ModelCreditViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void licenseLinksOpen_data();
    void licenseLinksOpen();
    void linksAreTheSuccessGreen_data();
    void linksAreTheSuccessGreen();
    void profileNamesTheSameCredit();

private:
    void openLicenseSheet();

    storetest::DemoCloud m_cloud;
    ViewHarness m_view;
    std::optional<UrlRecorder> m_links;
};

void ModelCreditViewsTest::initTestCase()
{
    QVERIFY(m_cloud.root.isValid());
    m_cloud.start(QStringLiteral("test-modelcreditviews"), outsideCredit());
    ViewHarness::prepareProcess(QStringLiteral("modelcredit"));
}

void ModelCreditViewsTest::cleanupTestCase()
{
    m_view.close();
    clearStoredSession(Keychain::Prompt::never);
    m_cloud.fixture.reset();
}

void ModelCreditViewsTest::init()
{
    storedsettings::clear();
    m_links.emplace();
    saveSession(storetest::demoSession(m_cloud.account, ControlChannel::skyvane), Keychain::Prompt::never);
}

void ModelCreditViewsTest::cleanup()
{
    m_view.close();
    m_links.reset();
}

void ModelCreditViewsTest::openLicenseSheet()
{
    m_view.open();
    settingsdriver::openFromTheGear(m_view);
    settingsdriver::clickRow(m_view, QStringLiteral("modelCacheRow"));
    settingsdriver::waitSheetStill(m_view);
    settingsdriver::tapInSheet(m_view, QStringLiteral("licenseRow"));
    QTRY_COMPARE(settingsdriver::page(m_view)->property("activeSheet").toInt(), int(SheetKind::License));
    settingsdriver::waitSheetStill(m_view);
}

void ModelCreditViewsTest::licenseLinksOpen_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("address");
    QTest::newRow("source") << "sourceLink"
                            << "原作品页"
                            << "https://models.example.org/works/sedan-study";
    QTest::newRow("licence") << "licenseLink"
                             << "CC BY 4.0"
                             << "https://licenses.example.org/by/4.0/";
}

// Each link shows its text and, tapped, hands its address to the desktop.
void ModelCreditViewsTest::licenseLinksOpen()
{
    QFETCH(QString, line);
    QFETCH(QString, text);
    QFETCH(QString, address);
    openLicenseSheet();
    QQuickItem* link = settingsdriver::inSheet(m_view, line);
    QVERIFY(link && link->isVisible());
    QQuickItem* value = ViewHarness::itemInside(link, QStringLiteral("lineValue"));
    QCOMPARE(value->property("text").toString(), text);
    if (line == u"sourceLink")
        m_view.screenshots(QStringLiteral("settings-sheet-license-outside"));
    m_view.click(value);
    QTRY_COMPARE(m_links->opened, QList<QUrl>{QUrl(address)});
}

void ModelCreditViewsTest::linksAreTheSuccessGreen_data()
{
    QTest::addColumn<BgChoice>("choice");
    QTest::addColumn<QString>("customHex");
    QTest::newRow("graphite") << BgChoice::graphite << QString();
    QTest::newRow("white") << BgChoice::white << QString();
    // Pages on which the green hardly stands out: it stays the same green there too.
    QTest::newRow("light custom") << BgChoice::custom << QStringLiteral("#8FB8DD");
    QTest::newRow("sage") << BgChoice::sage << QString();
    QTest::newRow("stone") << BgChoice::stone << QString();
    QTest::newRow("forest") << BgChoice::forest << QString();
    QTest::newRow("silver") << BgChoice::silver << QString();
    QTest::newRow("plum") << BgChoice::plum << QString();
}

// The links are drawn in the success green whatever the page colour.
void ModelCreditViewsTest::linksAreTheSuccessGreen()
{
    QFETCH(BgChoice, choice);
    QFETCH(QString, customHex);
    Settings::instance().setBgCustomHex(customHex.isEmpty() ? QStringLiteral("#8FB8DD") : customHex);
    Settings::instance().setBgChoice(choice);
    openLicenseSheet();
    const QString shade = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    m_view.saveShot(QStringLiteral("license-links-%1.png").arg(shade));
    const QImage shot = m_view.grab();
    const QColor green = Theme::success().toQColor();
    for (const QString& line : {QStringLiteral("sourceLink"), QStringLiteral("licenseLink")}) {
        QQuickItem* value = ViewHarness::itemInside(settingsdriver::inSheet(m_view, line), QStringLiteral("lineValue"));
        QVERIFY(value && value->isVisible());
        QCOMPARE(value->property("color").value<QColor>(), green);
        // The glyphs' solid pixels are that green.
        QVERIFY2(ViewHarness::anyPixelNear(shot, ViewHarness::sceneRect(value), green), qPrintable(line));
    }
}

// The profile page's line under 关于 names the author and the licence the licence sheet
// shows.
void ModelCreditViewsTest::profileNamesTheSameCredit()
{
    m_view.open();
    QQuickItem* shell = m_view.item(QStringLiteral("pageLayer"))->parentItem();
    QVERIFY(QMetaObject::invokeMethod(shell, "go", Q_ARG(int, ShellPage::Profile)));
    QTRY_COMPARE(m_view.item(QStringLiteral("pageContainer"))->property("opacity").toDouble(), 1.0);
    QCOMPARE(m_view.item(QStringLiteral("modelCreditRow"))->property("value").toString(),
             QStringLiteral("Mira Holt · CC BY 4.0"));
}

QTEST_MAIN(ModelCreditViewsTest)
#include "test_modelcreditviews.moc"

/*
 * Draws the forms of the control activity in real windows and probes the pixels, then checks the
 * spinner's clock and the floating windows that ActivityWindows opens for a host. show() builds
 * one form from its QML file, and Form::shot() saves its picture and returns it for probing.
 * Spinners take their angle from the current Clock, so tests that look at the arc install one that
 * stands still. The number of running spinners is shared by the whole process, which is why
 * cleanup() waits for it to reach 0 before the next test.
 */
#include "activity/activitylook.h"
#include "activity/activitywindows.h"
#include "activity/spinnerclock.h"
#include "activity/widgetactivityhost.h"

#include "async/clock.h"
#include "async/waitfortask.h"
#include "viewtest/framecount.h"
#include "widgetclient/widgetclienttestsupport.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QScreen>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtMath>

#include <chrono>
#include <memory>

// The QML modules are linked in statically: without these references the linker may drop the
// plugins, and the imports would fail at run time.
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_Widgets_ActivityPlugin)

using namespace std::chrono_literals;

namespace {

// Around each form in its picture.
constexpr int kMargin = 16;
// Red and green are equal here, so a greenish tint shows as a difference between the two. The
// brightest channel is 236, below the 240 that the tests ask of a white symbol.
const QColor kPaper(232, 232, 236);

// Compares each channel by itself and ignores alpha: a channel of 200 with a tolerance of 8 takes
// 192 to 208.
bool near(QRgb pixel, QColor expected, int tolerance)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance && qAbs(qGreen(pixel) - expected.green()) <= tolerance
        && qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

int brightness(QRgb pixel)
{
    // The strongest channel, not a weighted grey: a saturated colour counts as bright as a white
    // of the same peak.
    return qMax(qRed(pixel), qMax(qGreen(pixel), qBlue(pixel)));
}

// How many pixels of an area are brighter than `level`.
int brightPixels(const QImage& shot, const QRect& area, int level)
{
    // Pixels outside the shot are skipped, and an empty area gives 0. A check for 0 therefore says
    // something only where the area has pixels in the shot.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (shot.rect().contains(x, y) && brightness(shot.pixel(x, y)) > level)
                ++count;
        }
    }
    return count;
}

QString artifact(const QString& name)
{
    QDir().mkpath(QStringLiteral(TOVREN_ARTIFACT_DIR));
    return QStringLiteral(TOVREN_ARTIFACT_DIR "/%1.png").arg(name);
}

QPointF centreOf(const QQuickItem* item)
{
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
}

QRgb pixelAt(const QImage& shot, QPointF point)
{
    // Takes points for pixels, as at a device pixel ratio of 1, and rounds down: 20.7 lies in
    // pixel 20. The point has to be inside the shot.
    return shot.pixel(qFloor(point.x()), qFloor(point.y()));
}

// One form of the activity alone in a window on light paper.
struct Form {
    // Owns the item too, through the parent that show() sets; pointers to the item or its children
    // end with the window.
    std::unique_ptr<QQuickWindow> window;
    // Null when the QML could not be created, so tests check it before they probe.
    QQuickItem* item = nullptr;

    // Null when the form has no such part: ActivityMinimal, for one, has no spinner.
    QQuickItem* child(const char* name) const { return item->findChild<QQuickItem*>(QLatin1String(name)); }
    QImage shot(const QString& name) const
    {
        // A frame or two, so that images are loaded and drawn.
        QTest::qWait(50);
        const QImage image = window->grabWindow();
        image.save(artifact(name));
        return image;
    }
};

} // namespace

class WidgetActivityViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void measures();
    void formsInEachPhase_data();
    void formsInEachPhase();
    void bannerGradient();
    void noCarLine();
    void longTextsStayOnOneLine();
    void phaseChangeReplacesSpinner();
    void spinnerAngleFromClock_data();
    void spinnerAngleFromClock();
    void spinnersAgreeAndFollowTheClock();
    void spinnerRate();
    void windows();
    void windowsGoAtTheStaleDate();
    void pillExpandsOnHover();

private:
    Form show(const QString& type, const QVariantMap& properties);

    QTemporaryDir m_root;
    QQmlEngine m_engine;
};

void WidgetActivityViewsTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    widgetclienttest::useLocalSettings(m_root.path(), QStringLiteral("test-widgetactivityviews"));
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

void WidgetActivityViewsTest::cleanup()
{
    // The clock was a local of the test and is gone by now, so the pointer is dropped before the
    // wait below runs the event loop.
    Clock::setCurrent(nullptr);
    QTRY_COMPARE(SpinnerClock::runningCount(), 0);
}

Form WidgetActivityViewsTest::show(const QString& type, const QVariantMap& properties)
{
    Form form;
    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Widgets/Activity/%1.qml").arg(type)));
    // The properties are in place before the first bindings settle, so the form starts out in the
    // phase asked for and does not change into it.
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    if (!object) {
        qWarning() << component.errors();
        return form;
    }
    form.window = std::make_unique<QQuickWindow>();
    form.window->setColor(kPaper);
    form.item = qobject_cast<QQuickItem*>(object.release());
    // Two parents for two purposes: the QObject parent takes over the ownership that release()
    // gave up, the item parent puts the form in the scene. Without the second nothing would be
    // drawn.
    form.item->setParent(form.window.get());
    form.item->setParentItem(form.window->contentItem());
    form.item->setPosition(QPointF(kMargin, kMargin));
    // Rounded up, so that a fractional size is not cut: an implicit height of 52.5 gives 53 and
    // twice the margin, 85.
    form.window->resize(qCeil(form.item->implicitWidth()) + 2 * kMargin, qCeil(form.item->implicitHeight()) + 2 * kMargin);
    form.window->show();
    if (!QTest::qWaitForWindowExposed(form.window.get(), 30000))
        qWarning() << "not exposed";
    return form;
}

QVariantMap lockActivity(const QString& phase, const QString& message)
{
    return {{QStringLiteral("actionTitle"), QStringLiteral("上锁")},
            {QStringLiteral("actionIcon"), QStringLiteral("lock.fill")},
            {QStringLiteral("vehicleContext"), QStringLiteral("澄途 · 京A·12345")},
            {QStringLiteral("phase"), phase},
            {QStringLiteral("message"), message}};
}

QString messageOf(const QString& phase)
{
    // A phase that is neither of these two reads as executing.
    if (phase == QLatin1String("succeeded"))
        return QStringLiteral("已上锁");
    if (phase == QLatin1String("failed"))
        return QStringLiteral("车门未关，无法上锁");
    return QStringLiteral("执行中…");
}

// --- Measures ---

void WidgetActivityViewsTest::measures()
{
    // The expected widths fit 0.065 of the diameter with a floor of 2.2: 42 gives 2.73 and 46
    // gives 2.99, while 33.8 would give 2.197 and 17 would give 1.105, so both end at 2.2.
    QCOMPARE(ActivityLook::ringWidth(42), 2.73);
    QCOMPARE(ActivityLook::ringWidth(46), 2.99);
    QCOMPARE(ActivityLook::ringWidth(33.8), 2.2);
    QCOMPARE(ActivityLook::ringWidth(17), 2.2);
    // 0.22 of the diameter: 42 gives 9.24, 46 gives 10.12.
    QCOMPARE(ActivityLook::glowRadius(42), 9.24);
    QCOMPARE(ActivityLook::glowRadius(46), 10.12);

    // The forms draw with them: the banner at 42, the expanded island at 46.
    const Form banner = show(QStringLiteral("ActivityBanner"), lockActivity(QStringLiteral("executing"), {}));
    const Form expanded = show(QStringLiteral("ActivityExpanded"), lockActivity(QStringLiteral("executing"), {}));
    QVERIFY(banner.item && expanded.item);
    // Pointers, because a Form owns its window and cannot be copied into the list.
    for (const auto& [form, size, ring, glow] :
         {std::tuple{&banner, 42.0, 2.73, 9.24}, std::tuple{&expanded, 46.0, 2.99, 10.12}}) {
        QQuickItem* indicator = form->child("indicator");
        QVERIFY(indicator);
        QCOMPARE(indicator->width(), size);
        QCOMPARE(indicator->property("ringWidth").toDouble(), ring);
        QCOMPARE(indicator->property("glowRadius").toDouble(), glow);
        QQuickItem* spinner = indicator->findChild<QQuickItem*>(QStringLiteral("spinner"));
        QCOMPARE(spinner->property("lineWidth").toDouble(), ring);
        // Leaves a gap of 75 degrees, where the track shows.
        QCOMPARE(spinner->property("sweep").toDouble(), 285.0);
        QQuickItem* glowItem = indicator->findChild<QQuickItem*>(QStringLiteral("glow"));
        // A blur whose deviation is half the radius.
        QCOMPARE(glowItem->property("spread").toDouble(), glow / 2);
        QCOMPARE(glowItem->property("strength").toDouble(), 0.55);
    }
    // Texts are as many pixels tall as the points asked for.
    QQuickItem* title = banner.child("title");
    QCOMPARE(title->property("font").value<QFont>().pointSizeF(), ActivityLook::pointSize(15.5));
}

// --- Every form in every phase, drawn and probed ---

void WidgetActivityViewsTest::formsInEachPhase_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("phase");
    QTest::addColumn<double>("disc"); // the outcome disc's diameter
    QTest::addColumn<bool>("glow");
    QTest::addColumn<double>("ring"); // the spinner's diameter while executing; 0: none
    QTest::addColumn<double>("sweep");
    // A 0 stands for a part the form lacks: ActivityCompactLeading has neither disc nor spinner in
    // any of the phases, ActivityMinimal has a disc but no spinner.
    const struct {
        const char* type;
        double disc;
        bool glow;
        double ring;
        double sweep;
    } forms[] = {
        {"ActivityBanner", 42, true, 42, 285},
        {"ActivityExpanded", 46, true, 46, 285},
        {"ActivityCompactLeading", 0, false, 0, 0},
        {"ActivityCompactTrailing", 17, false, 17, 265},
        {"ActivityMinimal", 36, false, 0, 0},
    };
    // Five forms in three phases make 15 rows, named like "ActivityBanner failed".
    for (const auto& form : forms) {
        for (const char* phase : {"executing", "succeeded", "failed"})
            QTest::addRow("%s %s", form.type, phase)
                << QString::fromLatin1(form.type) << QString::fromLatin1(phase) << form.disc << form.glow << form.ring
                << form.sweep;
    }
}

void WidgetActivityViewsTest::formsInEachPhase()
{
    QFETCH(QString, type);
    QFETCH(QString, phase);
    QFETCH(double, disc);
    QFETCH(bool, glow);
    QFETCH(double, ring);
    QFETCH(double, sweep);
    // A clock that stands still: the spinner's angle is the same when drawn and read.
    VirtualClock clock(QDateTime::fromMSecsSinceEpoch(qint64(1200) * 1500000000 + 400, Qt::UTC));
    // The time is a whole number of 1200 ms turns and 400 ms more, a third of a turn, which puts
    // the spinner at 120 degrees.
    Clock::setCurrent(&clock);
    const Form form = show(type, lockActivity(phase, messageOf(phase)));
    QVERIFY(form.item);
    const QImage shot = form.shot(QStringLiteral("activity-%1-%2").arg(type, phase));

    auto* discItem = form.child("disc");
    auto* spinner = form.child("spinner");
    const bool executing = phase == QLatin1String("executing");
    // A form may lack the disc altogether or keep it hidden; both pass.
    if (executing || disc == 0) {
        QVERIFY(!discItem || !discItem->isVisible());
    } else {
        // The disc in its colour, the symbol in white at its centre.
        QVERIFY(discItem && discItem->isVisible());
        QCOMPARE(discItem->width(), disc);
        const QColor colour = phase == QLatin1String("succeeded") ? ActivityLook::mint() : ActivityLook::amber();
        const QPointF centre = centreOf(discItem);
        // 0.4 of the diameter from the centre is inside the disc's edge at 0.5 and clear of the
        // symbol in the middle: 16.8 of a radius of 21 for the banner.
        QVERIFY2(near(pixelAt(shot, centre + QPointF(0, disc * 0.4)), colour, 10), qPrintable(type));
        QVERIFY(near(pixelAt(shot, centre + QPointF(-disc * 0.4, 0)), colour, 10));
        // Looks for white in the middle square, half the diameter wide. One pixel is enough, since
        // the symbols differ in shape.
        QVERIFY(brightPixels(shot, QRectF(centre - QPointF(disc / 4, disc / 4), QSizeF(disc / 2, disc / 2)).toRect(), 240)
                > 0);
        // Beyond its edge: the glow tints what lies behind, or nothing does.
        const QRgb outside = pixelAt(shot, centre + QPointF(disc / 2 + 2.5, 0));
        // For the banner's disc the near point is 23.5 from the centre, within the glow, and this
        // one 32.24, past its reach.
        const QRgb further = pixelAt(shot, centre + QPointF(disc / 2 + ActivityLook::glowRadius(disc) + 2, 0));
        if (glow) {
            // Differences between channels are compared, not colours, so that the shade of the
            // ground behind cancels out: mint lifts green over red, amber lifts red over blue.
            if (phase == QLatin1String("succeeded"))
                QVERIFY2(qGreen(outside) - qRed(outside) > qGreen(further) - qRed(further) + 12, qPrintable(type));
            else
                QVERIFY2(qRed(outside) - qBlue(outside) > qRed(further) - qBlue(further) + 12, qPrintable(type));
        } else {
            // Black inside the island's ground, the paper beyond it.
            const bool onGround = disc / 2 + 2.5 < 18.5 - 1;
            // The ground reaches 18.5 from the centre. Beside the disc of 17 the probe is at 11,
            // on black; beside the disc of 36 it is at 20.5, on the paper.
            QVERIFY2(near(outside, onGround ? QColor(Qt::black) : kPaper, 8), qPrintable(type));
        }
    }
    if (executing && ring > 0) {
        QVERIFY(spinner && spinner->isVisible());
        QCOMPARE(spinner->width(), ring);
        QCOMPARE(spinner->property("sweep").toDouble(), sweep);
        QVERIFY(spinner->property("turning").toBool());
        // Around the ring: the arc is white where it runs, the track dim in its gap.
        const QPointF centre = centreOf(spinner);
        // Read from the item rather than worked out, so the probes follow the angle that was
        // drawn; the standing clock keeps the two equal.
        const double angle = spinner->property("angle").toDouble();
        const auto onRing = [&](double degrees) {
            // Degrees run clockwise from the arc's start. Taking 90 away puts 0 at the top, since
            // cosine and sine start at the right and y grows downwards.
            const double radians = qDegreesToRadians(degrees + angle - 90);
            return pixelAt(shot, centre + QPointF(qCos(radians), qSin(radians)) * ring / 2);
        };
        // The middle of the gap: 322.5 for a sweep of 285, 312.5 for 265. The middle of the arc is
        // at half the sweep.
        const double gap = (sweep + 360) / 2;
        QVERIFY2(brightness(onRing(sweep / 2)) > 200, qPrintable(type));
        QVERIFY2(brightness(onRing(gap)) < 150, qPrintable(type));
    } else {
        QVERIFY(!spinner || !spinner->isVisible());
    }
    // Nothing turns outside the running phase.
    QCOMPARE(SpinnerClock::runningCount(), executing && ring > 0 ? 1 : 0);
}

// The graphite card, darker downwards, lit at its top left.
void WidgetActivityViewsTest::bannerGradient()
{
    const Form form = show(QStringLiteral("ActivityBanner"), lockActivity(QStringLiteral("succeeded"), QStringLiteral("已上锁")));
    QVERIFY(form.item);
    const QImage shot = form.shot(QStringLiteral("activity-banner-card"));
    const double w = form.item->width();
    const double h = form.item->height();
    const auto at = [&](double x, double y) { return pixelAt(shot, QPointF(kMargin + x, kMargin + y)); };
    // 70 from the right edge is clear of the rounded corner and of the light at the top left, so
    // the probe meets the plain gradient.
    const QRgb topRight = at(w - 70, 4);
    const QRgb bottomRight = at(w - 70, h - 4);
    QVERIFY2(near(topRight, ActivityLook::graphiteTop(), 8), qPrintable(QColor(topRight).name()));
    QVERIFY2(near(bottomRight, ActivityLook::graphiteBottom(), 6), qPrintable(QColor(bottomRight).name()));
    // The light is judged against the same height further right, so that the downward gradient
    // plays no part.
    QVERIFY(qRed(at(0.16 * w, 4)) > qRed(topRight) + 20);
    // Rounded corners: the paper shows at the card's very corner.
    QVERIFY(near(at(1, 1), kPaper, 4));
    QVERIFY(near(at(w - 2, h - 2), kPaper, 4));
}

void WidgetActivityViewsTest::noCarLine()
{
    for (const QString& type : {QStringLiteral("ActivityBanner"), QStringLiteral("ActivityExpanded")}) {
        QVariantMap properties = lockActivity(QStringLiteral("executing"), QStringLiteral("执行中…"));
        const Form with = show(type, properties);
        // The same form with an empty context, as for an activity requested without a car.
        properties[QStringLiteral("vehicleContext")] = QString();
        const Form without = show(type, properties);
        QVERIFY(with.item && without.item);
        const QImage shot = without.shot(QStringLiteral("activity-%1-nocarline").arg(type));
        QVERIFY(with.child("vehicleContext")->isVisible());
        QVERIFY(!without.child("vehicleContext")->isVisible());
        // Nothing is drawn below the message, within the text column.
        const QQuickItem* message = without.child("message");
        const QRectF messageRect = message->mapRectToScene(QRectF(0, 0, message->width(), message->height()));
        // Starts a point below the message and ends 3 above the card's lower edge, so that the
        // bright paper under the card is not counted.
        const QRect below(qCeil(messageRect.left()), qCeil(messageRect.bottom()) + 1, qFloor(messageRect.width()),
                          kMargin + qFloor(without.item->height()) - qCeil(messageRect.bottom()) - 4);
        QCOMPARE(brightPixels(shot, below, 140), 0);
        // Not strictly taller: the card may keep its height when the line goes.
        QVERIFY(with.item->implicitHeight() >= without.item->implicitHeight());
    }
}

void WidgetActivityViewsTest::longTextsStayOnOneLine()
{
    const QString longTitle = QStringLiteral("主驾座椅加热开关已经打开并且正在持续加热中请注意");
    const QString longMessage = QStringLiteral("执行失败：服务器没有应答，请稍后再试一次，或者在应用里查看车辆状态");
    for (const QString& type : {QStringLiteral("ActivityBanner"), QStringLiteral("ActivityExpanded")}) {
        QVariantMap properties = lockActivity(QStringLiteral("failed"), longMessage);
        properties[QStringLiteral("actionTitle")] = longTitle;
        const Form form = show(type, properties);
        QVERIFY(form.item);
        const QImage shot = form.shot(QStringLiteral("activity-%1-longtexts").arg(type));
        for (const char* name : {"title", "message"}) {
            QQuickItem* text = form.child(name);
            // Cut with an ellipsis, on one line and within its width: a text that wrapped or ran
            // over would fail one of the three checks.
            QVERIFY2(text->property("truncated").toBool(), name);
            QCOMPARE(text->property("lineCount").toInt(), 1);
            QVERIFY(text->property("contentWidth").toDouble() <= text->width());
        }
        // Between the texts and the indicator nothing is drawn.
        const QQuickItem* title = form.child("title");
        const QQuickItem* indicator = form.child("indicator");
        const double left = title->mapToScene(QPointF(title->width(), 0)).x() + 1;
        const double right = indicator->mapToScene(QPointF(0, 0)).x() - 1;
        // Leaves out a point at either side and 8 at the top and bottom, so that neither the edges
        // of the neighbours nor those of the card are counted.
        const QRect gap(qCeil(left), kMargin + 8, qFloor(right - left), qFloor(form.item->height()) - 16);
        QCOMPARE(brightPixels(shot, gap, 140), 0);
    }

    // The expanded car line shrinks to 85 % before it is cut.
    QVariantMap properties = lockActivity(QStringLiteral("executing"), QStringLiteral("执行中…"));
    const QString nineteen = QString(19, QChar(0x8F66)); // 19 × 11.5 does not fit, 19 × 9.8 does
    properties[QStringLiteral("vehicleContext")] = nineteen;
    Form form = show(QStringLiteral("ActivityExpanded"), properties);
    form.shot(QStringLiteral("activity-ActivityExpanded-shrunkcarline"));
    QQuickItem* carLine = form.child("vehicleContext");
    // At full size the text needs 218.5, more than the line has. Uncut all the same, it must have
    // been drawn smaller: at 85 % it needs about 186.
    QVERIFY(19 * 11.5 > carLine->width());
    QVERIFY(!carLine->property("truncated").toBool());
    QVERIFY(carLine->property("contentWidth").toDouble() <= carLine->width());
    // 30 characters need about 293 even at 85 %, so here the text has to be cut.
    properties[QStringLiteral("vehicleContext")] = QString(30, QChar(0x8F66));
    // Assigning over `form` destroys the former window and its items, so carLine must not be used
    // from here on.
    form = show(QStringLiteral("ActivityExpanded"), properties);
    QVERIFY(form.child("vehicleContext")->property("truncated").toBool());
    QCOMPARE(form.child("vehicleContext")->property("lineCount").toInt(), 1);
}

void WidgetActivityViewsTest::phaseChangeReplacesSpinner()
{
    // ActivityCompactLeading is left out because it has no disc to look at.
    for (const QString& type : {QStringLiteral("ActivityBanner"), QStringLiteral("ActivityExpanded"),
                               QStringLiteral("ActivityCompactTrailing"), QStringLiteral("ActivityMinimal")}) {
        const Form form = show(type, lockActivity(QStringLiteral("executing"), QStringLiteral("执行中…")));
        QVERIFY(form.item);
        QQuickItem* spinner = form.child("spinner");
        QQuickItem* disc = form.child("disc");
        if (spinner)
            QVERIFY(spinner->isVisible());
        QVERIFY(!disc->isVisible());
        // Set on the living item, as an update during a command would do it. The checks right
        // after do not wait, so disc and spinner have to swap at once.
        form.item->setProperty("phase", QStringLiteral("succeeded"));
        form.item->setProperty("message", QStringLiteral("已上锁"));
        QVERIFY(disc->isVisible());
        if (spinner)
            QVERIFY(!spinner->isVisible());
        const QImage shot = form.shot(QStringLiteral("activity-%1-changed").arg(type));
        QVERIFY(near(pixelAt(shot, centreOf(disc) + QPointF(0, disc->width() * 0.4)), ActivityLook::mint(), 10));
        QTRY_COMPARE(SpinnerClock::runningCount(), 0);
    }
}

// --- The spinner's clock ---

void WidgetActivityViewsTest::spinnerAngleFromClock_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<double>("angle");
    // A turn takes 1200 ms, so 300 ms are a quarter of it: 300 / 1200 × 360 = 90.
    QTest::newRow("whole turn") << qint64(1200) * 1000000 << 0.0;
    QTest::newRow("quarter") << qint64(1200) * 1000000 + 300 << 90.0;
    // 1199 / 1200 × 360 = 359.7: the angle stays below 360 and starts again from 0 with the next
    // turn.
    QTest::newRow("last step") << qint64(1200) * 1000000 + 1199 << 359.7;
    // 300 ms before a whole turn is 900 ms into the one before it, hence 270. A plain remainder
    // would be negative and give -90.
    QTest::newRow("before 1970") << qint64(-300) << 270.0;
    // Seconds since 2001 or since 1970 give the same angle: 978307200 s are whole turns.
    QTest::newRow("2001") << qint64(978307200) * 1000 + 600 << 180.0;
}

void WidgetActivityViewsTest::spinnerAngleFromClock()
{
    QFETCH(qint64, ms);
    QFETCH(double, angle);
    QCOMPARE(ActivityLook::spinnerAngle(QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)), angle);
}

void WidgetActivityViewsTest::spinnersAgreeAndFollowTheClock()
{
    VirtualClock clock(QDateTime::fromMSecsSinceEpoch(qint64(1200) * 1500000000 + 300, Qt::UTC));
    Clock::setCurrent(&clock);
    const Form banner = show(QStringLiteral("ActivityBanner"), lockActivity(QStringLiteral("executing"), {}));
    const Form island = show(QStringLiteral("ActivityCompactTrailing"), lockActivity(QStringLiteral("executing"), {}));
    QQuickItem* first = banner.child("spinner");
    QQuickItem* second = island.child("spinner");
    QCOMPARE(SpinnerClock::runningCount(), 2);
    // The first reading may need a tick of the spinners' clock. The second spinner is then
    // compared without a wait, which shows that the two turn together.
    QTRY_COMPARE(first->property("angle").toDouble(), 90.0);
    QCOMPARE(second->property("angle").toDouble(), 90.0);
    const QImage at90 = banner.shot(QStringLiteral("activity-spinner-90"));
    // Half a turn: 90 + 180 = 270.
    clock.advance(600ms);
    QTRY_COMPARE(first->property("angle").toDouble(), 270.0);
    QCOMPARE(second->property("angle").toDouble(), 270.0);
    const QImage at270 = banner.shot(QStringLiteral("activity-spinner-270"));
    // The drawn ring turned: its gap moved half a turn.
    const QPointF centre = centreOf(first);
    // Unlike in formsInEachPhase(), degrees are counted from the top of the ring, not from the
    // arc's start, so the spinner's angle is added by the caller. The radius 21 is half of the
    // banner's 42.
    const auto onRing = [&](const QImage& shot, double degrees) {
        const double radians = qDegreesToRadians(degrees - 90);
        return brightness(pixelAt(shot, centre + QPointF(qCos(radians), qSin(radians)) * 21));
    };
    const double gap = (285.0 + 360.0) / 2;
    // With the spinner at 90 the gap's middle is at 322.5 + 90, which is 52.5 from the top. With
    // it at 270 the same place is 142.5 into the arc, its middle, and so is lit; the gap is now at
    // 232.5.
    QVERIFY(onRing(at90, gap + 90) < 150);
    QVERIFY(onRing(at270, gap + 90) > 200);
    QVERIFY(onRing(at270, gap + 270) < 150);
}

void WidgetActivityViewsTest::spinnerRate()
{
    // No clock is installed here: this test needs time to run by itself.
    const Form form = show(QStringLiteral("ActivityCompactTrailing"), lockActivity(QStringLiteral("executing"), {}));
    QQuickItem* spinner = form.child("spinner");
    // Counted once the window has drawn what showing it asked for.
    QTest::qWait(300);
    // By name, because angleChanged belongs to the spinner's own type and QQuickItem does not
    // declare it.
    QSignalSpy angles(spinner, SIGNAL(angleChanged()));
    FrameCount frames(form.window.get());
    // Beside it a timer 30 times a second, the yardstick of how often this machine lets a
    // timer fire just now: the spinner turns at least half as often.
    int beats = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    connect(&beat, &QTimer::timeout, this, [&beats] { ++beats; });
    // 1000 / 30 is 33 in whole numbers, so about 30 beats fall into the second on an idle machine.
    beat.start(1000 / 30);
    QTest::qWait(1000);
    beat.stop();
    QVERIFY2(angles.count() <= 30, qPrintable(QString::number(angles.count())));
    // With 30 beats the angle has to change 15 times or more. If a busy machine lets 12 through, 6
    // are enough.
    QVERIFY2(angles.count() * 2 >= beats, qPrintable(QStringLiteral("%1 of %2").arg(angles.count()).arg(beats)));
    // Each request of the shared display to draw the window again adds a frame.
    QVERIFY2(frames.count() <= 31 + frames.exposures(), qPrintable(QString::number(frames.count())));
    // Once the outcome shows and its entrance has played, nothing is drawn any more: a
    // half second without a frame comes (a loaded machine plays the entrance late), and
    // the spinner has not turned in it.
    form.item->setProperty("phase", QStringLiteral("failed"));
    QTRY_COMPARE(SpinnerClock::runningCount(), 0);
    bool still = false;
    // Tries one half second after another until a quiet one comes or 10 s have passed. Both counts
    // start afresh in each round, so the checks after the loop speak of the last one.
    for (QDeadlineTimer deadline(10000); !still && !deadline.hasExpired();) {
        angles.clear();
        frames.take();
        QTest::qWait(500);
        // Frames that the display asked for are allowed; one more than those means that something
        // in the form still draws.
        still = frames.count() <= frames.exposures();
    }
    QVERIFY2(still, qPrintable(QString::number(frames.count())));
    QCOMPARE(angles.count(), 0);
}

// --- The windows ---

void WidgetActivityViewsTest::windows()
{
    // Declared before the windows that are given its address, so that it is destroyed after them.
    WidgetActivityHost host;
    ActivityWindows windows(&host, &m_engine);
    QVERIFY(!windows.banner());
    QVERIFY(!windows.pill());

    const int id = *host.request({QStringLiteral("上锁"), QStringLiteral("lock.fill"), QStringLiteral("澄途 · 京A·12345")},
                                 {{CarControlActivityAttributes::Phase::executing, QStringLiteral("执行中…")}, {}, 0});
    // The windows come from the event loop, not within request().
    QTRY_VERIFY(windows.banner() && windows.pill());
    QQuickView* banner = windows.banner();
    QQuickView* pill = windows.pill();
    QVERIFY(QTest::qWaitForWindowExposed(banner, 30000));
    QVERIFY(QTest::qWaitForWindowExposed(pill, 30000));

    const Qt::WindowFlags floating =
        Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint | Qt::FramelessWindowHint | Qt::Tool;
    // Masked, so that other flags the platform adds do not matter. Clicks pass through the banner;
    // the pill must not let them pass, or it would not notice the pointer over it.
    QCOMPARE(banner->flags() & (floating | Qt::WindowTransparentForInput), floating | Qt::WindowTransparentForInput);
    QCOMPARE(pill->flags() & floating, floating);
    QVERIFY(!(pill->flags() & Qt::WindowTransparentForInput));
    QCOMPARE(banner->color(), QColor(Qt::transparent));

    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(banner->width(), 364);
    // right() is the last column inside the rectangle, on both sides of the comparison. On a
    // screen 1920 wide that is 1919, so the banner covers 1544 to 1907.
    QTRY_COMPARE(banner->geometry().topRight(), QPoint(available.right() - 12, available.top() + 12));
    QTRY_COMPARE(pill->geometry().top(), available.top() + 12);
    // Centres are whole pixels, so an even and an odd width may differ by one.
    QVERIFY(qAbs(pill->geometry().center().x() - available.center().x()) <= 1);
    QCOMPARE(pill->width(), 37 + 24 + 37);

    // The content follows the host.
    QCOMPARE(banner->rootObject()->property("actionTitle").toString(), QStringLiteral("上锁"));
    QTest::qWait(50);
    const QImage bannerShot = banner->grabWindow();
    bannerShot.save(artifact(QStringLiteral("activity-window-banner")));
    pill->grabWindow().save(artifact(QStringLiteral("activity-window-pill")));
    // The same place on the card as in bannerGradient(), without the margin, since this window is
    // the card alone.
    QVERIFY(near(bannerShot.pixel(bannerShot.width() - 70, bannerShot.height() - 4), ActivityLook::graphiteBottom(), 6));
    waitForTask(host.update(id, {{CarControlActivityAttributes::Phase::succeeded, QStringLiteral("已上锁")}, {}, 0}));
    // The same view still stands: an update changes its properties and opens no new window.
    QCOMPARE(banner->rootObject()->property("phase").toString(), QStringLiteral("succeeded"));
    QCOMPARE(SpinnerClock::runningCount(), 0);

    // An end followed at once by another request keeps the windows.
    waitForTask(host.end(id, {}));
    const int next = *host.request({QStringLiteral("寻车"), QStringLiteral("megaphone.fill"), {}},
                                   {{CarControlActivityAttributes::Phase::executing, QStringLiteral("执行中…")}, {}, 0});
    // Time for a close put off to the event loop to run, if the end had left one standing; the
    // banner must be the very same object afterwards.
    QTest::qWait(20);
    QCOMPARE(windows.banner(), banner);
    QCOMPARE(banner->rootObject()->property("actionTitle").toString(), QStringLiteral("寻车"));

    waitForTask(host.end(next, {}));
    QTRY_VERIFY(!windows.banner() && !windows.pill());
    QCOMPARE(SpinnerClock::runningCount(), 0);
}

// A command whose process went away leaves nothing on the screen.
void WidgetActivityViewsTest::windowsGoAtTheStaleDate()
{
    // Declared before the host and the windows, so that it outlives the wait for the stale date.
    SteppedClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC));
    Clock::setCurrent(&clock);
    WidgetActivityHost host;
    ActivityWindows windows(&host, &m_engine);
    host.request({QStringLiteral("上锁"), QStringLiteral("lock.fill"), {}},
                 {{CarControlActivityAttributes::Phase::executing, QStringLiteral("执行中…")}, clock.now().addSecs(120), 0});
    QTRY_VERIFY(windows.banner() && windows.pill());
    QVERIFY(QTest::qWaitForWindowExposed(windows.banner(), 30000));
    QTRY_VERIFY(SpinnerClock::runningCount() > 0);
    // A second short of the date; the pause lets a removal that came too early reach the windows
    // and show.
    clock.advance(119s);
    QTest::qWait(20);
    QVERIFY(windows.banner() && windows.pill());
    clock.advance(1s);
    QTRY_VERIFY(!windows.banner() && !windows.pill());
    QCOMPARE(SpinnerClock::runningCount(), 0);
}

void WidgetActivityViewsTest::pillExpandsOnHover()
{
    WidgetActivityHost host;
    ActivityWindows windows(&host, &m_engine);
    host.request({QStringLiteral("上锁"), QStringLiteral("lock.fill"), QStringLiteral("澄途 · 京A·12345")},
                 {{CarControlActivityAttributes::Phase::executing, QStringLiteral("执行中…")}, {}, 0});
    QTRY_VERIFY(windows.pill());
    QQuickView* pill = windows.pill();
    QVERIFY(QTest::qWaitForWindowExposed(pill, 30000));
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Remembered before the pointer comes, to compare with once it has left.
    const int compactWidth = pill->width();

    QTest::mouseMove(pill, QPoint(pill->width() / 2, pill->height() / 2));
    // The pill grows to the banner's width. It must be centred again while its top edge stays
    // where it was.
    QTRY_COMPARE(pill->width(), 364);
    QTRY_VERIFY(qAbs(pill->geometry().center().x() - available.center().x()) <= 1);
    QCOMPARE(pill->geometry().top(), available.top() + 12);
    QVERIFY(pill->rootObject()->findChild<QQuickItem*>(QStringLiteral("expanded"))->isVisible());
    QTest::qWait(50);
    pill->grabWindow().save(artifact(QStringLiteral("activity-window-pill-expanded")));
    // It never takes the focus.
    QVERIFY(!pill->isActive());

    // A point outside the window ends the hover, and the pill shrinks back around the same centre.
    QTest::mouseMove(pill, QPoint(-20, -20));
    QTRY_COMPARE(pill->width(), compactWidth);
    QTRY_VERIFY(qAbs(pill->geometry().center().x() - available.center().x()) <= 1);
}

// Needs a display, as the windows are really shown and grabbed.
QTEST_MAIN(WidgetActivityViewsTest)
#include "test_widgetactivityviews.moc"

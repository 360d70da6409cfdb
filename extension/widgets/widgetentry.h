#pragma once

#include "widgetdata/widgetdata.h"
#include "widgets/widgetbuttonlist.h"
#include "widgets/widgetface.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>

// One widget timeline entry as the widget's views show it, in every family: the texts,
// colours, data grids and buttons are decided here; WidgetView only lays them out.
// Presses run the buttons' commands in this process.
class WidgetEntry : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Given by the widget's program")

    // Without a snapshot every family shows the no-data view.
    Q_PROPERTY(bool hasData READ hasData NOTIFY changed)
    // The large layout's tighter look: more than eight buttons chosen.
    Q_PROPERTY(bool compact READ compact NOTIFY changed)
    Q_PROPERTY(QString displayName READ displayName NOTIFY changed)
    Q_PROPERTY(QStringList nameLines READ nameLines NOTIFY changed)
    Q_PROPERTY(QString plate READ plate NOTIFY changed)
    Q_PROPERTY(QString updatedText READ updatedText NOTIFY changed)

    Q_PROPERTY(QString doorBadgeText READ doorBadgeText NOTIFY changed)
    Q_PROPERTY(QString doorSymbol READ doorSymbol NOTIFY changed)
    Q_PROPERTY(QString doorPillText READ doorPillText NOTIFY changed)
    Q_PROPERTY(QColor doorColor READ doorColor NOTIFY changed)
    Q_PROPERTY(QString windowPillText READ windowPillText NOTIFY changed)
    Q_PROPERTY(QColor windowColor READ windowColor NOTIFY changed)
    // The door badge of the small layout: left out when "door" is among its four tiles.
    Q_PROPERTY(bool smallShowsDoorBadge READ smallShowsDoorBadge NOTIFY changed)
    // The large layout's door badge and pill, and its window pill: left out when their
    // tile is among the six shown.
    Q_PROPERTY(bool largeShowsDoor READ largeShowsDoor NOTIFY changed)
    Q_PROPERTY(bool largeShowsWindowPill READ largeShowsWindowPill NOTIFY changed)

    // The car picture's place: left out only without a picture when none is stored.
    Q_PROPERTY(bool showsPicture READ showsPicture NOTIFY changed)
    // The stored picture decodes (CarPicture draws it); else the built-in one shows.
    Q_PROPERTY(bool hasCarImage READ hasCarImage NOTIFY changed)

    Q_PROPERTY(double fuelFraction READ fuelFraction NOTIFY changed)
    Q_PROPERTY(QColor fuelColor READ fuelColor NOTIFY changed)

    // The data grids: rows of {tiles: [{id, title, value, unit, fuelBar}], fillers}.
    Q_PROPERTY(QVariantList smallGrid READ smallGrid NOTIFY changed)
    Q_PROPERTY(QVariantList mediumGrid READ mediumGrid NOTIFY changed)
    Q_PROPERTY(QVariantList largeGrid READ largeGrid NOTIFY changed)

    // The buttons: the first two, the first four, the first twelve in rows of four (a
    // row without buttons is left out).
    Q_PROPERTY(WidgetButtonList* smallButtons READ smallButtons CONSTANT)
    Q_PROPERTY(WidgetButtonList* mediumButtons READ mediumButtons CONSTANT)
    Q_PROPERTY(WidgetButtonList* largeButtonRow0 READ largeButtonRow0 CONSTANT)
    Q_PROPERTY(WidgetButtonList* largeButtonRow1 READ largeButtonRow1 CONSTANT)
    Q_PROPERTY(WidgetButtonList* largeButtonRow2 READ largeButtonRow2 CONSTANT)

public:
    explicit WidgetEntry(QObject* parent = nullptr);
    ~WidgetEntry() override;

    void setEntry(const WidgetData::Entry& entry);
    const QImage& carImage() const { return m_entry.car; }

    bool hasData() const { return m_entry.snap.has_value(); }
    bool compact() const { return WidgetFace::isCompact(m_entry.buttons); }
    QString displayName() const;
    QStringList nameLines() const;
    QString plate() const;
    QString updatedText() const;
    QString doorBadgeText() const { return m_door.badgeText; }
    QString doorSymbol() const { return m_door.symbol; }
    QString doorPillText() const { return QStringLiteral("车门 ") + m_door.stateText; }
    QColor doorColor() const { return m_door.color; }
    QString windowPillText() const;
    QColor windowColor() const;
    bool smallShowsDoorBadge() const { return !m_entry.dataIDs.mid(0, 4).contains(QStringLiteral("door")); }
    bool largeShowsDoor() const { return !m_entry.dataIDs.mid(0, 6).contains(QStringLiteral("door")); }
    bool largeShowsWindowPill() const { return !m_entry.dataIDs.mid(0, 6).contains(QStringLiteral("window")); }
    bool showsPicture() const { return !m_entry.car.isNull() || !m_entry.imageless; }
    bool hasCarImage() const { return !m_entry.car.isNull(); }
    double fuelFraction() const;
    QColor fuelColor() const;

    // The grids of the three families.
    QVariantList smallGrid() const { return grid(4, 2); }
    QVariantList mediumGrid() const { return grid(6, 2); }
    QVariantList largeGrid() const { return grid(6, 3); }

    WidgetButtonList* smallButtons() const { return m_small; }
    WidgetButtonList* mediumButtons() const { return m_medium; }
    WidgetButtonList* largeButtonRow0() const { return m_largeRows.at(0); }
    WidgetButtonList* largeButtonRow1() const { return m_largeRows.at(1); }
    WidgetButtonList* largeButtonRow2() const { return m_largeRows.at(2); }
    // The rows that hold buttons.
    QList<WidgetButtonList*> largeRowLists() const;

    // Runs the button's command in this process, unless that button's command runs here
    // already: then the press is ignored. The button shows busy from the press until the
    // command has ended (its outcome shown); a failure is shown by the command itself.
    Q_INVOKABLE void press(const QString& buttonId);
    // A tap outside the buttons: the small and large families and the no-data view open
    // "tovrencar://status"; the medium family starts the app without a link.
    Q_INVOKABLE void open(const QString& family);

    // Whether a command with that busy key runs in this process now.
    static bool isRunning(const QString& busyKey);

signals:
    void changed();

private:
    friend struct WidgetEntryRegistry;
    void refreshButtons();
    // The grid of the first `limit` data ids in `columns` columns; empty without a snapshot.
    QVariantList grid(int limit, int columns) const;

    WidgetData::Entry m_entry;
    WidgetFace::Door m_door;
    WidgetButtonList* m_small;
    WidgetButtonList* m_medium;
    QList<WidgetButtonList*> m_largeRows; // three
};

#pragma once

#include "store/appstore.h"
#include "store/storereader.h"

#include "caraction/caraction.h"
#include "vehiclestatus/vehiclestatus.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

#include <optional>

// The nine remote-control tiles of the home page's grid, in the owner's order (the
// controlTileOrder setting). Each tile shows the face of the action table's tile
// (CarActions::controlTiles) that the car's status calls for, at every change: a
// symbol, a title and a highlight; a tap requests that face's action through the
// store, except the A/C tile, which asks for the A/C card (or the A/C page when no
// card is offered). Dragging one tile onto another swaps them.
// The store is followed by a StoreReader that the model holds: a list model cannot
// also derive from it, both being QObjects.
class ControlTilesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    // Whether the A/C tile opens the A/C card (acPanelRequested) instead of the A/C
    // page (pageRequested).
    Q_PROPERTY(bool hasACPanel READ hasACPanel WRITE setHasACPanel NOTIFY hasACPanelChanged)

public:
    enum Role { TileIdRole = Qt::UserRole + 1, SymbolRole, TitleRole, HighlightedRole };

    // A tile of the action table: its id, own symbol and name, and its faces.
    using TileSpec = ControlTile;

    explicit ControlTilesModel(QObject* parent = nullptr);

    AppStore* store() const { return m_reader.store(); }
    void setStore(AppStore* store) { m_reader.setStore(store); }
    bool hasACPanel() const { return m_hasACPanel; }
    void setHasACPanel(bool value);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The nine tiles in the default order.
    static const QList<TileSpec>& defaultTiles();
    // The stored order read: each known id once in its first place, then the tiles
    // not named, in default order.
    static QStringList orderedIds(const QStringList& stored);
    // The owner's order, read from the settings.
    static QStringList storedOrder();
    // ids with a and b swapped; nothing when a equals b or either is missing.
    static std::optional<QStringList> swapped(const QStringList& ids, const QString& a, const QString& b);

    // The symbol and title of a tile, and whether it is lit, for this status.
    static QString symbol(const QString& id, const VehicleStatus& status);
    static QString title(const QString& id, const VehicleStatus& status);
    static bool isHighlighted(const QString& id, const VehicleStatus& status);

    // The tile's action, on the status at the moment of the tap.
    Q_INVOKABLE void handleTap(const QString& id);
    // Swaps the dragged tile a with b and stores all nine ids; nothing when a equals b
    // or either names no tile.
    Q_INVOKABLE void swapTiles(const QString& a, const QString& b);
    // A drop of texts onto tile id: the first text is the dragged tile. False when
    // nothing was dropped.
    Q_INVOKABLE bool dropTile(const QStringList& items, const QString& id);

signals:
    void storeChanged();
    void hasACPanelChanged();
    void acPanelRequested();
    void pageRequested(int page);

private:
    void reload();
    void statusChanged();
    const VehicleStatus& status() const;

    StoreReader m_reader;
    bool m_hasACPanel = false;
    QStringList m_ids;
};

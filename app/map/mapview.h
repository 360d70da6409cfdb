#pragma once

#include "map/mapgeometry.h"

#include <QColor>
#include <QPointF>
#include <QQuickItem>
#include <QRectF>
#include <QVariantAnimation>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class TileLoader;

// A map of XYZ raster tiles in Web-Mercator map points (a world of 2^28 points), with
// its background where tiles are missing. It knows nothing of what is drawn over it:
// markers and lines are its children, placed through toItem() and itemPath() from the
// visible map rectangle. Drag pans, the wheel zooms about the pointer, zoomBy() serves
// a pinch; region changes may be animated. Draws only when the view or a tile changes.
// Until it is given a place (a region, a rectangle, a centre, or the owner's move) it
// shows its background alone and asks for no tile; its first place comes without an
// animation.
class MapView : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

    // An address with "{z}", "{x}" and "{y}"; empty: the background alone.
    Q_PROPERTY(QString tileTemplate READ tileTemplate WRITE setTileTemplate NOTIFY tileTemplateChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)
    // The map rectangle the item shows, in map points; changes with every pan, zoom and
    // animation step.
    Q_PROPERTY(QRectF visibleMapRect READ visibleMapRect NOTIFY viewChanged)
    Q_PROPERTY(double pointsPerPixel READ pointsPerPixel NOTIFY viewChanged)
    Q_PROPERTY(bool interactive READ interactive WRITE setInteractive NOTIFY interactiveChanged)

public:
    explicit MapView(QQuickItem* parent = nullptr);
    ~MapView() override;

    QString tileTemplate() const;
    void setTileTemplate(const QString& urlTemplate);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor& color);
    QRectF visibleMapRect() const;
    double pointsPerPixel() const { return m_view.pointsPerPixel; }
    QPointF center() const { return m_view.center; }
    bool interactive() const { return m_interactive; }
    void setInteractive(bool value);
    // Whether an animated change of region is under way.
    bool isAnimating() const { return m_animation.state() == QAbstractAnimation::Running; }

    // A region: its centre and spans in degrees.
    Q_INVOKABLE void setRegion(double latitude, double longitude, double latitudeSpan, double longitudeSpan,
                               bool animated);
    // Shows rect whole with padding pixels left free on every side. Before the item
    // has a size, it is shown once the size comes.
    Q_INVOKABLE void setVisibleMapRect(const QRectF& rect, double padding, bool animated);
    // Moves the centre to a map point at the present scale.
    Q_INVOKABLE void setCenter(const QPointF& mapPoint, bool animated);
    // Zooms by factor (above 1 closer) about a point of the item.
    Q_INVOKABLE void zoomBy(double factor, const QPointF& about);
    // Moves the map with the pointer by a distance in item pixels.
    Q_INVOKABLE void panBy(const QPointF& distance);

    Q_INVOKABLE static QPointF mapPoint(double latitude, double longitude);
    // Where a map point lies in the item, for the given visible rectangle (pass
    // visibleMapRect, so that a binding follows it).
    Q_INVOKABLE QPointF toItem(const QPointF& mapPoint, const QRectF& visible) const;
    // The same for a list of map points (QPointF), as a list of item points.
    Q_INVOKABLE QVariantList itemPath(const QVariantList& mapPoints, const QRectF& visible) const;

    TileLoader& tiles() { return *m_tiles; }

signals:
    void tileTemplateChanged();
    void backgroundColorChanged();
    void viewChanged();
    void interactiveChanged();
    // The owner moved the map (drag, wheel, pinch).
    void userMoved();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void setView(MapGeometry::Viewport view);
    void animateTo(MapGeometry::Viewport view);
    MapGeometry::Viewport clamped(MapGeometry::Viewport view) const;
    void updateWanted();
    // The tiles that cover the view at the zoom its scale calls for.
    struct TileRange {
        int z = 0;
        int count = 1; // tiles a side at z
        double tileSize = 0; // map points
        QRectF visible;
        int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    };
    TileRange tileRange() const;

    TileLoader* m_tiles;
    QColor m_background{0xE4, 0xE4, 0xE2};
    MapGeometry::Viewport m_view{{MapGeometry::worldSize / 2, MapGeometry::worldSize / 2}, 1024};
    MapGeometry::Viewport m_from;
    MapGeometry::Viewport m_to;
    QVariantAnimation m_animation;
    bool m_interactive = true;
    QPointF m_lastPointer;
    QRectF m_pendingRect;
    double m_pendingPadding = 0;
    bool m_placed = false;
};

/*
 * Draws a tiled Web-Mercator map from one viewport, a centre in map points and a scale in map
 * points per pixel, and lets the pointer and wheel move it. Programmatic moves, gestures and
 * animation steps all end in setView, which clamps the view, asks the tile loader for the tiles in
 * sight and schedules a repaint. updatePaintNode then rebuilds the tile nodes from whatever images
 * the loader has by then. A rectangle set before the item has a size waits until geometryChange
 * can fit it.
 */
#include "map/mapview.h"

#include "map/tileloader.h"

#include <QMouseEvent>
#include <QQuickWindow>
#include <QSGSimpleRectNode>
#include <QSGSimpleTextureNode>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <utility>

using MapGeometry::Viewport;
using MapGeometry::worldSize;

namespace {

constexpr int animationMs = 350;
// The closest view: a map point per pixel (zoom 20 of 256-pixel tiles).
constexpr double minPointsPerPixel = 1.0;
// A missing tile is stood in for by a coarser one this many levels up.
constexpr int parentLevels = 4;

// The root of the map's scene: the background and the tiles drawn last, with the
// textures of those tiles kept for the next frame.
class MapNode : public QSGNode {
public:
    MapNode()
    {
        // The first child, so it is painted beneath the tiles; updatePaintNode relies on it when
        // it removes the nodes after it.
        background = new QSGSimpleRectNode;
        appendChildNode(background);
    }
    // The textures belong to this node, because the tile nodes only borrow them.
    ~MapNode() override { qDeleteAll(textures); }

    QSGSimpleRectNode* background;
    QHash<quint64, QSGTexture*> textures;
};

} // namespace

MapView::MapView(QQuickItem* parent) : QQuickItem(parent), m_tiles(new TileLoader(this))
{
    // Without this flag the scene graph would not call updatePaintNode.
    setFlag(ItemHasContents);
    setAcceptedMouseButtons(Qt::LeftButton);
    // Tiles at the border reach past the item's edges and would otherwise paint over its
    // neighbours.
    setClip(true);
    connect(m_tiles, &TileLoader::tileReady, this, &QQuickItem::update);
    m_animation.setDuration(animationMs);
    m_animation.setEasingCurve(QEasingCurve::InOutQuad);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // From scale 1 to 4, the halfway step is exp(ln 4 / 2) = 2, not 2.5. The centre moves
        // linearly with the same t.
        const double t = value.toDouble();
        // The scale moves evenly on a log scale, as zooming looks even.
        const double scale = std::exp(std::log(m_from.pointsPerPixel) * (1 - t) + std::log(m_to.pointsPerPixel) * t);
        setView({m_from.center + (m_to.center - m_from.center) * t, scale});
    });
}

MapView::~MapView() = default;

QString MapView::tileTemplate() const
{
    return m_tiles->urlTemplate();
}

void MapView::setTileTemplate(const QString& urlTemplate)
{
    if (urlTemplate == m_tiles->urlTemplate())
        return;
    m_tiles->setUrlTemplate(urlTemplate);
    // Whether the template is empty decides if tiles are wanted at all, so the list is worked out
    // again.
    updateWanted();
    update();
    emit tileTemplateChanged();
}

void MapView::setBackgroundColor(const QColor& color)
{
    if (color == m_background)
        return;
    m_background = color;
    update();
    emit backgroundColorChanged();
}

void MapView::setInteractive(bool value)
{
    if (value == m_interactive)
        return;
    m_interactive = value;
    // This stops new presses only. Wheel events do not depend on the accepted buttons, so
    // wheelEvent checks the flag itself.
    setAcceptedMouseButtons(value ? Qt::LeftButton : Qt::NoButton);
    emit interactiveChanged();
}

QRectF MapView::visibleMapRect() const
{
    return MapGeometry::visibleRect(m_view, size());
}

Viewport MapView::clamped(Viewport view) const
{
    // At the widest scale the world just fills the shorter side: an 800 by 400 item stops at
    // worldSize / 400 and shows the world twice across. The inner max avoids dividing by zero on
    // an item without a size, and the one in the next line keeps the lower bound of the clamp from
    // passing the upper.
    const double widest = worldSize / std::max(1.0, std::min(width(), height()));
    view.pointsPerPixel = std::clamp(view.pointsPerPixel, minPointsPerPixel, std::max(minPointsPerPixel, widest));
    view.center.setY(std::clamp(view.center.y(), 0.0, worldSize));
    // The second fmod brings negative values into range: -10 becomes worldSize - 10. The result
    // lies from 0 up to but not including worldSize.
    view.center.setX(std::fmod(std::fmod(view.center.x(), worldSize) + worldSize, worldSize));
    return view;
}

void MapView::setView(Viewport view)
{
    view = clamped(view);
    // The first view is applied even when it equals the default one, since no tiles were asked for
    // before it.
    const bool placing = !std::exchange(m_placed, true);
    if (!placing && view.center == m_view.center && view.pointsPerPixel == m_view.pointsPerPixel)
        return;
    m_view = view;
    updateWanted();
    update();
    emit viewChanged();
}

void MapView::animateTo(Viewport view)
{
    m_animation.stop();
    m_from = m_view;
    // Clamped before the way round is chosen, so both centres lie within one world width and a
    // single shift is enough. From 0.9 to 0.1 of the world the target becomes 1.1; setView wraps
    // the steps that pass the edge.
    m_to = clamped(view);
    // The shorter way round the world.
    if (m_to.center.x() - m_from.center.x() > worldSize / 2)
        m_to.center.rx() -= worldSize;
    else if (m_from.center.x() - m_to.center.x() > worldSize / 2)
        m_to.center.rx() += worldSize;
    m_animation.start();
}

void MapView::setRegion(double latitude, double longitude, double latitudeSpan, double longitudeSpan, bool animated)
{
    setVisibleMapRect(MapGeometry::regionRect(latitude, longitude, latitudeSpan, longitudeSpan), 0, animated);
}

void MapView::setVisibleMapRect(const QRectF& rect, double padding, bool animated)
{
    // A rectangle without width or height, such as a single point, is ignored and the view stays.
    if (!rect.isValid())
        return;
    // Without a size no scale can be worked out. The latest rectangle is kept, and geometryChange
    // later shows it without animation.
    if (width() <= 0 || height() <= 0) {
        m_pendingRect = rect;
        m_pendingPadding = padding;
        return;
    }
    m_pendingRect = QRectF();
    const Viewport view = MapGeometry::fit(rect, size(), QMarginsF(padding, padding, padding, padding));
    // From no place there is no way to show.
    if (animated && m_placed && window() && isVisible()) {
        animateTo(view);
    } else {
        m_animation.stop();
        setView(view);
    }
}

void MapView::setCenter(const QPointF& mapPoint, bool animated)
{
    // A rectangle still waiting for a size keeps its extent and takes the new centre, so showing
    // it later does not undo this call.
    if (m_pendingRect.isValid())
        m_pendingRect.moveCenter(mapPoint);
    const Viewport view{mapPoint, m_view.pointsPerPixel};
    if (animated && m_placed && window() && isVisible()) {
        animateTo(view);
    } else {
        m_animation.stop();
        setView(view);
    }
}

void MapView::zoomBy(double factor, const QPointF& about)
{
    // Written this way round so that NaN is refused along with zero and negative factors.
    if (!(factor > 0))
        return;
    m_animation.stop();
    // The map point under `about` stays under it.
    const QPointF offset = about - QPointF(width() / 2, height() / 2);
    const QPointF anchor = m_view.center + offset * m_view.pointsPerPixel;
    // The scale is clamped before the centre is worked out; with the unclamped scale the map would
    // slide sideways at the zoom limits. For a pointer 100 pixels right of the middle at scale 2,
    // the anchor is 200 points east; factor 2 gives scale 1 and a centre 100 points east, which
    // leaves the anchor under the pointer.
    Viewport view = clamped({m_view.center, m_view.pointsPerPixel / factor});
    view.center = anchor - offset * view.pointsPerPixel;
    setView(view);
    emit userMoved();
}

void MapView::panBy(const QPointF& distance)
{
    m_animation.stop();
    // The centre moves against the drag: 10 pixels to the right at 4 points per pixel put it 40
    // points further west.
    setView({m_view.center - distance * m_view.pointsPerPixel, m_view.pointsPerPixel});
    emit userMoved();
}

QPointF MapView::mapPoint(double latitude, double longitude)
{
    return MapGeometry::mapPoint(latitude, longitude);
}

QPointF MapView::toItem(const QPointF& mapPoint, const QRectF& visible) const
{
    // The scale comes from the rectangle passed in, not from the current view. With 800 points
    // across 400 pixels it is 2, so a point 100 east of the left edge lands at x = 50.
    const double scale = visible.width() / std::max(1.0, width());
    if (!(scale > 0))
        return {};
    return (mapPoint - visible.topLeft()) / scale;
}

QVariantList MapView::itemPath(const QVariantList& mapPoints, const QRectF& visible) const
{
    QVariantList out;
    out.reserve(mapPoints.size());
    for (const QVariant& point : mapPoints)
        out.append(toItem(point.toPointF(), visible));
    return out;
}

void MapView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        if (m_pendingRect.isValid() && width() > 0 && height() > 0) {
            // A copy: showing it clears the pending one.
            const QRectF pending = m_pendingRect;
            setVisibleMapRect(pending, m_pendingPadding, false);
            return;
        }
        // The widest scale allowed depends on the size. Within the limits centre and scale stay,
        // so a larger item shows more of the map around the same centre.
        m_view = clamped(m_view);
        updateWanted();
        emit viewChanged();
    }
}

MapView::TileRange MapView::tileRange() const
{
    TileRange range;
    range.z = MapGeometry::tileZoom(m_view.pointsPerPixel);
    range.count = 1 << range.z;
    range.tileSize = worldSize / range.count;
    range.visible = visibleMapRect();
    // Columns run on past the world's edges (they wrap); rows stop at them.
    range.x0 = int(std::floor(range.visible.left() / range.tileSize));
    range.x1 = int(std::floor(range.visible.right() / range.tileSize));
    range.y0 = std::max(0, int(std::floor(range.visible.top() / range.tileSize)));
    range.y1 = std::min(range.count - 1, int(std::floor(range.visible.bottom() / range.tileSize)));
    return range;
}

void MapView::updateWanted()
{
    if (!m_placed || width() <= 0 || height() <= 0 || tileTemplate().isEmpty()) {
        m_tiles->setWanted({});
        return;
    }
    const TileRange range = tileRange();
    const int count = range.count;
    const QRectF visible = range.visible;
    const double tileSize = range.tileSize;
    QList<TileId> wanted;
    for (int y = range.y0; y <= range.y1; ++y)
        for (int x = range.x0; x <= range.x1; ++x)
            wanted.append({range.z, ((x % count) + count) % count, y});
    // Nearest to the centre first.
    const QPointF middle = visible.center() / tileSize;
    std::stable_sort(wanted.begin(), wanted.end(), [&](const TileId& a, const TileId& b) {
        auto distance = [&](const TileId& t) {
            // The remainder measures the shorter way round the world. With 4 columns and the
            // middle at 0.2, column 3 is 3.5 - 0.2 = 3.3 away one way, but 0.7 the other.
            const double dx = std::abs(std::remainder(t.x + 0.5 - middle.x(), double(count)));
            return dx * dx + (t.y + 0.5 - middle.y()) * (t.y + 0.5 - middle.y());
        };
        return distance(a) < distance(b);
    });
    m_tiles->setWanted(wanted);
}

// Runs on the render thread while the main thread is blocked, which is why it may read the view
// and the loader's images.
QSGNode* MapView::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* root = static_cast<MapNode*>(old);
    if (!root)
        root = new MapNode;
    root->background->setRect(boundingRect());
    root->background->setColor(m_background);
    while (root->childCount() > 1) {
        QSGNode* child = root->lastChild();
        root->removeChildNode(child);
        delete child;
    }
    // Textures move from the node's kept set into this one as tiles use them, so what is left in
    // the kept set at the end was not needed in this frame.
    QHash<quint64, QSGTexture*> used;
    if (m_placed && !tileTemplate().isEmpty() && window()) {
        const TileRange range = tileRange();
        const int z = range.z;
        const int count = range.count;
        const double tileSize = range.tileSize;
        const QRectF visible = range.visible;
        const double scale = m_view.pointsPerPixel;
        for (int y = range.y0; y <= range.y1; ++y) {
            for (int x = range.x0; x <= range.x1; ++x) {
                const int wrapped = ((x % count) + count) % count;
                // Placed by the unwrapped column, so a repeated world appears beside the first;
                // only the image lookup uses the wrapped one.
                const QRectF target((x * tileSize - visible.left()) / scale, (y * tileSize - visible.top()) / scale,
                                    tileSize / scale, tileSize / scale);
                // This tile, or the part of a coarser one that covers it.
                for (int up = 0; up <= parentLevels && up <= z; ++up) {
                    const TileId id{z - up, wrapped >> up, y >> up};
                    const QImage image = m_tiles->tile(id);
                    if (image.isNull())
                        continue;
                    // Looked up first among this frame's textures, because several targets can
                    // share one coarse tile or a repeated column, then among the last frame's, and
                    // created only when both fail.
                    QSGTexture* texture = used.value(id.key());
                    if (!texture)
                        texture = root->textures.take(id.key());
                    if (!texture)
                        texture = window()->createTextureFromImage(image);
                    used.insert(id.key(), texture);
                    const int part = 1 << up;
                    // For column 5, row 6 taken from two levels up, the coarse tile is (1, 1) and
                    // part is 4. A 256-pixel image then gives a 64-pixel piece at (1 * 64, 2 *
                    // 64).
                    const QSizeF piece(double(image.width()) / part, double(image.height()) / part);
                    auto* node = new QSGSimpleTextureNode;
                    node->setTexture(texture);
                    node->setFiltering(QSGTexture::Linear);
                    node->setRect(target);
                    node->setSourceRect(
                        QRectF(QPointF((wrapped % part) * piece.width(), (y % part) * piece.height()), piece));
                    root->appendChildNode(node);
                    break;
                }
            }
        }
    }
    // Done only after the old tile nodes are gone, so no node still points to a deleted texture.
    qDeleteAll(root->textures);
    root->textures = used;
    return root;
}

void MapView::mousePressEvent(QMouseEvent* event)
{
    // Turned off by a handler that saw the same press first (the back swipe's edge):
    // the press goes on to the items under the map and the shell.
    if (!m_interactive) {
        event->ignore();
        return;
    }
    m_lastPointer = event->position();
    event->accept();
}

void MapView::mouseMoveEvent(QMouseEvent* event)
{
    panBy(event->position() - m_lastPointer);
    m_lastPointer = event->position();
    event->accept();
}

void MapView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void MapView::wheelEvent(QWheelEvent* event)
{
    if (!m_interactive) {
        event->ignore();
        return;
    }
    // A usual wheel notch is 120 units, so one notch zooms by the square root of 2 and two notches
    // by 2. Finer devices give fractions of a step.
    const double steps = event->angleDelta().y() / 120.0;
    if (steps != 0)
        zoomBy(std::pow(2.0, steps / 2), event->position());
    event->accept();
}

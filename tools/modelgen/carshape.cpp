/*
 * Computes the outer surface of a car body and turns parts of it into meshes. Smooth curves along
 * z give each cross-section its measures, and a parameter s from 0 to 6 walks that section from
 * the underside up to the centre line. A surface grid then lays lines over two parameters a and b,
 * gives every cell a part number, and pulls a part's vertices back from its shut lines. The skins,
 * edge walls and single positions of a part all come from the same vertex routine, so they meet
 * exactly. The closing helpers choose grid lines and orient sweeps.
 */
#include "modelgen/carshape.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace carshape {

// --- Curve ----------------------------------------------------------------------

Curve::Curve(std::vector<std::pair<double, double>> points)
{
    // The points may come in any order, but no two may share an x, because the secants divide by
    // the distance between neighbours.
    std::sort(points.begin(), points.end());
    for (const auto& [x, y] : points) {
        xs.push_back(x);
        ys.push_back(y);
    }
    const size_t n = xs.size();
    std::vector<double> secant(n > 1 ? n - 1 : 0);
    for (size_t k = 0; k + 1 < n; ++k)
        secant[k] = (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]);
    // A curve of one point keeps slope 0 and has no pieces; evaluating it gives that point's y
    // everywhere.
    slopes.assign(n, 0.0);
    if (n < 2)
        return;
    // Each end point touches a single piece, so it starts with that piece's slope.
    slopes[0] = secant[0];
    slopes[n - 1] = secant[n - 2];
    // Where the secants change sign or one of them is flat, the slope is zero, so a peak or dip
    // stays at its point instead of overshooting it. Elsewhere it starts as the mean of the two
    // secants.
    for (size_t k = 1; k + 1 < n; ++k)
        slopes[k] = secant[k - 1] * secant[k] <= 0 ? 0.0 : (secant[k - 1] + secant[k]) / 2;
    // Fritsch-Carlson: keep every piece monotone.
    for (size_t k = 0; k + 1 < n; ++k) {
        // A flat piece needs zero slope at both ends to stay flat, and skipping it also avoids
        // dividing by its zero secant.
        if (secant[k] == 0) {
            slopes[k] = slopes[k + 1] = 0;
            continue;
        }
        const double a = slopes[k] / secant[k], b = slopes[k + 1] / secant[k];
        const double h = a * a + b * b;
        // The pair (a, b) is pulled back onto a circle of radius 3 when it lies outside. With a =
        // 3 and b = 4, h is 25 and t is 0.6, so the slopes become 1.8 and 2.4 times the secant.
        if (h > 9) {
            const double t = 3 / std::sqrt(h);
            slopes[k] = t * a * secant[k];
            slopes[k + 1] = t * b * secant[k];
        }
    }
}

// Evaluates the curve at x, holding the first or last value beyond the ends. At least one point is
// needed, since both tests read the end stations.
double Curve::operator()(double x) const
{
    if (x <= xs.front())
        return ys.front();
    if (x >= xs.back())
        return ys.back();
    // The tests above leave x strictly between the end stations, so this finds the last station
    // not above x and k + 1 is valid too.
    const size_t k = size_t(std::upper_bound(xs.begin(), xs.end(), x) - xs.begin()) - 1;
    const double h = xs[k + 1] - xs[k];
    const double t = (x - xs[k]) / h;
    const double t2 = t * t, t3 = t2 * t;
    // Cubic Hermite form: t runs from 0 to 1 over the piece, and the slopes, which are per unit of
    // x, are multiplied by h to match it.
    return (2 * t3 - 3 * t2 + 1) * ys[k] + (t3 - 2 * t2 + t) * h * slopes[k] + (-2 * t3 + 3 * t2) * ys[k + 1]
        + (t3 - t2) * h * slopes[k + 1];
}

// --- BodyShape --------------------------------------------------------------------

namespace {

    // A quadratic Bezier curve: it starts at a, ends at c and is drawn towards b without reaching
    // it. At t = 0.5 the weights are 0.25, 0.5 and 0.25.
    QVector2D quadratic(const QVector2D& a, const QVector2D& b, const QVector2D& c, double t)
    {
        const float u = float(1 - t), v = float(t);
        return u * u * a + 2 * u * v * b + v * v * c;
    }

    // Eases from 0 to 1 with zero slope at both ends; t must already lie in that range, as nothing
    // clamps it.
    double smooth(double t)
    {
        return t * t * (3 - 2 * t);
    }

    // Height of the rounded lower edge; point() starts the lower side this far above the bottom,
    // so makeSection() must use the same value.
    constexpr double underRadius = 0.05;
    constexpr double widestAt = 0.60; // height of the widest point of the side

} // namespace

// Each table is keyed by z, from the tail at -2.2 to the nose at 2.2. The stations crowd together
// near the ends, where the shape turns quickly: the width falls from 0.725 to 0.64 over the last
// 0.015.
BodyShape::BodyShape()
    : bottom({{-2.2, 0.40},
              {-2.15, 0.335},
              {-2.05, 0.285},
              {-1.85, 0.25},
              {-1.6, 0.228},
              {-1.0, 0.207},
              {0.0, 0.2},
              {1.0, 0.207},
              {1.6, 0.228},
              {1.9, 0.255},
              {2.05, 0.285},
              {2.15, 0.315},
              {2.2, 0.37}}),
      width({{-2.2, 0.64},
             {-2.196, 0.675},
             {-2.185, 0.725},
             {-2.165, 0.775},
             {-2.13, 0.818},
             {-2.06, 0.85},
             {-1.95, 0.868},
             {-1.7, 0.875},
             {1.7, 0.875},
             {1.95, 0.868},
             {2.06, 0.85},
             {2.13, 0.818},
             {2.165, 0.775},
             {2.185, 0.725},
             {2.196, 0.675},
             {2.2, 0.64}}),
      belt({{-2.2, 1.07}, {-1.8, 1.06}, {-0.95, 1.035}, {0.0, 1.012}, {0.9, 0.998}, {2.2, 0.9}}),
      top({{-2.2, 0.89},  {-2.196, 0.90}, {-2.17, 0.975}, {-2.12, 1.07},  {-2.05, 1.17}, {-1.92, 1.33}, {-1.84, 1.40},
           {-1.78, 1.43}, {-1.6, 1.448},  {-0.6, 1.462},  {0.0, 1.455},   {0.18, 1.44},  {0.26, 1.415}, {0.35, 1.37},
           {0.6, 1.225},  {0.95, 1.02},   {1.0, 0.993},   {1.05, 0.978},  {1.2, 0.968},  {1.6, 0.945},  {2.0, 0.915},
           {2.12, 0.895}, {2.16, 0.875},  {2.185, 0.845}, {2.196, 0.815}, {2.2, 0.80}}),
      crown({{-2.2, 0.022}, {-1.8, 0.035}, {0.26, 0.035}, {0.5, 0.05}, {0.95, 0.05}, {1.05, 0.03}, {2.2, 0.02}}),
      cornerX({{-2.196, 0.56},
               {-2.15, 0.62},
               {-2.05, 0.66},
               {-1.85, 0.68},
               {-1.6, 0.69},
               {0.25, 0.70},
               {0.6, 0.76},
               {0.95, 0.80},
               {1.05, 0.815},
               {1.9, 0.81},
               {2.05, 0.78},
               {2.15, 0.70},
               {2.196, 0.60}}),
      cornerRadius({{-2.2, 0.05}, {-1.9, 0.06}, {0.3, 0.06}, {0.95, 0.08}, {2.0, 0.08}, {2.2, 0.05}}),
      ledge({{-2.2, 0.0}, {-2.05, 0.0}, {-1.9, 0.026}, {0.8, 0.026}, {0.98, 0.0}, {2.2, 0.0}}),
      m_arches({{1.453, 0.34, 0.395}, {-1.312, 0.34, 0.395}})
{
}

// Half-width of the side at height y, as two parabolas that meet at the widest height with no
// kink. Where width is 0.875, it gives 0.84 at y = 0.2 and about 0.831 at y = 1.06.
double BodyShape::lowerX(double z, double y) const
{
    const double w = width(z);
    if (y < widestAt) {
        const double d = (widestAt - y) / (widestAt - 0.2);
        return w * (1 - 0.04 * d * d);
    }
    const double d = (y - widestAt) / (1.06 - widestAt);
    return w * (1 - 0.05 * d * d);
}

Section BodyShape::section(double z) const
{
    // Keeps the latest section, since callers such as sAtHeight() ask for many points at one z.
    // This writes members from a const method, so threads must not share one shape without a lock.
    if (z != m_lastZ) {
        m_last = makeSection(z);
        m_lastZ = z;
    }
    return m_last;
}

Section BodyShape::makeSection(double z) const
{
    Section s;
    s.bottom = bottom(z);
    s.width = width(z);
    s.top = top(z);
    s.crown = crown(z);
    s.ledge = ledge(z);
    s.ledgeRise = s.ledge * 0.5;
    const double r = cornerRadius(z);
    // The belt must stay below the roof corner and the ledge, or the glass line would turn upside
    // down where the body is low. At z = 2.2 the table says 0.9, but the top is 0.80 and the
    // radius 0.05, so the belt becomes 0.745.
    s.belt = std::min(belt(z), s.top - r - s.ledgeRise - 0.005);

    const double xBottom = lowerX(z, s.bottom);
    // Three control points round the lower edge: the curve starts 0.06 inside the bottom corner
    // and ends on the side, 0.05 above it.
    s.under0 = QVector2D(float(xBottom - underRadius * 1.2), float(s.bottom));
    s.underCorner = QVector2D(float(xBottom), float(s.bottom));
    s.under1 = QVector2D(float(lowerX(z, s.bottom + underRadius)), float(s.bottom + underRadius));

    const double xBelt = lowerX(z, s.belt);
    s.glass0 = QVector2D(float(xBelt - s.ledge), float(s.belt + s.ledgeRise));
    // Keeps the roof corner at least 0.005 inside the foot of the glass, so the greenhouse always
    // leans inwards.
    const double xCorner = std::min(cornerX(z), double(s.glass0.x()) - 0.005);
    s.corner = QVector2D(float(xCorner), float(s.top));
    const QVector2D down = s.glass0 - s.corner;
    const double length = down.length();
    // The limits leave at least a fifth of the straight glass line, and keep the end of the
    // rounding short of the centre line.
    const double rr = std::min({r, 0.8 * length, 0.8 * xCorner});
    s.corner0 = s.corner + float(rr / std::max(length, 1e-9)) * down;
    const double x1 = xCorner - rr;
    // The rounding ends on the crown parabola itself, with the formula point() uses for the last
    // segment, so the two join without a step.
    s.corner1 = QVector2D(float(x1), float(s.top + s.crown * (1 - (x1 / xCorner) * (x1 / xCorner))));
    return s;
}

// The whole part of s picks the segment and the fraction the place within it, so 2.5 is halfway
// along the ledge. Values outside 0 to 6 are clamped. The points lie on the +x half, with x = 0 at
// s = 6.
QVector3D BodyShape::point(double z, double s) const
{
    const Section c = section(z);
    const double clamped = std::clamp(s, 0.0, 6.0);
    // Without this limit s = 6 would ask for a seventh segment; it becomes the end of the last
    // one, with t = 1.
    const int segment = std::min(int(clamped), 5);
    const double t = clamped - segment;
    QVector2D p;
    switch (segment) {
    case 0: // under
        p = quadratic(c.under0, c.underCorner, c.under1, t);
        break;
    case 1: { // lower side
        // Height runs evenly from the end of the lower rounding to the belt, and the width follows
        // from it, so both ends match the neighbouring segments.
        const double y = c.bottom + underRadius + t * (c.belt - c.bottom - underRadius);
        p = QVector2D(float(lowerX(z, y)), float(y));
        break;
    }
    case 2: { // ledge
        const double xBelt = lowerX(z, c.belt);
        // Where the ledge is 0, as over the hood, this whole segment shrinks to a single point.
        p = QVector2D(float(xBelt - c.ledge * smooth(t)), float(c.belt + c.ledgeRise * t));
        break;
    }
    case 3: // greenhouse
        p = c.glass0 + float(t) * (c.corner0 - c.glass0);
        break;
    case 4: // corner
        p = quadratic(c.corner0, c.corner, c.corner1, t);
        break;
    default: {
        const double x = c.corner1.x() * (1 - t);
        const double ratio = x / c.corner.x();
        p = QVector2D(float(x), float(c.top + c.crown * (1 - ratio * ratio)));
        break;
    }
    }
    return QVector3D(p.x(), p.y(), float(z));
}

// Takes the normal from small steps along z and s. A positive side looks only towards higher s and
// a negative one only towards lower s, which keeps a crease sharp; 0 looks both ways and smooths
// it.
QVector3D BodyShape::normal(double z, double s, int side) const
{
    constexpr double h = 0.002, e = 0.002;
    // At the end faces the step is cut short on one side, so no point beyond the body is sampled.
    const double z0 = std::max(z - h, -endFace), z1 = std::min(z + h, endFace);
    const QVector3D alongZ = unitVector(point(z1, s) - point(z0, s));
    const double s0 = side > 0 ? s : std::max(s - e, 0.0);
    const double s1 = side < 0 ? s : std::min(s + e, 6.0);
    const QVector3D alongS = unitVector(point(z, s1) - point(z, s0));
    // The order of the factors makes the normal point outwards: on the side, up crossed with
    // forward gives +x.
    QVector3D n = unitVector(QVector3D::crossProduct(alongS, alongZ));
    if (s >= 6.0 - 1e-9)
        n.setX(0); // the centre line: both halves meet flat
    return unitVector(n);
}

// Finds s for a height by bisection, which relies on the height never falling as s grows. Heights
// below or above the section give 0 or 6.
double BodyShape::sAtHeight(double z, double y) const
{
    double lo = 0, hi = 6;
    if (y <= point(z, lo).y())
        return lo;
    if (y >= point(z, hi).y())
        return hi;
    // Fifty halvings shrink the range of 6 to about 5e-15.
    for (int k = 0; k < 50; ++k) {
        const double mid = (lo + hi) / 2;
        (point(z, mid).y() < y ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

// The test looks along the axle, so x plays no part; a point exactly on the circle counts as
// outside.
bool BodyShape::insideArch(const QVector3D& p) const
{
    return std::any_of(m_arches.begin(), m_arches.end(),
                       [&](const WheelArch& arch) { return std::hypot(p.z() - arch.z, p.y() - arch.y) < arch.radius; });
}

// Moves a point inside a wheel arch straight out to its circle and puts it back on the side
// surface. Other points stay unchanged and give false.
bool BodyShape::snapToArch(QVector3D& p) const
{
    for (const WheelArch& arch : m_arches) {
        const double dz = p.z() - arch.z, dy = p.y() - arch.y;
        const double distance = std::hypot(dz, dy);
        if (distance >= arch.radius)
            continue;
        // With a radius of 0.395, a point 0.1 above the centre gets k = 3.95 and ends 0.395 above
        // it. The centre itself has no direction, so it goes to the top of the arch.
        const double k = distance > 1e-9 ? arch.radius / distance : 0;
        const double z = arch.z + dz * k;
        const double y = distance > 1e-9 ? arch.y + dy * k : arch.y + arch.radius;
        p = QVector3D(float(lowerX(z, y)), float(y), float(z));
        return true;
    }
    return false;
}

// --- SurfaceGrid ------------------------------------------------------------------

int SurfaceGrid::part(int i, int j) const
{
    // Cells outside the grid count as -1, so callers may ask for the neighbours of a border cell
    // without checking.
    if (i < 0 || j < 0 || i >= int(cols.size()) - 1 || j >= int(rows.size()) - 1)
        return -1;
    // Cells are stored row by row, one fewer per row than there are column lines: with 5 lines,
    // cell (2, 1) is at index 6.
    return cells[size_t(j) * (cols.size() - 1) + size_t(i)];
}

void SurfaceGrid::setPart(int i, int j, int value)
{
    // Unlike part(), this does not check its indices, and the cells must have been sized by
    // assign() first.
    cells[size_t(j) * (cols.size() - 1) + size_t(i)] = value;
}

// The part at a cell's centre decides for the whole cell, so a border between parts is exact only
// where a grid line runs along it.
void SurfaceGrid::assign(const std::function<int(double a, double b)>& partAt)
{
    cells.assign(size_t(cellCount()), -1);
    for (int j = 0; j + 1 < int(rows.size()); ++j)
        for (int i = 0; i + 1 < int(cols.size()); ++i)
            setPart(i, j,
                    partAt((cols[size_t(i)] + cols[size_t(i) + 1]) / 2, (rows[size_t(j)] + rows[size_t(j) + 1]) / 2));
}

namespace {

    // A vertex after its shift from the shut lines: a and b are the shifted parameters, not those
    // of the grid lines.
    struct GridVertex {
        QVector3D position;
        QVector3D normal;
        double a = 0, b = 0;
    };

    // Which way the vertex (i, j) of `part` moves away from a shut line along one
    // axis: +1, -1 or 0. `across(k)` gives the two cells on either side of the vertex
    // in the k-th line of cells that touch it.
    int shiftSign(const SurfaceGrid& g, int part, const std::function<std::pair<int, int>(int)>& across)
    {
        // A neighbour of -1 causes no shift, so a part reaches right up to the grid's border and
        // to cells without a part.
        bool towardsHigher = false, towardsLower = false;
        for (int k = 0; k < 2; ++k) {
            const auto [low, high] = across(k);
            if (low == part && high != part && high >= 0 && g.gapped(part, high))
                towardsLower = true;
            if (high == part && low != part && low >= 0 && g.gapped(part, low))
                towardsHigher = true;
        }
        // If the two lines of cells pull in opposite directions, as where the part's cells touch
        // diagonally, the vertex stays on the line.
        return towardsHigher == towardsLower ? 0 : towardsHigher ? 1 : -1;
    }

    // Steps `depth` against the normal. With `level` the height is dropped and the rest made unit
    // length again, so the step is horizontal but just as long. A negative depth goes outwards.
    QVector3D inwardOffset(const QVector3D& normal, double depth, bool level)
    {
        const QVector3D direction = level ? unitVector(QVector3D(normal.x(), 0, normal.z())) : normal;
        return -direction * float(depth);
    }

    // Places one vertex of a part. The four cells around it decide the shifts; the same vertex
    // seen from another part may move elsewhere, which is what opens the gap.
    GridVertex gridVertex(const SurfaceGrid& g, int part, int i, int j, int side)
    {
        double a = g.cols[size_t(i)], b = g.rows[size_t(j)];
        const int sa = shiftSign(g, part, [&](int k) {
            return std::pair{g.part(i - 1, j - 1 + k), g.part(i, j - 1 + k)};
        });
        const int sb = shiftSign(g, part, [&](int k) {
            return std::pair{g.part(i - 1 + k, j - 1), g.part(i - 1 + k, j)};
        });
        constexpr double d = 1e-3;
        if (sa != 0) {
            // The gap is a length on the surface, so it is divided by the surface length per unit
            // of a. At a rate of 2, a gap of 0.004 moves a by 0.002. The lower limit avoids
            // dividing by zero.
            const double rate = (g.point(a + d, b) - g.point(a - d, b)).length() / (2 * d);
            a += sa * g.gap / std::max(rate, 1e-6);
        }
        if (sb != 0) {
            const double rate = (g.point(a, b + d) - g.point(a, b - d)).length() / (2 * d);
            b += sb * g.gap / std::max(rate, 1e-6);
        }
        GridVertex v;
        v.a = a;
        v.b = b;
        v.position = g.point(a, b);
        v.normal = g.normal(a, b, side);
        // The adjustment moves the position alone; the normal still belongs to the surface at a
        // and b.
        if (g.adjust)
            g.adjust(v.position);
        return v;
    }

} // namespace

MeshData emitCells(const SurfaceGrid& g, int part, const EmitOptions& options)
{
    MeshData mesh;
    // Neighbouring cells share a vertex when index and side agree. On a crease row the sides
    // differ, so two vertices with their own normals are made.
    std::map<std::tuple<int, int, int>, quint32> made;
    const auto vertex = [&](int i, int j, int side) {
        const auto key = std::tuple{i, j, side};
        if (const auto found = made.find(key); found != made.end())
            return found->second;
        const GridVertex v = gridVertex(g, part, i, j, side);
        const QVector3D position = v.position + inwardOffset(v.normal, options.offset, options.level);
        const QVector2D uv = options.uv ? options.uv(v.a, v.b, position) : QVector2D(float(v.a), float(v.b));
        const quint32 index = mesh.addVertex(position, options.inward ? -v.normal : v.normal, uv);
        made.emplace(key, index);
        return index;
    };
    for (int j = 0; j + 1 < int(g.rows.size()); ++j) {
        // On a crease, the cell above takes its normal from higher b and the cell below from lower
        // b. The list is either empty or has an entry for each row line.
        const int below = g.creaseRows.empty() || !g.creaseRows[size_t(j)] ? 0 : 1;
        const int above = g.creaseRows.empty() || !g.creaseRows[size_t(j) + 1] ? 0 : -1;
        for (int i = 0; i + 1 < int(g.cols.size()); ++i) {
            // Cells left out by `include` still belong to the part, so they do not open a gap or
            // move their neighbours' vertices.
            if (g.part(i, j) != part || (options.include && !options.include(i, j)))
                continue;
            const quint32 v00 = vertex(i, j, below), v10 = vertex(i + 1, j, below);
            const quint32 v11 = vertex(i + 1, j + 1, above), v01 = vertex(i, j + 1, above);
            mesh.addTriangle(v00, v10, v11);
            mesh.addTriangle(v00, v11, v01);
        }
    }
    return mesh;
}

namespace {

    QVector3D cellCentre(const SurfaceGrid& g, int i, int j)
    {
        return g.point((g.cols[size_t(i)] + g.cols[size_t(i) + 1]) / 2,
                       (g.rows[size_t(j)] + g.rows[size_t(j) + 1]) / 2);
    }

} // namespace

// Builds the walls that give a part's skin its thickness: wherever `along` accepts the neighbour,
// a strip runs from the edge inwards by `depth`. It is also asked about -1, for cells outside the
// grid or without a part.
MeshData emitEdges(const SurfaceGrid& g, int part, double depth, const std::function<bool(int other)>& along,
                   bool level)
{
    // Each strip runs along a line of the grid; neighbouring strips along the
    // same line and facing the same way share their vertices, with the mean of
    // their faces' normals.
    using Key = std::tuple<int, int, int, int>; // vertex i, j; line along rows (1) or columns (0); facing +-1
    struct Strip {
        Key k0, k1;
    };
    std::map<Key, std::pair<QVector3D, QVector3D>> ends; // outer and inner position
    std::map<Key, QVector3D> normals;
    std::vector<Strip> strips;
    for (int j = 0; j + 1 < int(g.rows.size()); ++j) {
        for (int i = 0; i + 1 < int(g.cols.size()); ++i) {
            if (g.part(i, j) != part)
                continue;
            struct Edge {
                int ni, nj; // the neighbouring cell
                int i0, j0, i1, j1; // the edge's vertices
            };
            for (const Edge& e : {Edge{i - 1, j, i, j, i, j + 1}, Edge{i + 1, j, i + 1, j, i + 1, j + 1},
                                  Edge{i, j - 1, i, j, i + 1, j}, Edge{i, j + 1, i, j + 1, i + 1, j + 1}}) {
                const int other = g.part(e.ni, e.nj);
                if (other == part || !along(other))
                    continue;
                const GridVertex v0 = gridVertex(g, part, e.i0, e.j0, 0);
                const GridVertex v1 = gridVertex(g, part, e.i1, e.j1, 0);
                // An edge can shrink to a point, as across a ledge of no width, and would have no
                // usable face normal.
                if ((v0.position - v1.position).lengthSquared() < 1e-12f)
                    continue;
                QVector3D towards;
                // The wall must face away from the part. A neighbour outside the grid has no
                // centre to aim at, so the middle of the edge serves instead.
                if (e.ni >= 0 && e.nj >= 0 && e.ni + 1 < int(g.cols.size()) && e.nj + 1 < int(g.rows.size()))
                    towards = cellCentre(g, e.ni, e.nj) - cellCentre(g, i, j);
                else
                    towards = (v0.position + v1.position) / 2 - cellCentre(g, i, j);
                const QVector3D q0 = v0.position + inwardOffset(v0.normal, depth, level);
                const QVector3D q1 = v1.position + inwardOffset(v1.normal, depth, level);
                QVector3D face = QVector3D::crossProduct(v1.position - v0.position, q0 - v0.position);
                // If the first triangle of the strip has no area, the other one supplies the
                // normal.
                if (face.lengthSquared() < 1e-20f)
                    face = QVector3D::crossProduct(q1 - v1.position, q0 - v1.position);
                face = unitVector(QVector3D::dotProduct(face, towards) < 0 ? -face : face);
                // For cell (2, 1) and its neighbour (3, 1), the edge joins vertices (3, 1) and (3,
                // 2), runs along a column and faces +1. Walls that meet at a corner thus get
                // separate vertices and a sharp edge.
                const int alongRows = e.j0 == e.j1 ? 1 : 0;
                const int facing = (alongRows ? e.nj - j : e.ni - i) > 0 ? 1 : -1;
                const Key k0{e.i0, e.j0, alongRows, facing}, k1{e.i1, e.j1, alongRows, facing};
                // A second strip with the same key computes the same positions, so keeping the
                // first is enough; just the normals add up.
                ends.emplace(k0, std::pair{v0.position, q0});
                ends.emplace(k1, std::pair{v1.position, q1});
                normals[k0] += face;
                normals[k1] += face;
                strips.push_back({k0, k1});
            }
        }
    }
    MeshData mesh;
    std::map<Key, quint32> made;
    for (const auto& [key, at] : ends) {
        // The inner vertex must directly follow the outer one, because the triangles below reach
        // it as index + 1.
        made[key] = mesh.addVertex(at.first, normals[key], {0, 0});
        mesh.addVertex(at.second, normals[key], {0, 1});
    }
    for (const Strip& s : strips) {
        const quint32 a = made[s.k0], b = made[s.k1];
        mesh.addTriangle(a, b, b + 1);
        mesh.addTriangle(a, b + 1, a + 1);
    }
    return mesh;
}

// Gives the place of a part's vertex with the same shift and adjustment as its mesh, so other
// pieces can be fitted to it. Side 0 is used, so with an offset on a crease row it can differ from
// emitCells().
QVector3D gridPosition(const SurfaceGrid& g, int part, int i, int j, double offset, bool level)
{
    const GridVertex v = gridVertex(g, part, i, j, 0);
    return v.position + inwardOffset(v.normal, offset, level);
}

// Of two equally near lines the lower index wins. An empty list also gives 0, so the caller must
// not use the result as an index then.
int nearestIndex(const std::vector<double>& lines, double value)
{
    int best = 0;
    for (int k = 1; k < int(lines.size()); ++k) {
        if (std::abs(lines[size_t(k)] - value) < std::abs(lines[size_t(best)] - value))
            best = k;
    }
    return best;
}

// --- Helpers ------------------------------------------------------------------------

std::vector<double> mergeStations(std::vector<double> values, const std::vector<double>& fixed, double minSpacing)
{
    // All fixed stations stay, however close together, and a value is added if it keeps its
    // distance from those already kept. With fixed 0 and 1, values 0.05, 0.5 and 0.55 and spacing
    // 0.1, the result is 0, 0.5 and 1.
    std::vector<double> kept = fixed;
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    std::sort(values.begin(), values.end());
    for (double v : values) {
        // The list stays sorted because v goes in at this position, so checking the two neighbours
        // there is enough.
        const auto at = std::lower_bound(kept.begin(), kept.end(), v);
        const bool nearAbove = at != kept.end() && *at - v < minSpacing;
        const bool nearBelow = at != kept.begin() && v - *(at - 1) < minSpacing;
        if (!nearAbove && !nearBelow)
            kept.insert(at, v);
    }
    return kept;
}

// Gives each point of a path a frame for sweeping a section along it: `across` follows the normal,
// and `up` is square to it and to the path. There must be a normal for every point.
std::vector<SweepFrame> framesAlong(const std::vector<QVector3D>& points, const std::vector<QVector3D>& normals,
                                    const QVector3D& fallbackUp)
{
    std::vector<SweepFrame> frames;
    QVector3D previousUp = fallbackUp;
    for (size_t i = 0; i < points.size(); ++i) {
        // The end points have one neighbour, so their direction comes from a single step; inner
        // points use the points on both sides.
        const QVector3D& before = points[i > 0 ? i - 1 : i];
        const QVector3D& after = points[i + 1 < points.size() ? i + 1 : i];
        const QVector3D tangent = unitVector(after - before);
        const QVector3D across = unitVector(normals[i]);
        QVector3D up = unitVector(QVector3D::crossProduct(tangent, across));
        const QVector3D reference = i == 0 ? fallbackUp : previousUp;
        // The cross product can change sign from one point to the next; turning it to agree with
        // the previous frame keeps the swept section from flipping over.
        if (QVector3D::dotProduct(up, reference) < 0)
            up = -up;
        previousUp = up;
        frames.push_back({points[i], across, up});
    }
    return frames;
}

} // namespace carshape

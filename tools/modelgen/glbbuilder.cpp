/*
 * Builds triangle meshes from simple shapes and packs them with materials, PNG textures and a node
 * tree into one binary glTF file. The MeshData methods append to three parallel vertex arrays and
 * an index list, so shapes accumulate in one mesh; lathes, sweeps and parametric surfaces let
 * addTriangle settle the winding from the vertex normals, while quads and cylinders write theirs
 * directly. GlbBuilder collects JSON entries and a shared byte buffer, and its add methods return
 * the index that later calls refer to, so textures come before materials, materials before meshes,
 * meshes and parent nodes before the nodes that use them. build() then assembles the file.
 */
#include "modelgen/glbbuilder.h"

#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// glTF's numeric codes: the first three give the type of an accessor's components, the last two
// tell whether a buffer view holds vertex attributes or indices.
constexpr int componentUnsignedShort = 5123;
constexpr int componentUnsignedInt = 5125;
constexpr int componentFloat = 5126;
constexpr int targetArray = 34962;
constexpr int targetElements = 34963;

// Least significant byte first, as the GLB header and its chunk lengths need it: 0x01020304 goes
// out as 04 03 02 01.
void appendU32(QByteArray& out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// Most significant byte first, the order of PNG's lengths and checksums and of the Adler-32 sum
// that closes a zlib stream.
void appendU32BigEndian(QByteArray& out, quint32 value)
{
    for (int i = 3; i >= 0; --i)
        out.append(char((value >> (8 * i)) & 0xff));
}

// The checksum PNG puts after each chunk, worked out bit by bit without a table. The register
// starts as all ones and is inverted at the end; both are part of the definition, so a reader
// rejects the chunk without them.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (char c : bytes) {
        crc ^= quint8(c);
        // When the lowest bit is set, 0 - 1 wraps to a mask of all ones and the polynomial is
        // mixed in; otherwise the mask is zero and the step is a plain shift.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

// The checksum zlib expects over the uncompressed bytes. Both sums are reduced at every byte, so
// they stay below 65521 and fit 16 bits each. The single byte 97 gives a = 98 and b = 98, hence
// 0x00620062; empty input gives 1.
quint32 adler32(const QByteArray& bytes)
{
    quint32 a = 1, b = 0;
    for (char c : bytes) {
        a = (a + quint8(c)) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

// `type` must point to at least four characters. The length field counts the data alone, whereas
// the checksum covers type and data together, which is why the two are joined first.
void appendPngChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    appendU32BigEndian(out, quint32(data.size()));
    const QByteArray typed = QByteArray(type, 4) + data;
    out.append(typed);
    appendU32BigEndian(out, crc32(typed));
}

// Widening a float to double loses nothing, so bounds written through here equal the floats stored
// in the buffer.
QJsonArray vec3(const QVector3D& v)
{
    return {double(v.x()), double(v.y()), double(v.z())};
}

// Copies the vector's memory as it stands. The elements must therefore be tightly packed, and the
// host little-endian, because glTF buffers are.
template <typename T>
QByteArray rawBytes(const std::vector<T>& values)
{
    return QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * sizeof(T)));
}

} // namespace

// Rounds to three decimals, which keeps the node translations in the JSON short: 0.12345 becomes
// 0.123. A value such as -0.0004 rounds to negative zero, which compares equal to 0.0 and is
// replaced by it.
double millimetres(double value)
{
    const double rounded = std::round(value * 1000.0) / 1000.0;
    return rounded == 0.0 ? 0.0 : rounded; // no "-0"
}

// Works in double so that the squares of very small components don't vanish, as they could in
// float; addParametric passes in differences over tiny steps. A null vector comes back unchanged
// instead of dividing by zero.
QVector3D unitVector(const QVector3D& v)
{
    const double length = std::sqrt(double(v.x()) * v.x() + double(v.y()) * v.y() + double(v.z()) * v.z());
    return length > 0 ? QVector3D(float(v.x() / length), float(v.y() / length), float(v.z() / length)) : v;
}

// Keeps positions, normals and uvs the same length, which the index list relies on. Equal
// positions are not merged: creases and texture seams need several vertices in one place. The
// normal may have any length.
quint32 MeshData::addVertex(const QVector3D& position, const QVector3D& normal, const QVector2D& uv)
{
    positions.push_back(position);
    normals.push_back(unitVector(normal));
    uvs.push_back(uv);
    return quint32(positions.size() - 1);
}

// The order of the three corners doesn't matter to the caller: the triangle is turned so that its
// counter-clockwise side faces the way its vertex normals point. The normals must therefore be in
// place and point outwards before this is called.
void MeshData::addTriangle(quint32 a, quint32 b, quint32 c)
{
    const QVector3D face = QVector3D::crossProduct(positions[b] - positions[a], positions[c] - positions[a]);
    if (face.lengthSquared() < 1e-20f)
        return; // collapsed, e.g. where a wheel arch swallowed the cell
    // The sum serves as well as the mean, since only the sign of the dot product counts.
    const QVector3D mean = normals[a] + normals[b] + normals[c];
    if (QVector3D::dotProduct(face, mean) >= 0)
        indices.insert(indices.end(), {a, b, c});
    else
        indices.insert(indices.end(), {a, c, b});
}

void MeshData::append(const MeshData& other)
{
    // Taken before the vertices are copied: with 10 vertices already here, the other mesh's index
    // 3 becomes 13.
    const auto base = quint32(positions.size());
    positions.insert(positions.end(), other.positions.begin(), other.positions.end());
    normals.insert(normals.end(), other.normals.begin(), other.normals.end());
    uvs.insert(uvs.end(), other.uvs.begin(), other.uvs.end());
    for (quint32 index : other.indices)
        indices.push_back(base + index);
}

namespace {

// The points of a profile with their outward normals (the right-hand side of the
// direction of travel, or of a counter-clockwise loop), a point doubled where the
// profile turns by more than 50 degrees so that both sides keep their own normal.
// `along` is the distance from the first point, for texture coordinates.
struct ProfilePoint {
    QVector2D point;
    QVector2D normal;
    float along = 0;
    bool startsCrease = false; // no face between this point and the one before
};

// A quarter turn clockwise: travelling up (0, 1) gives (1, 0). In a lathe, a profile drawn upwards
// thus faces away from the axle and one drawn downwards faces it, as the barrel in rim() does.
QVector2D rightOf(const QVector2D& direction)
{
    return QVector2D(direction.y(), -direction.x()).normalized();
}

// Positive for a counter-clockwise polygon, negative for a clockwise one; the unit square drawn
// counter-clockwise gives 1. The modulo closes the loop from the last point to the first.
float signedArea(const std::vector<QVector2D>& polygon)
{
    double area = 0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const QVector2D& a = polygon[i];
        const QVector2D& b = polygon[(i + 1) % polygon.size()];
        area += double(a.x()) * b.y() - double(b.x()) * a.y();
    }
    return float(area / 2);
}

// A closed profile gets its first point again at the end, so that the texture coordinate can reach
// the full perimeter there instead of jumping back to 0. A square has a crease at each corner: 5
// visits give 10 points, and skipping the creases leaves the 4 faces between them.
std::vector<ProfilePoint> profilePoints(const std::vector<QVector2D>& profile, bool closed)
{
    const int n = int(profile.size());
    // A clockwise loop has its inside on the right, so its normals are flipped to point outwards.
    // An open profile has no inside; there the direction of travel decides.
    const float orientation = closed && signedArea(profile) < 0 ? -1.0f : 1.0f;
    // Wraps around for closed profiles, where i runs from -1 (the last point) to n + 1 (the
    // second).
    const auto point = [&](int i) { return profile[size_t((i + n) % n)]; };
    std::vector<ProfilePoint> out;
    float along = 0;
    for (int i = 0; i < (closed ? n + 1 : n); ++i) {
        const bool hasBefore = closed || i > 0;
        const bool hasAfter = closed || i + 1 < n;
        if (i > 0)
            along += (point(i) - point(i - 1)).length();
        const QVector2D before = hasBefore ? orientation * rightOf(point(i) - point(i - 1)) : QVector2D();
        const QVector2D after = hasAfter ? orientation * rightOf(point(i + 1) - point(i)) : QVector2D();
        const QVector2D p = point(i);
        // Both normals have unit length, so their dot product is the cosine of the turn, and cos
        // 50° is about 0.643. Gentler turns share one averaged normal and look round.
        if (hasBefore && hasAfter && QVector2D::dotProduct(before, after) < 0.643f) { // 50 degrees
            out.push_back({p, before, along, false});
            out.push_back({p, after, along, true});
        } else {
            out.push_back({p, (before + after).normalized(), along, false});
        }
    }
    return out;
}

} // namespace

// Ear clipping: cuts off a convex corner with no other remaining point in its triangle until three
// points are left, so a simple polygon of n corners gives n - 2 triangles. The results index the
// caller's polygon and keep its winding, although the search itself runs counter-clockwise. Fewer
// than three points give none.
std::vector<std::array<int, 3>> triangulatePolygon(const std::vector<QVector2D>& polygon)
{
    std::vector<std::array<int, 3>> triangles;
    std::vector<int> left;
    for (int i = 0; i < int(polygon.size()); ++i)
        left.push_back(i);
    const bool counterClockwise = signedArea(polygon) >= 0;
    if (!counterClockwise)
        std::reverse(left.begin(), left.end());
    // Twice the signed area of the triangle o, a, b: positive when it runs counter-clockwise,
    // which marks a convex corner in `left`.
    const auto cross = [](const QVector2D& o, const QVector2D& a, const QVector2D& b) {
        return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
    };
    int guard = 0;
    while (left.size() > 3 && guard < 10000) {
        ++guard;
        bool clipped = false;
        for (size_t k = 0; k < left.size(); ++k) {
            const int ia = left[(k + left.size() - 1) % left.size()], ib = left[k], ic = left[(k + 1) % left.size()];
            const QVector2D &a = polygon[size_t(ia)], &b = polygon[size_t(ib)], &c = polygon[size_t(ic)];
            if (cross(a, b, c) <= 1e-9f)
                continue; // reflex or flat corner
            bool inside = false;
            for (int other : left) {
                if (other == ia || other == ib || other == ic)
                    continue;
                const QVector2D& p = polygon[size_t(other)];
                // A point on the triangle's edge counts as inside too, so such an ear is passed
                // over.
                if (cross(a, b, p) >= 0 && cross(b, c, p) >= 0 && cross(c, a, p) >= 0) {
                    inside = true;
                    break;
                }
            }
            if (inside)
                continue;
            // The last two corners are swapped for a clockwise polygon, because `left` was
            // reversed for the search.
            triangles.push_back(counterClockwise ? std::array<int, 3>{ia, ib, ic} : std::array<int, 3>{ia, ic, ib});
            left.erase(left.begin() + std::ptrdiff_t(k));
            clipped = true;
            break;
        }
        if (!clipped)
            break; // not simple: leave the rest open rather than loop
    }
    if (left.size() == 3)
        triangles.push_back(counterClockwise ? std::array<int, 3>{left[0], left[1], left[2]}
                                             : std::array<int, 3>{left[0], left[2], left[1]});
    return triangles;
}

// Turns a profile of (radius, height) points about the y axis. The first ring is repeated at the
// full turn, so u can run on to `uTiles` instead of falling back to 0: with 28 segments and 9
// tiles, as in tyre(), ring 28 lies on ring 0 but has u = 9. The profile must not be empty.
void MeshData::addLathe(const std::vector<QVector2D>& profile, int segments, float uTiles)
{
    const std::vector<ProfilePoint> points = profilePoints(profile, false);
    // The lower bound avoids dividing by zero when all points of the profile coincide.
    const float total = std::max(points.back().along, 1e-6f);
    const auto base = quint32(positions.size());
    const auto count = quint32(points.size());
    for (int i = 0; i <= segments; ++i) {
        const double a = 2.0 * M_PI * i / segments;
        const float c = float(std::cos(a)), s = float(std::sin(a));
        for (const ProfilePoint& p : points)
            addVertex({p.point.x() * c, p.point.y(), p.point.x() * s},
                      {p.normal.x() * c, p.normal.y(), p.normal.x() * s},
                      {uTiles * float(i) / float(segments), p.along / total});
    }
    // Each cell joins two neighbouring rings. The pair of points at a crease shares one position,
    // so no face goes between them. The profile in rotor() has 3 points and one right angle, hence
    // 4 points per ring and 2 bands: 16 segments give 64 triangles.
    for (int i = 0; i < segments; ++i) {
        for (quint32 k = 0; k + 1 < count; ++k) {
            if (points[k + 1].startsCrease)
                continue;
            const quint32 a = base + quint32(i) * count + k, b = a + 1, c = a + count, d = c + 1;
            addTriangle(a, c, d);
            addTriangle(a, d, b);
        }
    }
}

// Places the profile at each frame, its x along `across` and its y along `up`, and joins
// neighbouring frames. The axes need not have unit length: rim() shortens `across` from 1.25 to
// 0.8, which narrows a section 0.028 wide from 0.035 to about 0.022. u is the distance travelled
// in model units, v runs from 0 to 1 around the profile. `path` and `profile` must not be empty.
void MeshData::addSweep(const std::vector<SweepFrame>& path, const std::vector<QVector2D>& profile, bool closed,
                        bool capped)
{
    const std::vector<ProfilePoint> points = profilePoints(profile, closed);
    const float total = std::max(points.back().along, 1e-6f);
    const auto base = quint32(positions.size());
    const auto count = quint32(points.size());
    float travelled = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        const SweepFrame& f = path[i];
        if (i > 0)
            travelled += (f.origin - path[i - 1].origin).length();
        for (const ProfilePoint& p : points)
            addVertex(f.origin + p.point.x() * f.across + p.point.y() * f.up,
                      p.normal.x() * f.across + p.normal.y() * f.up, {travelled, p.along / total});
    }
    for (quint32 i = 0; i + 1 < quint32(path.size()); ++i) {
        for (quint32 k = 0; k + 1 < count; ++k) {
            if (points[k + 1].startsCrease)
                continue;
            const quint32 a = base + i * count + k, b = a + 1, c = a + count, d = c + 1;
            addTriangle(a, c, d);
            addTriangle(a, d, b);
        }
    }
    // An open profile encloses nothing to cap, and with a single frame there is no neighbour to
    // tell which way is out.
    if (!closed || !capped || path.size() < 2)
        return;
    const auto triangles = triangulatePolygon(profile);
    // Each cap gets vertices of its own, since its normal differs from the side's. It faces away
    // from the neighbouring frame, and addTriangle winds it to match. Its uvs are the raw profile
    // coordinates, not scaled to 0 to 1.
    for (const bool last : {false, true}) {
        const SweepFrame& f = last ? path.back() : path.front();
        const SweepFrame& g = last ? path[path.size() - 2] : path[1];
        const QVector3D outward = unitVector(f.origin - g.origin);
        const auto capBase = quint32(positions.size());
        for (const QVector2D& p : profile)
            addVertex(f.origin + p.x() * f.across + p.y() * f.up, outward, {p.x(), p.y()});
        for (const auto& t : triangles)
            addTriangle(capBase + quint32(t[0]), capBase + quint32(t[1]), capBase + quint32(t[2]));
    }
}

// The end caps face away from each other along x, whichever of x0 and x1 is the larger.
void MeshData::addPrism(const std::vector<QVector2D>& polygon, float x0, float x1)
{
    // The polygon lies in (z, y); swept along x, whose frame maps a to z and b to y.
    const std::vector<SweepFrame> path = {{{x0, 0, 0}, {0, 0, 1}, {0, 1, 0}}, {{x1, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
    addSweep(path, polygon, true, true);
}

// The corners must run counter-clockwise as seen from the front: normal and winding both follow
// from their order, without the correction addTriangle makes. v points down, so the bottom corners
// have v = 1.
void MeshData::addQuad(const QVector3D& bl, const QVector3D& br, const QVector3D& tr, const QVector3D& tl)
{
    const auto base = quint32(positions.size());
    // The cross product of the diagonals gives one normal for the whole quad, even if its corners
    // don't lie quite in a plane.
    const QVector3D normal = unitVector(QVector3D::crossProduct(tr - bl, tl - br));
    positions.insert(positions.end(), {bl, br, tr, tl});
    normals.insert(normals.end(), 4, normal);
    uvs.insert(uvs.end(), {{0, 1}, {1, 1}, {1, 0}, {0, 0}});
    indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

// The bits of a corner's number say where it lies: 1 for +x, 2 for +y, 4 for +z, so corner 5 is at
// +x, -y, +z. The faces point outwards only while the three directions form a right-handed set; a
// mirrored order would turn them all inwards.
void MeshData::addBlock(const QVector3D (&c)[8])
{
    addQuad(c[4], c[5], c[7], c[6]); // +z
    addQuad(c[1], c[0], c[2], c[3]); // -z
    addQuad(c[5], c[1], c[3], c[7]); // +x
    addQuad(c[0], c[4], c[6], c[2]); // -x
    addQuad(c[6], c[7], c[3], c[2]); // +y
    addQuad(c[0], c[1], c[5], c[4]); // -y
}

void MeshData::addBox(const QVector3D& min, const QVector3D& max)
{
    QVector3D corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = QVector3D(i & 1 ? max.x() : min.x(), i & 2 ? max.y() : min.y(), i & 4 ? max.z() : min.z());
    addBlock(corners);
}

// The given quad becomes the front face, the "+z" side of the block, and the back lies `thickness`
// behind it. `thickness` must point to the side the quad faces, or the block is turned inside out.
void MeshData::addSlab(const QVector3D& bl, const QVector3D& br, const QVector3D& tr, const QVector3D& tl,
                       const QVector3D& thickness)
{
    const QVector3D corners[8] = {bl - thickness, br - thickness, tl - thickness, tr - thickness, bl, br, tl, tr};
    addBlock(corners);
}

// Stands upright around the y axis, centred on the origin. `halfHeight` must be positive, as its
// sign tells the top cap from the bottom one. With 8 segments the side takes 18 vertices and each
// cap 9, together 36 vertices and 32 triangles.
void MeshData::addCylinder(float radius, float halfHeight, int segments)
{
    // The modulo makes the closing point identical to the first, bit for bit, so no gap can open
    // at the seam.
    const auto ring = [&](int i) {
        const double a = 2.0 * M_PI * (i % segments) / segments;
        return QVector2D(float(std::cos(a)), float(std::sin(a)));
    };
    // Side: a strip with its own seam vertices so that u runs from 0 to 1.
    const auto side = quint32(positions.size());
    for (int i = 0; i <= segments; ++i) {
        const QVector2D d = ring(i);
        const float u = float(i) / float(segments);
        positions.push_back({radius * d.x(), -halfHeight, radius * d.y()});
        positions.push_back({radius * d.x(), halfHeight, radius * d.y()});
        normals.insert(normals.end(), 2, QVector3D(d.x(), 0, d.y()));
        uvs.push_back({u, 1});
        uvs.push_back({u, 0});
    }
    for (int i = 0; i < segments; ++i) {
        const quint32 b0 = side + 2 * quint32(i), t0 = b0 + 1, b1 = b0 + 2, t1 = b0 + 3;
        // These go in without addTriangle, so the order matters: up first, then on around the
        // axis, faces outwards.
        indices.insert(indices.end(), {b0, t0, b1, b1, t0, t1});
    }
    // Caps.
    for (const float y : {halfHeight, -halfHeight}) {
        const auto centre = quint32(positions.size());
        const QVector3D normal(0, y > 0 ? 1.0f : -1.0f, 0);
        positions.push_back({0, y, 0});
        normals.push_back(normal);
        uvs.push_back({0.5f, 0.5f});
        for (int i = 0; i < segments; ++i) {
            const QVector2D d = ring(i);
            positions.push_back({radius * d.x(), y, radius * d.y()});
            normals.push_back(normal);
            uvs.push_back({0.5f + 0.5f * d.x(), 0.5f + 0.5f * d.y()});
        }
        for (int i = 0; i < segments; ++i) {
            // The caps need no second seam vertex, since their uvs come from the position; the
            // last triangle returns to the first point of the ring.
            const quint32 a = centre + 1 + quint32(i), b = centre + 1 + quint32((i + 1) % segments);
            if (y > 0)
                indices.insert(indices.end(), {centre, b, a});
            else
                indices.insert(indices.end(), {centre, a, b});
        }
    }
}

// Samples f on a grid of (nu + 1) x (nv + 1) points, with u and v from 0 to 1. `outward` need only
// give a rough direction: it picks the side the normal points to, and stands in for the normal
// where none can be found. Opposite edges that meet, as at the seam of blob(), keep separate
// vertices so that the texture coordinates don't jump.
void MeshData::addParametric(const std::function<QVector3D(double u, double v)>& f, int nu, int nv,
                             const std::function<QVector3D(const QVector3D& p)>& outward, const QVector2D& uvScale)
{
    constexpr double d = 1e-4;
    const auto base = quint32(positions.size());
    for (int j = 0; j <= nv; ++j) {
        for (int i = 0; i <= nu; ++i) {
            const double u = double(i) / nu, v = double(j) / nv;
            const QVector3D p = f(u, v);
            // Central differences, which become one-sided at the borders, so f is not called
            // outside 0 to 1.
            const QVector3D du = f(std::min(u + d, 1.0), v) - f(std::max(u - d, 0.0), v);
            const QVector3D dv = f(u, std::min(v + d, 1.0)) - f(u, std::max(v - d, 0.0));
            // The differences are brought to unit length first; otherwise the test below would
            // take a merely short step for a missing direction.
            QVector3D n = QVector3D::crossProduct(unitVector(du), unitVector(dv));
            const QVector3D hint = outward(p);
            // One tangent vanishes where a whole edge shrinks to a point, such as the middle of
            // the cap in rimCap(), where the radius is 0 for every u.
            if (n.lengthSquared() < 1e-12f)
                n = hint;
            if (QVector3D::dotProduct(n, hint) < 0)
                n = -n;
            addVertex(p, n, {float(u) * uvScale.x(), float(v) * uvScale.y()});
        }
    }
    const auto row = quint32(nu + 1);
    // Where an edge has shrunk to a point, addTriangle drops one triangle of each cell. The cap in
    // rimCap(), 16 x 2 cells, so keeps 48 of its 64 triangles.
    for (int j = 0; j < nv; ++j) {
        for (int i = 0; i < nu; ++i) {
            const quint32 a = base + quint32(j) * row + quint32(i), b = a + 1, c = a + row, e = c + 1;
            addTriangle(a, b, e);
            addTriangle(a, e, c);
        }
    }
}

// Applies to every uv collected so far, so a part has to be scaled before it is appended to
// others. A negative factor flips: blob() passes -h with offset y + h, which takes v = 0 to y + h
// and v = 1 to y.
void MeshData::scaleUvs(const QVector2D& factor, const QVector2D& offset)
{
    for (auto& uv : uvs)
        uv = uv * factor + offset;
}

void MeshData::transform(const QMatrix4x4& matrix)
{
    // Normals need the inverse transpose rather than the matrix itself; under uneven scaling they
    // would otherwise no longer stand at right angles to the surface.
    const QMatrix3x3 normalMatrix = matrix.normalMatrix();
    for (auto& p : positions)
        p = matrix.map(p);
    for (auto& n : normals) {
        const float* m = normalMatrix.constData(); // column-major
        n = QVector3D(m[0] * n.x() + m[3] * n.y() + m[6] * n.z(), m[1] * n.x() + m[4] * n.y() + m[7] * n.z(),
                      m[2] * n.x() + m[5] * n.y() + m[8] * n.z())
                .normalized();
    }
    // A negative determinant means a reflection, which reverses the winding of every triangle;
    // swapping two corners restores it, so the faces still look outwards.
    if (matrix.determinant() < 0) {
        for (size_t t = 0; t + 2 < indices.size(); t += 3)
            std::swap(indices[t + 1], indices[t + 2]);
    }
}

void MeshData::translate(const QVector3D& offset)
{
    for (auto& p : positions)
        p += offset;
}

// Returns a copy and leaves this mesh as it is. The reflection reverses the winding, hence the
// swapped corners. The uvs stay with their vertices, so a texture appears mirrored too.
MeshData MeshData::mirroredX() const
{
    MeshData out = *this;
    for (auto& p : out.positions)
        p.setX(-p.x());
    for (auto& n : out.normals)
        n.setX(-n.x());
    for (size_t t = 0; t + 2 < out.indices.size(); t += 3)
        std::swap(out.indices[t + 1], out.indices[t + 2]);
    return out;
}

// The mesh must have at least one vertex, which also holds for maximum() and centre().
QVector3D MeshData::minimum() const
{
    QVector3D min = positions.front();
    for (const auto& p : positions)
        min = QVector3D(std::min(min.x(), p.x()), std::min(min.y(), p.y()), std::min(min.z(), p.z()));
    return min;
}

QVector3D MeshData::maximum() const
{
    QVector3D max = positions.front();
    for (const auto& p : positions)
        max = QVector3D(std::max(max.x(), p.x()), std::max(max.y(), p.y()), std::max(max.z(), p.z()));
    return max;
}

// The middle of the bounding box, not the average of the vertices, so an uneven spread of vertices
// doesn't shift it.
QVector3D MeshData::centre() const
{
    return (minimum() + maximum()) / 2;
}

namespace {

// Writes bits least significant first, as deflate packs them.
class BitWriter {
public:
    // Fewer than 8 bits are pending between calls, so up to 24 more fit into the 32-bit buffer.
    // Bits above `count` must be zero: they are not masked off and would spill into what follows.
    void put(quint32 bits, int count)
    {
        buffer |= bits << filled;
        filled += count;
        while (filled >= 8) {
            out.append(char(buffer & 0xff));
            buffer >>= 8;
            filled -= 8;
        }
    }
    // A Huffman code goes out most significant bit first.
    void putCode(quint32 code, int length)
    {
        // put() starts with the lowest bit, so the code is reversed beforehand: 00110000 is handed
        // on as 00001100.
        quint32 reversed = 0;
        for (int i = 0; i < length; ++i)
            reversed |= ((code >> i) & 1u) << (length - 1 - i);
        put(reversed, length);
    }
    // Fills the last byte up with zero bits. Call it once, after everything has been put.
    QByteArray finish()
    {
        if (filled > 0)
            out.append(char(buffer & 0xff));
        buffer = 0;
        filled = 0;
        return out;
    }

private:
    QByteArray out;
    quint32 buffer = 0;
    int filled = 0;
};

// A literal or length symbol in deflate's fixed Huffman code.
void putLiteral(BitWriter& bits, int symbol)
{
    // The code lengths are 8, 9, 7 and 8 bits for the four ranges. The end-of-block symbol, 256,
    // comes out as seven zero bits.
    if (symbol < 144)
        bits.putCode(quint32(0x30 + symbol), 8);
    else if (symbol < 256)
        bits.putCode(quint32(0x190 + symbol - 144), 9);
    else if (symbol < 280)
        bits.putCode(quint32(symbol - 256), 7);
    else
        bits.putCode(quint32(0xc0 + symbol - 280), 8);
}

// Writes a copy of `length` bytes (3 to 258) from `distance` bytes back (1 to 32768). Each is sent
// as the largest base not above it, plus the remainder in extra bits. Length 20 has base 19 at
// index 12: symbol 269, then 1 in two bits. Distance 100 has base 97 at index 13: code 13, then 3
// in five bits.
void putMatch(BitWriter& bits, int length, int distance)
{
    static constexpr int lengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr int lengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                          2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr int distanceBase[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                           33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr int distanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                            6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    // Searching from the top gives length 258 its own code without extra bits, instead of base 227
    // plus 31.
    int code = 28;
    while (lengthBase[code] > length)
        --code;
    putLiteral(bits, 257 + code);
    // Extra bits are plain numbers and go through put(), lowest bit first, unlike the Huffman
    // codes around them.
    bits.put(quint32(length - lengthBase[code]), lengthExtra[code]);
    int d = 29;
    while (distanceBase[d] > distance)
        --d;
    bits.putCode(quint32(d), 5);
    bits.put(quint32(distance - distanceBase[d]), distanceExtra[d]);
}

// One deflate block with the fixed Huffman code and greedy LZ77 matching: no
// library involved, so the same input always gives the same bytes.
QByteArray deflate(const QByteArray& data)
{
    constexpr int window = 32768;
    constexpr int hashBits = 15;
    constexpr int maxChain = 24;
    const auto* bytes = reinterpret_cast<const quint8*>(data.constData());
    const int n = int(data.size());
    // Chains of earlier positions with the same hash: `head` holds the latest position for a hash,
    // `previous` the one before each position, and -1 ends the chain. Different bytes may share a
    // hash, which does no harm as the search compares the bytes themselves.
    std::vector<int> head(size_t(1) << hashBits, -1);
    std::vector<int> previous(size_t(n), -1);
    const auto hashAt = [&](int i) {
        return int(((quint32(bytes[i]) << 10) ^ (quint32(bytes[i + 1]) << 5) ^ bytes[i + 2]) & ((1u << hashBits) - 1));
    };
    const auto insert = [&](int i) {
        // The hash takes three bytes, so the last two positions of the data are never entered.
        if (i + 2 < n) {
            const int h = hashAt(i);
            previous[size_t(i)] = head[size_t(h)];
            head[size_t(h)] = i;
        }
    };

    BitWriter bits;
    bits.put(1, 1); // last block
    bits.put(1, 2); // fixed Huffman code
    int i = 0;
    while (i < n) {
        int bestLength = 0, bestDistance = 0;
        if (i + 2 < n) {
            int candidate = head[size_t(hashAt(i))];
            // The chain leads from near to far, so the first candidate beyond the window ends the
            // search. The limit on its length bounds the time spent on repetitive data, at the
            // price of missing some longer matches.
            for (int chain = 0; candidate >= 0 && i - candidate <= window && chain < maxChain; ++chain) {
                int length = 0;
                // The source may run into the bytes being matched. In "aaaa" the first a goes out
                // as a literal and the rest as a match of length 3 at distance 1.
                while (length < 258 && i + length < n && bytes[candidate + length] == bytes[i + length])
                    ++length;
                // Only a longer match replaces the best one, so among equals the nearest stays,
                // and a shorter distance never needs more extra bits.
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = i - candidate;
                    if (length == 258)
                        break;
                }
                candidate = previous[size_t(candidate)];
            }
        }
        // Deflate has no code for a match shorter than 3 bytes.
        if (bestLength >= 3) {
            putMatch(bits, bestLength, bestDistance);
            // Positions inside the match are entered as well, so that later matches can start
            // there.
            for (int k = 0; k < bestLength; ++k)
                insert(i + k);
            i += bestLength;
        } else {
            putLiteral(bits, bytes[i]);
            insert(i);
            ++i;
        }
    }
    // The end-of-block symbol; with empty input it is all that follows the block's header.
    putLiteral(bits, 256);
    return bits.finish();
}

} // namespace

// `pixels.rgba` must hold width x height x 4 bytes, row by row from the top. The result depends on
// nothing but the pixels.
QByteArray encodePng(const Pixels& pixels)
{
    // Each row takes whichever of the filters None, Sub and Up leaves the
    // smallest sum of magnitudes (the usual choice, narrowed to the filters that
    // suit flat, patterned images); then our own deflate.
    const int rowBytes = pixels.width * 4;
    const auto* rgba = reinterpret_cast<const quint8*>(pixels.rgba.constData());
    // One byte more per row, for the number of the filter that the row uses.
    QByteArray raw(qsizetype(rowBytes + 1) * pixels.height, Qt::Uninitialized);
    auto* out = reinterpret_cast<quint8*>(raw.data());
    for (int row = 0; row < pixels.height; ++row) {
        const quint8* line = rgba + size_t(row) * size_t(rowBytes);
        const quint8* above = row > 0 ? line - rowBytes : nullptr;
        // Reads the original pixels, not filtered ones, since a decoder has already restored them
        // when it undoes the filter. Four bytes back is the same channel of the pixel to the left;
        // beyond the left or top edge the prediction is 0.
        const auto predicted = [&](int type, int x) -> int {
            if (type == 1)
                return x >= 4 ? line[x - 4] : 0;
            if (type == 2)
                return above ? above[x] : 0;
            return 0;
        };
        long bestCost = -1;
        int bestType = 0;
        for (int type = 0; type < 3; ++type) {
            // The difference wraps at 256 and is judged as a signed byte, so 255 counts as -1 and
            // costs 1. On a tie the lower filter number stays.
            long cost = 0;
            for (int x = 0; x < rowBytes; ++x)
                cost += std::abs(int(qint8(quint8(line[x] - predicted(type, x)))));
            if (bestCost < 0 || cost < bestCost) {
                bestCost = cost;
                bestType = type;
            }
        }
        *out++ = quint8(bestType);
        for (int x = 0; x < rowBytes; ++x)
            *out++ = quint8(line[x] - predicted(bestType, x));
    }
    // The two-byte zlib header: deflate with a 32 KB window, and a second byte that makes the
    // pair, 0x7801 = 30721, a multiple of 31 as zlib demands. The checksum at the end is taken
    // over the filtered rows before compression.
    QByteArray zlib("\x78\x01", 2);
    zlib.append(deflate(raw));
    appendU32BigEndian(zlib, adler32(raw));

    QByteArray header;
    appendU32BigEndian(header, quint32(pixels.width));
    appendU32BigEndian(header, quint32(pixels.height));
    header.append("\x08\x06\x00\x00\x00", 5); // 8 bits, RGBA, deflate, adaptive filters, no interlace

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendPngChunk(png, "IHDR", header);
    appendPngChunk(png, "IDAT", zlib);
    appendPngChunk(png, "IEND", {});
    return png;
}

// Each view starts at a multiple of 4, as its floats and 32-bit indices require: after 6 bytes,
// two zeros are added and the view starts at 8. The offset has to be read after this padding and
// before the bytes go in. A `target` of 0 leaves the key out, as for images.
int GlbBuilder::addView(const QByteArray& bytes, int target)
{
    while (bin.size() % 4 != 0)
        bin.append('\0');
    QJsonObject view{{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
    if (target != 0)
        view.insert("target", target);
    bin.append(bytes);
    views.append(view);
    return int(views.size() - 1);
}

int GlbBuilder::addAccessor(int view, int componentType, int count, const char* type, const QJsonArray& min,
                            const QJsonArray& max)
{
    QJsonObject accessor{
        {"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", QString::fromLatin1(type)}};
    // Bounds are optional here, but glTF requires them for positions, so addMesh passes them for
    // those.
    if (!min.isEmpty()) {
        accessor.insert("min", min);
        accessor.insert("max", max);
    }
    accessors.append(accessor);
    return int(accessors.size() - 1);
}

int GlbBuilder::addImage(const QString& name, const Pixels& pixels)
{
    return addPngImage(name, encodePng(pixels));
}

// Returns the index of the texture, which is what addMaterial takes, not that of the image. The
// same picture added twice is stored twice.
int GlbBuilder::addPngImage(const QString& name, const QByteArray& png)
{
    const int view = addView(png, 0);
    images.append(QJsonObject{{"name", name}, {"bufferView", view}, {"mimeType", "image/png"}});
    textures.append(QJsonObject{{"source", int(images.size() - 1)}});
    return int(textures.size() - 1);
}

// `texture` is an index from addImage or addPngImage, or negative for none. With a texture, glTF
// multiplies its colour by `baseColor`.
int GlbBuilder::addMaterial(const QString& name, const QVector3D& baseColor, float alpha, float metallic,
                            float roughness, int texture, bool blend)
{
    QJsonObject pbr{{"baseColorFactor", QJsonArray{baseColor.x(), baseColor.y(), baseColor.z(), alpha}},
                    {"metallicFactor", metallic},
                    {"roughnessFactor", roughness}};
    if (texture >= 0)
        pbr.insert("baseColorTexture", QJsonObject{{"index", texture}});
    QJsonObject material{{"name", name}, {"pbrMetallicRoughness", pbr}};
    // Without an alpha mode glTF treats the material as opaque and ignores `alpha`. Blended
    // materials are also drawn from behind.
    if (blend) {
        material.insert("alphaMode", "BLEND");
        material.insert("doubleSided", true);
    }
    materials.append(material);
    return int(materials.size() - 1);
}

// Stores the mesh as one primitive with three attribute views and one index view. It must have at
// least one vertex, and `material` must be an index from addMaterial.
int GlbBuilder::addMesh(const QString& name, const MeshData& mesh, int material, bool wideIndices)
{
    QVector3D min = mesh.positions.front(), max = min;
    for (const auto& p : mesh.positions) {
        min = QVector3D(std::min(min.x(), p.x()), std::min(min.y(), p.y()), std::min(min.z(), p.z()));
        max = QVector3D(std::max(max.x(), p.x()), std::max(max.y(), p.y()), std::max(max.z(), p.z()));
    }
    const int count = int(mesh.positions.size());
    const int position = addAccessor(addView(rawBytes(mesh.positions), targetArray), componentFloat, count, "VEC3",
                                     vec3(min), vec3(max));
    const int normal = addAccessor(addView(rawBytes(mesh.normals), targetArray), componentFloat, count, "VEC3");
    const int uv = addAccessor(addView(rawBytes(mesh.uvs), targetArray), componentFloat, count, "VEC2");
    int indices;
    // 65535 vertices still fit 16 bits, as their highest index is 65534; glTF forbids 65535 itself
    // as an index, being the primitive restart value.
    if (wideIndices || mesh.positions.size() > 65535) {
        indices = addAccessor(addView(rawBytes(mesh.indices), targetElements), componentUnsignedInt,
                              int(mesh.indices.size()), "SCALAR");
    } else {
        std::vector<quint16> narrow(mesh.indices.begin(), mesh.indices.end());
        indices = addAccessor(addView(rawBytes(narrow), targetElements), componentUnsignedShort, int(narrow.size()),
                              "SCALAR");
    }
    const QJsonObject attributes{{"POSITION", position}, {"NORMAL", normal}, {"TEXCOORD_0", uv}};
    const QJsonObject primitive{{"attributes", attributes}, {"indices", indices}, {"material", material}};
    meshes.append(QJsonObject{{"name", name}, {"primitives", QJsonArray{primitive}}});
    return int(meshes.size() - 1);
}

// `parent` is an index returned earlier, or negative for a root. As a parent has to exist first,
// the nodes cannot form a loop. `nodes`, `parents` and `children` grow together and share one
// index.
int GlbBuilder::addNode(const QString& name, int parent, const Transform& transform, int mesh)
{
    QJsonObject node{{"name", name}};
    // glTF allows a node either a matrix or separate translation, rotation and scale, so a matrix
    // takes precedence and the others are ignored. Parts that are not set are left out, which glTF
    // reads as no change.
    if (transform.matrix) {
        QJsonArray matrix;
        for (double v : *transform.matrix)
            matrix.append(v);
        node.insert("matrix", matrix);
    } else {
        if (!transform.translation.isNull())
            node.insert("translation",
                        QJsonArray{millimetres(transform.translation.x()), millimetres(transform.translation.y()),
                                   millimetres(transform.translation.z())});
        if (transform.rotation)
            node.insert("rotation",
                        QJsonArray{(*transform.rotation)[0], (*transform.rotation)[1], (*transform.rotation)[2],
                                   (*transform.rotation)[3]});
        if (transform.scale)
            node.insert("scale", vec3(*transform.scale));
    }
    if (mesh >= 0)
        node.insert("mesh", mesh);
    nodes.append(node);
    parents.push_back(parent);
    children.emplace_back();
    const int index = int(nodes.size() - 1);
    if (parent >= 0)
        children[size_t(parent)].append(index);
    return index;
}

// Goes through all nodes on each call, comparing names exactly; addNode itself accepts duplicates.
bool GlbBuilder::hasNode(const QString& name) const
{
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const QJsonValue& node) { return node.toObject().value("name").toString() == name; });
}

// Works on copies, so it may be called again after more has been added.
QByteArray GlbBuilder::build() const
{
    QJsonArray allNodes;
    QJsonArray roots;
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        QJsonObject node = nodes[i].toObject();
        // Child lists are merged in here because a node's children arrive after the node itself. A
        // leaf gets no key, as glTF doesn't allow an empty list.
        if (!children[size_t(i)].isEmpty())
            node.insert("children", children[size_t(i)]);
        allNodes.append(node);
        if (parents[size_t(i)] < 0)
            roots.append(int(i));
    }
    // GLB chunks must end on a multiple of 4. Padding comes before the JSON is written, because
    // the buffer's length stated there includes it.
    QByteArray binary = bin;
    while (binary.size() % 4 != 0)
        binary.append('\0');

    QJsonObject gltf{{"asset", QJsonObject{{"version", "2.0"}, {"generator", "tovren-modelgen"}}},
                     {"scene", 0},
                     {"scenes", QJsonArray{QJsonObject{{"nodes", roots}}}},
                     {"nodes", allNodes},
                     {"meshes", meshes},
                     {"materials", materials},
                     {"accessors", accessors},
                     {"bufferViews", views},
                     {"buffers", QJsonArray{QJsonObject{{"byteLength", binary.size()}}}}};
    // Left out when empty, for glTF forbids empty arrays at the top level.
    if (!images.isEmpty()) {
        gltf.insert("images", images);
        gltf.insert("textures", textures);
    }
    // Spaces as padding keep the JSON valid, where zeros would not.
    QByteArray json = QJsonDocument(gltf).toJson(QJsonDocument::Compact);
    while (json.size() % 4 != 0)
        json.append(' ');

    QByteArray glb("glTF", 4);
    appendU32(glb, 2);
    // The total counts the 12-byte file header and 8 bytes before each chunk: 101 bytes of JSON,
    // padded to 104, and 200 of binary data give 12 + 8 + 104 + 8 + 200 = 332.
    appendU32(glb, quint32(12 + 8 + json.size() + 8 + binary.size()));
    appendU32(glb, quint32(json.size()));
    glb.append("JSON", 4);
    glb.append(json);
    appendU32(glb, quint32(binary.size()));
    glb.append("BIN\0", 4);
    glb.append(binary);
    return glb;
}

#include "modelgen/carlayout.h"
#include "modelgen/carparts.h"
#include "modelgen/cartextures.h"

#include <algorithm>
#include <cmath>

namespace carparts {

namespace {

    // Squeezes the mesh's texture coordinates (each within 0...1 after `scale`) into
    // one panel of the interior texture.
    void mapInto(MeshData& mesh, const QRectF& panel, const QVector2D& scale = {1, 1})
    {
        for (auto& uv : mesh.uvs) {
            const float u = std::clamp(uv.x() * scale.x(), 0.0f, 1.0f), v = std::clamp(uv.y() * scale.y(), 0.0f, 1.0f);
            uv = QVector2D(float(panel.x() + u * panel.width()), float(panel.y() + v * panel.height()));
        }
    }

    // A flat quad whose face looks along `facing`, whatever the corners' order.
    void facingQuad(MeshData& mesh, const QVector3D& a, const QVector3D& b, const QVector3D& c, const QVector3D& d,
                    const QVector3D& facing)
    {
        const quint32 i = mesh.addVertex(a, facing, {0, 1}), j = mesh.addVertex(b, facing, {1, 1});
        const quint32 k = mesh.addVertex(c, facing, {1, 0}), l = mesh.addVertex(d, facing, {0, 0});
        mesh.addTriangle(i, j, k);
        mesh.addTriangle(i, k, l);
    }

    QMatrix4x4 turnAboutX(double degrees)
    {
        QMatrix4x4 m;
        m.rotate(float(degrees), 1, 0, 0);
        return m;
    }

    // A flat rectangle facing `normal`, its texture upright: `right` and `up` span it.
    void addPanel(MeshData& mesh, const QVector3D& centre, const QVector3D& right, const QVector3D& up,
                  const QVector3D& normal)
    {
        const quint32 a = mesh.addVertex(centre - right - up, normal, {0, 1});
        const quint32 b = mesh.addVertex(centre + right - up, normal, {1, 1});
        const quint32 c = mesh.addVertex(centre + right + up, normal, {1, 0});
        const quint32 d = mesh.addVertex(centre - right + up, normal, {0, 0});
        mesh.addTriangle(a, b, c);
        mesh.addTriangle(a, c, d);
    }

    // Side profiles (z, y) of the dashboard: the passenger's side, the centre stack
    // and the driver's side with the instrument hood. The rear faces carry the air
    // vents and the strip of ambient light at y 0.97, z 0.735.
    const std::vector<QVector2D> passengerProfile = {
        {0.985f, 0.97f}, {0.90f, 0.99f},  {0.80f, 0.998f}, {0.757f, 0.99f}, {0.738f, 0.965f},
        {0.738f, 0.88f}, {0.745f, 0.84f}, {0.77f, 0.78f},  {0.86f, 0.64f},  {0.985f, 0.56f},
    };
    const std::vector<QVector2D> centreProfile = {
        {0.985f, 0.97f}, {0.90f, 0.99f},  {0.80f, 0.998f}, {0.757f, 0.99f}, {0.738f, 0.965f}, {0.70f, 0.93f},
        {0.57f, 0.91f},  {0.552f, 0.89f}, {0.55f, 0.62f},  {0.60f, 0.55f},  {0.70f, 0.46f},   {0.985f, 0.40f},
    };
    // The ends meet the front door cards ahead of the doors' light strips.
    const std::vector<QVector2D> endProfile = {
        {0.985f, 0.97f}, {0.90f, 0.99f}, {0.87f, 0.985f}, {0.85f, 0.96f},
        {0.848f, 0.80f}, {0.88f, 0.70f}, {0.985f, 0.58f},
    };
    const std::vector<QVector2D> driverProfile = {
        {0.985f, 0.97f}, {0.90f, 0.99f},  {0.80f, 0.998f},  {0.757f, 0.99f}, {0.738f, 0.965f},
        {0.72f, 0.952f}, {0.63f, 0.948f}, {0.606f, 0.935f}, {0.598f, 0.90f}, {0.60f, 0.86f},
        {0.625f, 0.82f}, {0.70f, 0.74f},  {0.80f, 0.64f},   {0.985f, 0.56f},
    };

} // namespace

MeshData dashboard()
{
    MeshData mesh;
    const float edge = float(layout::cabinHalfWidth), face = 0.62f; // the face carries the 1.24 wide strip
    mesh.addPrism(endProfile, -edge, -face);
    mesh.addPrism(passengerProfile, -face, -0.20f);
    mesh.addPrism(centreProfile, -0.20f, 0.20f);
    mesh.addPrism(driverProfile, 0.20f, face);
    mesh.addPrism(endProfile, face, edge);
    mapInto(mesh, interiorPanelRect(InteriorPanel::Grain), {0.7f, 1.0f});
    return mesh;
}

MeshData dashVents()
{
    struct Vent {
        QVector3D at;
        float halfWidth;
    };
    MeshData mesh;
    // Dark louvred panels standing just proud of the dashboard's face.
    for (const Vent& v : {Vent{{0.5f, 0.9f, 0.6f}, 0.07f}, Vent{{-0.5f, 0.9f, 0.74f}, 0.07f},
                          Vent{{0.17f, 0.8f, 0.55f}, 0.028f}, Vent{{-0.17f, 0.8f, 0.55f}, 0.028f}}) {
        mesh.addBox(v.at + QVector3D(-v.halfWidth, -0.024f, -0.006f), v.at + QVector3D(v.halfWidth, 0.024f, 0.004f));
        mesh.addBox(v.at + QVector3D(-v.halfWidth * 0.9f, -0.003f, -0.011f),
                    v.at + QVector3D(v.halfWidth * 0.9f, 0.003f, -0.006f));
    }
    return mesh;
}

MeshData dashScreens()
{
    MeshData mesh;
    // The centre touch screen stands on the dash, leaning back, facing the cabin;
    // the instrument screen sits under its hood in front of the driver.
    struct Screen {
        QVector3D centre;
        float halfWidth, halfHeight, lean;
    };
    // Both stand clear above the strip of light along the dashboard's face.
    for (const Screen& s :
         {Screen{{0.0f, 1.1f, 0.665f}, 0.19f, 0.105f, 14.0f}, Screen{{0.40f, 1.035f, 0.70f}, 0.15f, 0.048f, 20.0f}}) {
        const QMatrix4x4 lean = turnAboutX(-s.lean);
        const QVector3D up = lean.map(QVector3D(0, s.halfHeight, 0));
        const QVector3D normal = lean.map(QVector3D(0, 0, -1));
        // Seen from the cabin (looking along +z) +x is on the left.
        addPanel(mesh, s.centre, QVector3D(-s.halfWidth, 0, 0), up, normal);
        MeshData back = blob(s.centre - normal * 0.008f, {s.halfWidth + 0.006f, s.halfHeight + 0.006f, 0.007f}, 8.0,
                             lean, {0, 0, 0.02, 0.02}, 8, 4);
        mesh.append(back);
    }
    return mesh;
}

MeshData steeringWheel()
{
    // On the left (driver's) side, its plane leaning back 20 degrees.
    const QVector3D centre(0.40f, 0.905f, 0.47f);
    const QVector3D normal = QVector3D(0, 0.342f, -0.940f).normalized();
    const QVector3D axisA(1, 0, 0);
    const QVector3D axisB = QVector3D::crossProduct(normal, axisA).normalized(); // points down
    constexpr double ringRadius = 0.165, tube = 0.016;
    MeshData mesh;
    mesh.addParametric(
        [&](double u, double v) {
            const double a = 2 * M_PI * u, b = 2 * M_PI * v;
            const QVector3D radial = float(std::cos(a)) * axisA + float(std::sin(a)) * axisB;
            return centre + radial * float(ringRadius + tube * std::cos(b)) + normal * float(tube * std::sin(b));
        },
        20, 5,
        [&](const QVector3D& p) {
            const QVector3D fromCentre = p - centre;
            const QVector3D inPlane = fromCentre - normal * QVector3D::dotProduct(fromCentre, normal);
            return p - (centre + inPlane.normalized() * float(ringRadius));
        });
    const std::vector<QVector2D> spoke = {{-0.02f, -0.008f}, {0.02f, -0.008f}, {0.02f, 0.008f}, {-0.02f, 0.008f}};
    for (const double a : {0.0, M_PI, M_PI / 2}) {
        const QVector3D radial = float(std::cos(a)) * axisA + float(std::sin(a)) * axisB;
        const QVector3D side = QVector3D::crossProduct(normal, radial);
        mesh.addSweep({{centre + radial * 0.05f, side, normal}, {centre + radial * float(ringRadius), side, normal}},
                      spoke, true, true);
    }
    QMatrix4x4 hubTurn;
    hubTurn.rotate(-20.0f, 1, 0, 0);
    mesh.append(blob(centre + normal * 0.012f, {0.065f, 0.055f, 0.028f}, 3.0, hubTurn, {0, 0, 1, 1}, 12, 6));
    // The column into the instrument hood.
    const std::vector<QVector2D> round = {{0.03f, 0.0f},  {0.021f, 0.021f},   {0.0f, 0.03f},  {-0.021f, 0.021f},
                                          {-0.03f, 0.0f}, {-0.021f, -0.021f}, {0.0f, -0.03f}, {0.021f, -0.021f}};
    const QVector3D end(0.40f, 0.87f, 0.62f);
    mesh.addSweep({{centre - normal * 0.02f, axisA, axisB}, {end, axisA, axisB}}, round, true, true);
    return mesh;
}

MeshData frontSeat(double x)
{
    const QRectF quilted = interiorPanelRect(InteriorPanel::Quilted);
    const QRectF bolster = interiorPanelRect(InteriorPanel::Bolster);
    const float cx = float(x);
    MeshData mesh;
    // Pedestal, cushion with side bolsters.
    mesh.append(blob({cx, 0.46f, -0.06f}, {0.17f, 0.08f, 0.2f}, 4.0, {}, bolster, 8, 4));
    mesh.append(blob({cx, 0.575f, -0.07f}, {0.20f, 0.055f, 0.25f}, 5.0, {}, quilted, 10, 5));
    for (const float side : {-1.0f, 1.0f})
        mesh.append(blob({cx + side * 0.205f, 0.60f, -0.07f}, {0.045f, 0.06f, 0.245f}, 4.0, {}, bolster, 6, 4));
    // Backrest leaning back 15 degrees about its foot, with bolsters and headrest.
    const QMatrix4x4 lean = turnAboutX(-15.0);
    const QVector3D foot(cx, 0.60f, -0.31f);
    mesh.append(blob(foot + lean.map(QVector3D(0, 0.33f, -0.07f)), {0.20f, 0.33f, 0.06f}, 5.0, lean, quilted, 10, 5));
    for (const float side : {-1.0f, 1.0f})
        mesh.append(blob(foot + lean.map(QVector3D(side * 0.205f, 0.31f, -0.055f)), {0.045f, 0.31f, 0.075f}, 4.0, lean,
                         bolster, 6, 4));
    mesh.append(blob(foot + lean.map(QVector3D(0, 0.74f, -0.09f)), {0.13f, 0.08f, 0.05f}, 4.0, lean, bolster, 6, 4));
    return mesh;
}

MeshData rearSeat()
{
    const QRectF quilted = interiorPanelRect(InteriorPanel::Quilted);
    const QRectF bolster = interiorPanelRect(InteriorPanel::Bolster);
    MeshData mesh;
    mesh.append(blob({0, 0.47f, -0.82f}, {0.66f, 0.1f, 0.24f}, 6.0, {}, bolster, 8, 4));
    mesh.append(blob({0, 0.60f, -0.80f}, {0.64f, 0.06f, 0.25f}, 5.0, {}, quilted, 12, 5));
    const QMatrix4x4 lean = turnAboutX(-18.0);
    const QVector3D foot(0, 0.60f, -1.04f);
    mesh.append(blob(foot + lean.map(QVector3D(0, 0.31f, -0.07f)), {0.64f, 0.31f, 0.07f}, 5.0, lean, quilted, 12, 5));
    for (const float x : {-0.42f, 0.0f, 0.42f})
        mesh.append(
            blob(foot + lean.map(QVector3D(x, 0.70f, -0.09f)), {0.12f, 0.07f, 0.045f}, 4.0, lean, bolster, 6, 4));
    return mesh;
}

MeshData centreConsole()
{
    MeshData mesh;
    mesh.addPrism({{0.55f, 0.37f},
                   {0.55f, 0.62f},
                   {0.02f, 0.645f},
                   {-0.04f, 0.70f},
                   {-0.08f, 0.742f},
                   {-0.44f, 0.742f},
                   {-0.47f, 0.70f},
                   {-0.47f, 0.37f}},
                  -0.12f, 0.12f);
    return mesh;
}

MeshData cabinFloor()
{
    const float y = float(layout::floorHeight), w = float(layout::cabinHalfWidth) + 0.01f;
    const float wall = float(layout::firewall);
    MeshData mesh;
    // Floor pan, a raised floor under the bench, the firewall; facing the cabin.
    facingQuad(mesh, {-w, y, wall}, {w, y, wall}, {w, y, -0.60f}, {-w, y, -0.60f}, {0, 1, 0});
    facingQuad(mesh, {-w, y + 0.05f, -0.60f}, {w, y + 0.05f, -0.60f}, {w, y + 0.05f, -1.16f}, {-w, y + 0.05f, -1.16f},
               {0, 1, 0});
    facingQuad(mesh, {-w, y, -0.60f}, {w, y, -0.60f}, {w, y + 0.05f, -0.60f}, {-w, y + 0.05f, -0.60f}, {0, 0, 1});
    facingQuad(mesh, {-w, y, wall}, {w, y, wall}, {w, 0.62f, wall}, {-w, 0.62f, wall}, {0, 0, -1});
    return mesh;
}

MeshData cargoArea()
{
    const float y = float(layout::cargoFloor);
    MeshData mesh;
    // Floor and side walls of the load space behind the rear seats, seen from
    // inside, and the wall down to the bench's base.
    const float front = -1.12f, back = -2.17f, side = 0.74f, top = 1.02f;
    facingQuad(mesh, {-side, y, back}, {side, y, back}, {side, y, front}, {-side, y, front}, {0, 1, 0});
    facingQuad(mesh, {side, y, back}, {side, y, front}, {side, top, front}, {side, top, back}, {-1, 0, 0});
    facingQuad(mesh, {-side, y, back}, {-side, y, front}, {-side, top, front}, {-side, top, back}, {1, 0, 0});
    facingQuad(mesh, {-side, 0.42f, front}, {side, 0.42f, front}, {side, y, front}, {-side, y, front}, {0, 0, -1});
    return mesh;
}

MeshData noseWell()
{
    const float floor = 0.34f, top = 0.90f, side = 0.68f;
    const float back = float(layout::hoodRear) + 0.03f, front = 2.06f;
    MeshData mesh;
    facingQuad(mesh, {-side, floor, back}, {side, floor, back}, {side, floor, front}, {-side, floor, front}, {0, 1, 0});
    facingQuad(mesh, {side, floor, front}, {side, floor, back}, {side, top, back}, {side, top, front}, {-1, 0, 0});
    facingQuad(mesh, {-side, floor, back}, {-side, floor, front}, {-side, top, front}, {-side, top, back}, {1, 0, 0});
    facingQuad(mesh, {-side, floor, front}, {side, floor, front}, {side, top, front}, {-side, top, front}, {0, 0, -1});
    facingQuad(mesh, {side, floor, back}, {-side, floor, back}, {-side, top, back}, {side, top, back}, {0, 0, 1});
    return mesh;
}

} // namespace carparts

#include "carlayout.h"
#include "carparts.h"

#include <cmath>

namespace carparts {

namespace {

    double signedPow(double value, double exponent)
    {
        return std::copysign(std::pow(std::abs(value), exponent), value);
    }

} // namespace

MeshData blob(const QVector3D& centre, const QVector3D& half, double exponent, const QMatrix4x4& turn, const QRectF& uv,
              int around, int upDown)
{
    const double e = 2.0 / exponent;
    MeshData mesh;
    mesh.addParametric(
        [&](double u, double v) {
            const double theta = 2 * M_PI * u, phi = M_PI * (v - 0.5);
            const double c = signedPow(std::cos(phi), e);
            const QVector3D local(float(half.x() * c * signedPow(std::cos(theta), e)),
                                  float(half.y() * signedPow(std::sin(phi), e)),
                                  float(half.z() * c * signedPow(std::sin(theta), e)));
            return centre + turn.map(local);
        },
        around, upDown, [&](const QVector3D& p) { return p - centre; });
    mesh.scaleUvs(QVector2D(float(uv.width()), float(-uv.height())),
                  QVector2D(float(uv.x()), float(uv.y() + uv.height())));
    return mesh;
}

MeshData tyre()
{
    const float r = float(layout::tyreRadius);
    const std::vector<QVector2D> profile = {
        {0.247f, -0.086f}, {0.262f, -0.097f}, {0.29f, -0.104f}, {0.318f, -0.104f}, {0.333f, -0.097f},
        {0.340f, -0.085f}, {r, -0.066f},      {r, 0.066f},      {0.340f, 0.085f},  {0.333f, 0.097f},
        {0.318f, 0.104f},  {0.29f, 0.104f},   {0.262f, 0.097f}, {0.247f, 0.086f},
    };
    MeshData mesh;
    mesh.addLathe(profile, 72, 12.0f);
    // Where the tyre meets the ground (and, as it is the same wheel turned over,
    // at the top) the tread is pressed flat to the wheel centre's height.
    const float flat = float(layout::wheels[0].y);
    for (size_t i = 0; i < mesh.positions.size(); ++i) {
        QVector3D& p = mesh.positions[i];
        if (std::abs(p.x()) > flat) {
            p.setX(std::copysign(flat, p.x()));
            if (std::abs(mesh.normals[i].x()) > 0.9f)
                mesh.normals[i] = QVector3D(std::copysign(1.0f, p.x()), 0, 0);
        }
    }
    return mesh;
}

MeshData rim()
{
    MeshData mesh;
    // Lip and barrel, seen from the outside: the barrel faces the axle.
    mesh.addLathe({{0.247f, 0.066f},
                   {0.247f, 0.080f},
                   {0.242f, 0.087f},
                   {0.234f, 0.083f},
                   {0.229f, 0.070f},
                   {0.228f, 0.040f},
                   {0.228f, -0.088f},
                   {0.242f, -0.095f}},
                  72);
    // The hub, with room for the centre cap.
    mesh.addLathe({{0.09f, -0.02f}, {0.09f, 0.038f}, {0.078f, 0.05f}, {0.05f, 0.056f}, {0.045f, 0.056f}}, 36);
    // Ten spokes in five pairs, dished: lower at the hub than at the lip.
    const std::vector<QVector2D> section = {{-0.0125f, -0.018f}, {0.0125f, -0.018f}, {0.011f, -0.002f},
                                            {0.007f, 0.003f},    {-0.007f, 0.003f},  {-0.011f, -0.002f}};
    for (int pair = 0; pair < 5; ++pair) {
        for (const double side : {-1.0, 1.0}) {
            std::vector<SweepFrame> path;
            for (int k = 0; k <= 6; ++k) {
                const double t = k / 6.0;
                const double r = 0.08 + (0.232 - 0.08) * t;
                // The two spokes of a pair meet at the hub and part towards the lip.
                const double angle = 2 * M_PI * pair / 5 + side * (0.04 + 0.09 * t);
                const QVector3D along(float(std::cos(angle)), 0, float(std::sin(angle)));
                const QVector3D tangential(float(-std::sin(angle)), 0, float(std::cos(angle)));
                const float y = float(0.052 + 0.026 * t);
                path.push_back({along * float(r) + QVector3D(0, y, 0), tangential, {0, 1, 0}});
            }
            mesh.addSweep(path, section, true, true);
        }
    }
    mesh.scaleUvs({0.2f, 1.0f});
    return mesh;
}

MeshData rimCap()
{
    MeshData mesh;
    mesh.addParametric(
        [](double u, double v) {
            const double a = 2 * M_PI * u, r = 0.046 * v;
            return QVector3D(float(r * std::cos(a)), float(0.0575 + 0.004 * (1 - v * v)), float(r * std::sin(a)));
        },
        24, 3, [](const QVector3D&) { return QVector3D(0, 1, 0); });
    // Texture: the cap's face seen from outside, centred.
    for (size_t i = 0; i < mesh.positions.size(); ++i)
        mesh.uvs[i] = QVector2D(0.5f + mesh.positions[i].x() / 0.092f, 0.5f + mesh.positions[i].z() / 0.092f);
    return mesh;
}

MeshData rotor()
{
    MeshData mesh;
    mesh.addLathe({{0.09f, -0.034f}, {0.19f, -0.034f}, {0.19f, -0.008f}, {0.09f, -0.008f}, {0.09f, -0.034f}}, 48);
    // The hat that carries the disc on the hub.
    mesh.addLathe({{0.095f, -0.02f}, {0.095f, 0.0f}, {0.06f, 0.004f}, {0.0f, 0.004f}}, 24);
    return mesh;
}

MeshData caliper(const QVector3D& centre, bool front)
{
    // Astride the disc's rim, behind and above the axle on the front wheels,
    // behind and below it on the rear ones.
    const double from = front ? 1.95 : 2.45, to = front ? 2.75 : 3.2;
    std::vector<SweepFrame> path;
    for (int k = 0; k <= 8; ++k) {
        const double a = from + (to - from) * k / 8.0;
        const QVector3D radial(0, float(std::sin(a)), float(std::cos(a)));
        path.push_back({centre + radial * 0.168f, {1, 0, 0}, radial});
    }
    const std::vector<QVector2D> section = {{-0.05f, -0.03f}, {0.02f, -0.034f}, {0.034f, -0.022f}, {0.036f, 0.0f},
                                            {0.034f, 0.024f}, {0.02f, 0.036f},  {-0.05f, 0.034f}};
    MeshData mesh;
    mesh.addSweep(path, section, true, true);
    mesh.scaleUvs({4.0f, 1.0f});
    return mesh;
}

} // namespace carparts

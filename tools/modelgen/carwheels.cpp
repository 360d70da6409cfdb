#include "modelgen/carlayout.h"
#include "modelgen/carparts.h"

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
        {0.247f, -0.086f}, {0.29f, -0.104f}, {0.333f, -0.097f}, {r, -0.066f},
        {r, 0.066f},       {0.333f, 0.097f}, {0.29f, 0.104f},   {0.247f, 0.086f},
    };
    MeshData mesh;
    mesh.addLathe(profile, 28, 9.0f);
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
    mesh.addLathe({{0.247f, 0.066f}, {0.247f, 0.080f}, {0.240f, 0.087f}, {0.229f, 0.072f}, {0.228f, -0.088f}}, 20);
    // The hub, with room for the centre cap.
    mesh.addLathe({{0.09f, -0.02f}, {0.09f, 0.038f}, {0.078f, 0.05f}, {0.045f, 0.056f}}, 16);
    // Six spokes, dished: lower at the hub than at the lip, wider where they
    // meet the hub; their ends sink into hub and lip, so they need no caps.
    const std::vector<QVector2D> section = {{-0.014f, -0.016f}, {0.014f, -0.016f}, {0.009f, 0.003f}, {-0.009f, 0.003f}};
    for (int spoke = 0; spoke < 6; ++spoke) {
        const double angle = 2 * M_PI * spoke / 6;
        const QVector3D along(float(std::cos(angle)), 0, float(std::sin(angle)));
        const QVector3D tangential(float(-std::sin(angle)), 0, float(std::cos(angle)));
        std::vector<SweepFrame> path;
        for (int k = 0; k <= 2; ++k) {
            const double t = k / 2.0;
            const double r = 0.07 + (0.236 - 0.07) * t;
            path.push_back({along * float(r) + QVector3D(0, float(0.05 + 0.028 * t), 0),
                            tangential * float(1.25 - 0.45 * t),
                            {0, 1, 0}});
        }
        mesh.addSweep(path, section, true, false);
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
        16, 2, [](const QVector3D&) { return QVector3D(0, 1, 0); });
    // Texture: the cap's face seen from outside, centred.
    for (size_t i = 0; i < mesh.positions.size(); ++i)
        mesh.uvs[i] = QVector2D(0.5f + mesh.positions[i].x() / 0.092f, 0.5f + mesh.positions[i].z() / 0.092f);
    return mesh;
}

MeshData rotor()
{
    // Its outer face and rim, all that shows through the spokes.
    MeshData mesh;
    mesh.addLathe({{0.19f, -0.034f}, {0.19f, -0.008f}, {0.09f, -0.008f}}, 16);
    return mesh;
}

MeshData caliper(const QVector3D& centre, bool front)
{
    // Astride the disc's rim, behind and above the axle on the front wheels,
    // behind and below it on the rear ones.
    const double from = front ? 1.95 : 2.45, to = front ? 2.75 : 3.2;
    std::vector<SweepFrame> path;
    for (int k = 0; k <= 4; ++k) {
        const double a = from + (to - from) * k / 4.0;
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

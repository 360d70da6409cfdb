#include "modelgen/carmodel.h"

#include "modelgen/glbbuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace {

using Colour = std::array<quint8, 3>;

Pixels makePixels(int width, int height, const std::function<Colour(int x, int y)>& colourAt)
{
    Pixels pixels{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = colourAt(x, y);
            pixels.rgba.append(char(c[0])).append(char(c[1])).append(char(c[2])).append(char(255));
        }
    }
    return pixels;
}

// The four panels of the interior texture, top row first.
Colour interiorPanel(int x, int y)
{
    if (y < 8)
        return x < 8 ? Colour{90, 60, 40} : Colour{200, 190, 170};
    return x < 8 ? Colour{40, 40, 45} : Colour{120, 30, 40};
}

MeshData box(const QVector3D& min, const QVector3D& max)
{
    MeshData mesh;
    mesh.addBox(min, max);
    return mesh;
}

// Rotation of a quarter turn about an axis, as glTF's x, y, z, w.
constexpr double halfSqrt2 = 0.70710678;
constexpr std::array<double, 4> quarterTurnZ{0, 0, halfSqrt2, halfSqrt2};
constexpr std::array<double, 4> quarterTurnY{0, halfSqrt2, 0, halfSqrt2};

class CarBuilder {
public:
    explicit CarBuilder(CarVariant variant) : variant(variant) { }

    QByteArray build()
    {
        makeMaterials();
        GlbBuilder::Transform placement;
        if (variant == CarVariant::OddSize) {
            placement.translation = QVector3D(1.5f, 0.7f, -3.0f);
            placement.scale = QVector3D(2, 2, 2);
        } else if (variant == CarVariant::AlongX) {
            placement.rotation = quarterTurnY;
        }
        const int root = glb.addNode("solvane8_stand_in", -1, placement);
        const int body = glb.addNode("body", root, {});
        const int chassis = glb.addNode("chassis", root, {});
        const int interior = glb.addNode("interior", root, {});
        addBody(body);
        for (const char* prefix : {"lf", "rf", "lr", "rr"})
            addDoor(body, prefix);
        addWheels(chassis);
        addInterior(interior);
        return glb.build();
    }

private:
    CarVariant variant;
    GlbBuilder glb;

    int carPaint = 0, bodyTexture = 0, pillarBlack = 0, windowGlass = 0, sunroofGlass = 0, lampGlass = 0,
        blackPlastic = 0, grille = 0, redPlastic = 0, mirrorPaint = 0, mirrorLed = 0, headlamp = 0, tailLamp = 0,
        reflector = 0, doorCard = 0, handleChrome = 0, tyreTread = 0, tireRubber = 0, rimAlloy = 0, caliper = 0,
        caliperPlain = 0, interiorMap = 0, seatLeather = 0, carpet = 0, lining = 0, plateFront = 0, plateRear = 0,
        steel = 0;

    void makeMaterials()
    {
        const int plateImage =
            glb.addImage("plate_rear_image", makePixels(16, 8, [](int, int y) {
                             return y < 4 ? Colour{30, 60, 200} : Colour{255, 255, 255}; // blue band on top
                         }));
        const int tyreImage = glb.addImage("tyre_image", makePixels(8, 8, [](int x, int y) {
                                               return (x + y) % 2 ? Colour{40, 40, 40} : Colour{22, 22, 22};
                                           }));
        const int caliperImage = glb.addImage("caliper_image", makePixels(8, 8, [](int, int y) {
                                                  return y == 3 || y == 4 ? Colour{255, 255, 255} : Colour{200, 30, 30};
                                              }));
        const int grilleImage = glb.addImage("grille_image", makePixels(8, 8, [](int x, int y) {
                                                 return (x + y) % 2 ? Colour{35, 35, 38} : Colour{10, 10, 12};
                                             }));
        const int interiorImage = glb.addImage("interior_image", interiorMapPixels());
        const int doorCardImage = glb.addImage("door_card_image", makePixels(8, 8, [](int, int y) {
                                                   return y % 2 ? Colour{100, 70, 50} : Colour{80, 55, 40};
                                               }));
        const int bodyImage = glb.addImage("body_image", makePixels(8, 8, [](int x, int) {
                                               return x % 2 ? Colour{225, 225, 225} : Colour{245, 245, 245};
                                           }));

        const QVector3D paint(0.70f, 0.73f, 0.77f);
        const QVector3D dark(0.04f, 0.04f, 0.045f);
        carPaint = glb.addMaterial("car_paint", paint, 1, 0.8f, 0.35f);
        bodyTexture = glb.addMaterial("body_texture", {1, 1, 1}, 1, 0.8f, 0.35f, bodyImage);
        pillarBlack = glb.addMaterial("pillar_black", {0.03f, 0.03f, 0.035f}, 1, 0.1f, 0.5f);
        windowGlass = glb.addMaterial("window_glass", {0.1f, 0.12f, 0.14f}, 0.35f, 0, 0.05f, -1, {}, true);
        sunroofGlass = glb.addMaterial("sunroof_glass", {0.1f, 0.12f, 0.14f}, 0.35f, 0, 0.05f, -1, {}, true);
        lampGlass = glb.addMaterial("lamp_glass", {0.9f, 0.9f, 0.9f}, 0.25f, 0, 0.05f, -1, {}, true);
        blackPlastic = glb.addMaterial("black_plastic", dark, 1, 0.1f, 0.55f);
        grille = glb.addMaterial("black_plastic_grille", {1, 1, 1}, 1, 0.1f, 0.55f, grilleImage);
        redPlastic = glb.addMaterial("red_plastic", {0.6f, 0.02f, 0.02f}, 1, 0.1f, 0.4f);
        mirrorPaint = glb.addMaterial("mirror_paint", paint, 1, 0.8f, 0.35f);
        mirrorLed = glb.addMaterial("mirror_led", {1, 0.6f, 0.1f}, 1, 0, 0.4f, -1, {1, 0.6f, 0.1f});
        headlamp = glb.addMaterial("headlamp", {1, 1, 1}, 1, 0.1f, 0.4f, -1, {1, 1, 1});
        tailLamp = glb.addMaterial("tail_lamp", {0.8f, 0, 0}, 1, 0.1f, 0.4f, -1, {0.8f, 0, 0});
        reflector = glb.addMaterial("lamp_reflector", {0.8f, 0.8f, 0.8f}, 1, 1, 0.2f);
        doorCard = glb.addMaterial("door_card", {1, 1, 1}, 1, 0, 0.9f, doorCardImage);
        handleChrome = glb.addMaterial("handle_chrome", {0.9f, 0.9f, 0.92f}, 1, 1, 0.15f);
        tyreTread = glb.addMaterial("tyre_tread", {1, 1, 1}, 1, 0, 0.95f, tyreImage);
        tireRubber = glb.addMaterial("tire_rubber", {0.02f, 0.02f, 0.02f}, 1, 0, 0.95f);
        rimAlloy = glb.addMaterial("rim_alloy", {0.8f, 0.82f, 0.85f}, 1, 1, 0.3f);
        caliper = glb.addMaterial("break_caliper", {1, 1, 1}, 1, 0.35f, 0.45f, caliperImage);
        caliperPlain = glb.addMaterial("break_caliper_plain", {0.75f, 0.1f, 0.1f}, 1, 0.35f, 0.45f);
        interiorMap = glb.addMaterial("interior_map_1", {1, 1, 1}, 1, 0, 0.9f, interiorImage);
        seatLeather = glb.addMaterial("seat_leather", {0.1f, 0.1f, 0.1f}, 1, 0, 0.9f);
        carpet = glb.addMaterial("interior_carpet", {0.05f, 0.05f, 0.05f}, 1, 0, 0.95f);
        lining = glb.addMaterial("interior_lining", {0.06f, 0.06f, 0.06f}, 1, 0, 0.95f);
        plateFront = glb.addMaterial("plate_front", {0.1f, 0.3f, 0.8f}, 1, 0, 0.6f);
        plateRear = glb.addMaterial("plate_rear", {1, 1, 1}, 1, 0, 0.6f, plateImage);
        steel = glb.addMaterial("steel", {0.6f, 0.6f, 0.6f}, 1, 1, 0.4f);
    }

    bool removed(const QString& name) const
    {
        return (variant == CarVariant::NoLeftRearDoor && name.startsWith("lr_door_"))
            || (variant == CarVariant::NoHood && name == "yinqinggai_panel");
    }

    bool withoutMesh(const QString& name) const
    {
        return variant == CarVariant::EmptyRightRearDoor && name.startsWith("rr_door_");
    }

    // A node placed at the centre of its mesh (to the millimetre); the mesh is
    // given in the space of the parent's origin `parentOrigin`.
    int part(const QString& name, int parent, MeshData mesh, int material, const QVector3D& parentOrigin = {},
             bool wideIndices = false)
    {
        if (removed(name))
            return -1;
        Q_ASSERT(!glb.hasNode(name));
        mesh.translate(-parentOrigin);
        const QVector3D c = mesh.centre();
        const QVector3D origin(float(millimetres(c.x())), float(millimetres(c.y())), float(millimetres(c.z())));
        mesh.translate(-origin);
        const int meshIndex = withoutMesh(name) ? -1 : glb.addMesh(name, mesh, material, wideIndices);
        return glb.addNode(name, parent, {origin, {}, {}, {}}, meshIndex);
    }

    // A left-side part (+x) and its mirror image on the right.
    void pair(const QString& left, const QString& right, int parent, const MeshData& mesh, int material)
    {
        part(left, parent, mesh, material);
        part(right, parent, mesh.mirroredX(), material);
    }

    void addBody(int body)
    {
        MeshData shell = box({-0.93f, 0.30f, 1.25f}, {0.93f, 0.90f, 2.30f}); // front
        shell.addBox({-0.86f, 0.30f, -1.25f}, {0.86f, 0.95f, 1.25f}); // between the wheels
        shell.addBox({-0.93f, 0.30f, -2.30f}, {0.93f, 0.93f, -1.25f}); // rear
        for (const float side : {1.0f, -1.0f}) { // sills between and beside the doors
            for (const auto& [z0, z1] : {std::pair{1.06f, 1.25f}, {0.0f, 0.04f}, {-1.25f, -1.06f}}) {
                const float x0 = side > 0 ? 0.86f : -0.93f;
                shell.addBox({x0, 0.30f, z0}, {x0 + 0.07f, 0.95f, z1});
            }
        }
        part("car_body", body, shell, carPaint, {}, true);

        QVector3D cabin[8];
        for (int i = 0; i < 8; ++i) {
            const bool top = i & 2;
            const float x = top ? 0.74f : 0.86f;
            const float z = (i & 4) ? (top ? 0.70f : 1.25f) : (top ? -0.95f : -1.25f);
            cabin[i] = QVector3D(i & 1 ? x : -x, top ? 1.42f : 0.95f, z);
        }
        MeshData cabinMesh;
        cabinMesh.addBlock(cabin);
        part("car_body_cabin", body, cabinMesh, pillarBlack);
        part("car_body_bumper_rear", body, box({-0.90f, 0.30f, -2.36f}, {0.90f, 0.50f, -2.30f}), bodyTexture);

        part("car_body_top_glass", body, box({-0.50f, 1.42f, -0.15f}, {0.50f, 1.432f, 0.55f}), sunroofGlass);
        part("car_body_top_glass_1", body, box({-0.50f, 1.42f, -0.85f}, {0.50f, 1.432f, -0.25f}), sunroofGlass);
        const QVector3D frontLift(0, 0.006f, 0.006f), rearLift(0, 0.006f, -0.006f);
        MeshData windshield;
        windshield.addSlab(QVector3D(-0.82f, 0.96f, 1.245f) + frontLift, QVector3D(0.82f, 0.96f, 1.245f) + frontLift,
                           QVector3D(0.72f, 1.41f, 0.72f) + frontLift, QVector3D(-0.72f, 1.41f, 0.72f) + frontLift,
                           frontLift);
        part("windshield_glass", body, windshield, windowGlass);
        MeshData rearWindow;
        rearWindow.addSlab(QVector3D(0.82f, 0.96f, -1.245f) + rearLift, QVector3D(-0.82f, 0.96f, -1.245f) + rearLift,
                           QVector3D(-0.72f, 1.41f, -0.96f) + rearLift, QVector3D(0.72f, 1.41f, -0.96f) + rearLift,
                           rearLift);
        part("rear_window_glass", body, rearWindow, windowGlass);

        part("grille", body, box({-0.45f, 0.55f, 2.30f}, {0.45f, 0.75f, 2.315f}), grille);
        part("exhaust_pipe", body, box({0.45f, 0.30f, -2.40f}, {0.55f, 0.36f, -2.30f}), steel);

        // The hood is placed by a matrix: lifted, moved forward, its front edge
        // tipped down by 4 degrees about x.
        if (!removed("yinqinggai_panel")) {
            const double c = std::round(std::cos(4.0 * M_PI / 180.0) * 1e6) / 1e6;
            const double s = std::round(std::sin(4.0 * M_PI / 180.0) * 1e6) / 1e6;
            GlbBuilder::Transform tilt;
            tilt.matrix = std::array<double, 16>{1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0.945, 1.77, 1};
            const int mesh =
                glb.addMesh("yinqinggai_panel", box({-0.84f, -0.02f, -0.45f}, {0.84f, 0.02f, 0.45f}), carPaint);
            glb.addNode("yinqinggai_panel", body, tilt, mesh);
        }

        // The trunk lid turns about its front edge.
        const QVector3D lidHinge(0, 0.97f, -1.30f);
        const int lid = glb.addNode("trunk_lid", body, {lidHinge, {}, {}, {}});
        part("trunk_cheqi", lid, box({-0.84f, 0.93f, -2.24f}, {0.84f, 0.97f, -1.30f}), carPaint, lidHinge);
        part("trunk_houbeixiang", body, box({-0.80f, 0.55f, -2.20f}, {0.80f, 0.60f, -1.35f}), lining);

        pair("qiandadeng_headlight_map_c_l", "qiandadeng_headlight_map_c_r", body,
             box({0.50f, 0.72f, 2.29f}, {0.86f, 0.84f, 2.31f}), headlamp);
        pair("qiandadeng_headlight_glass_l", "qiandadeng_headlight_glass_r", body,
             box({0.49f, 0.71f, 2.31f}, {0.87f, 0.85f, 2.32f}), lampGlass);
        pair("weideng_map_c_l", "weideng_map_c_r", body, box({0.55f, 0.74f, -2.31f}, {0.88f, 0.84f, -2.29f}), tailLamp);
        pair("weideng_red_plastic_l", "weideng_red_plastic_r", body,
             box({0.55f, 0.68f, -2.31f}, {0.88f, 0.74f, -2.29f}), redPlastic);
        pair("weideng_map_fanguangban_l", "weideng_map_fanguangban_r", body,
             box({0.60f, 0.70f, -2.315f}, {0.70f, 0.73f, -2.31f}), reflector);
        pair("weideng_glass_l", "weideng_glass_r", body, box({0.54f, 0.67f, -2.32f}, {0.89f, 0.85f, -2.31f}),
             lampGlass);

        part("chepai_front", body, box({-0.22f, 0.40f, 2.30f}, {0.22f, 0.51f, 2.31f}), plateFront);
        part("chepai_rear", body, box({-0.22f, 0.52f, -2.31f}, {0.22f, 0.63f, -2.30f}), plateRear);
    }

    // One door's parts, each a node of its own directly under the body: outer
    // panel, window glass, handle, inner trim and, on the front doors, the mirror.
    void addDoor(int body, const QString& prefix)
    {
        const bool front = prefix.endsWith('f');
        const bool left = prefix.startsWith('l');
        const float z0 = front ? 0.04f : -1.06f;
        const float z1 = front ? 1.06f : 0.0f;
        const auto side = [&](MeshData mesh) { return left ? mesh : mesh.mirroredX(); };
        const QString name = prefix + "_door_";

        part(name + "cheqi", body, side(box({0.86f, 0.32f, z0}, {0.93f, 0.95f, z1})), carPaint);
        MeshData glass;
        const float topFront = front ? 0.64f : -0.02f;
        const float topRear = front ? 0.08f : -0.85f;
        glass.addSlab({0.87f, 0.955f, z1 - 0.04f}, {0.87f, 0.955f, z0 + 0.04f}, {0.755f, 1.39f, topRear},
                      {0.755f, 1.39f, topFront}, {0.008f, 0, 0});
        part(name + "glass", body, side(glass), windowGlass);
        part(name + "handle_metal", body, side(box({0.93f, 0.80f, z0 + 0.06f}, {0.945f, 0.83f, z0 + 0.21f})),
             handleChrome);
        part(name + "map_inner", body, side(box({0.84f, 0.40f, z0 + 0.04f}, {0.86f, 0.92f, z1 - 0.04f})), doorCard);
        if (!front)
            return;
        part(name + "black_plastic_1", body, side(box({0.93f, 0.95f, 0.93f}, {0.95f, 1.01f, 1.03f})), blackPlastic);
        part(name + "daochejing", body, side(box({0.95f, 0.96f, 0.92f}, {1.14f, 1.08f, 1.04f})), mirrorPaint);
        part(name + "shitiao_map_c", body, side(box({0.93f, 1.01f, 0.93f}, {0.95f, 1.02f, 1.03f})), mirrorLed);
    }

    void addWheels(int chassis)
    {
        // Cylinders around y, turned a quarter about z so that the axle runs along x.
        MeshData tyre;
        tyre.addCylinder(0.34f, 0.12f, 32);
        MeshData rim;
        rim.addCylinder(0.22f, 0.125f, 24);
        const int tyreFront = glb.addMesh("tyre_front", tyre, tyreTread);
        const int tyreRear = glb.addMesh("tyre_rear", tyre, tireRubber);
        const int rimMesh = glb.addMesh("rim", rim, rimAlloy);
        struct Wheel {
            const char* suffix;
            const char* corner;
            bool left;
            bool front;
        };
        for (const Wheel& w : {Wheel{"wfl", "fl", true, true}, Wheel{"wfr", "fr", false, true},
                               Wheel{"wrl", "rl", true, false}, Wheel{"wrr", "rr", false, false}}) {
            const float x = w.left ? 0.86f : -0.86f;
            const float z = w.front ? 1.45f : -1.45f;
            const int wheel =
                glb.addNode(QStringLiteral("wheel_%1").arg(w.suffix), chassis, {{x, 0.34f, z}, {}, {}, {}});
            const GlbBuilder::Transform turned{{}, {}, quarterTurnZ, {}};
            glb.addNode(QStringLiteral("wheel_tyre_%1").arg(w.corner), wheel, turned, w.front ? tyreFront : tyreRear);
            glb.addNode(QStringLiteral("wheel_rim_%1").arg(w.corner), wheel, turned, rimMesh);
            MeshData brake = box({0.70f, 0.40f, z - 0.15f}, {0.76f, 0.56f, z - 0.03f});
            part(QStringLiteral("caliper_%1").arg(w.corner), chassis, w.left ? brake : brake.mirroredX(),
                 w.front ? caliper : caliperPlain);
        }
    }

    void addInterior(int interior)
    {
        part("dashboard", interior, box({-0.80f, 0.80f, 0.62f}, {0.80f, 0.98f, 0.95f}), interiorMap);
        pair("seat_front_left", "seat_front_right", interior, box({0.15f, 0.36f, -0.20f}, {0.65f, 0.90f, 0.25f}),
             seatLeather);
        part("seat_rear", interior, box({-0.70f, 0.36f, -1.15f}, {0.70f, 0.88f, -0.70f}), seatLeather);
        part("interior_floor", interior, box({-0.84f, 0.32f, -1.20f}, {0.84f, 0.36f, 1.20f}), carpet);
    }
};

} // namespace

QByteArray buildCarGlb(CarVariant variant)
{
    return CarBuilder(variant).build();
}

QByteArray buildSampleGlb()
{
    GlbBuilder glb;
    const int texture = glb.addImage("sample_image", makePixels(2, 2, [](int x, int y) {
                                         return x == y ? Colour{255, 0, 0} : Colour{0, 0, 255};
                                     }));
    const int textured = glb.addMaterial("sample_textured", {1, 1, 1}, 1, 0, 0.5f, texture);
    const int plain = glb.addMaterial("sample_glass", {0.1f, 0.1f, 0.1f}, 0.4f, 0, 0.1f, -1, {}, true);
    const int root = glb.addNode("sample_root", -1, {{0, 1, 0}, {}, {}, {}});
    glb.addNode("sample_box", root, {{0.5f, 0, 0}, {}, quarterTurnZ, {}},
                glb.addMesh("sample_box", box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}), textured));
    GlbBuilder::Transform matrix;
    matrix.matrix = std::array<double, 16>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, -1, 0, 0, 1};
    glb.addNode("sample_matrix", root, matrix, glb.addMesh("sample_plate", box({0, 0, 0}, {1, 0.1f, 1}), plain, true));
    return glb.build();
}

Pixels interiorMapPixels()
{
    return makePixels(16, 16, interiorPanel);
}

Pixels tintedInteriorMapPixels(const std::array<quint8, 3>& tint)
{
    return makePixels(16, 16, [&](int x, int y) {
        // The panel's brightness (its strongest component) sets a shade of 40 %
        // to 100 % of the tint, in 1/256 steps, so no component clips and the
        // panels stay apart.
        const Colour panel = interiorPanel(x, y);
        const int brightness = std::max({panel[0], panel[1], panel[2]});
        const int shade = 102 + brightness * 154 / 255;
        Colour tinted{};
        for (size_t i = 0; i < 3; ++i)
            tinted[i] = quint8(tint[i] * shade / 256);
        return tinted;
    });
}

std::vector<CarModelFile> carModelFiles()
{
    return {
        {"solvane8.glb", CarVariant::Complete},         {"solvane8-no-lr-door.glb", CarVariant::NoLeftRearDoor},
        {"solvane8-no-hood.glb", CarVariant::NoHood},   {"solvane8-empty-rr-door.glb", CarVariant::EmptyRightRearDoor},
        {"solvane8-odd-size.glb", CarVariant::OddSize}, {"solvane8-along-x.glb", CarVariant::AlongX},
    };
}

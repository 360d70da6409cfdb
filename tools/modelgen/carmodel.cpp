/*
 * Builds a simplified car as a binary glTF from formulas, in one of several variants, and also a
 * tiny sample scene. The left half of the car's surface is a grid over stations z and section
 * parameters s; each grid cell is dealt to a part, and each part's cells, plus the folded edges
 * where it borders others, become a mesh that is mirrored to the right. CarBuilder::build() has to
 * set up the grid, then the end faces, then the materials, and only then add nodes, since each
 * stage reads what the earlier ones stored in the builder. Meshes are made in car coordinates and
 * shifted into their node's space at the end.
 */
#include "modelgen/carmodel.h"

#include "modelgen/carlayout.h"
#include "modelgen/carparts.h"
#include "modelgen/carshape.h"
#include "modelgen/cartextures.h"
#include "modelgen/glbbuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>

namespace {

using namespace carshape;

// Rotations as glTF's x, y, z, w.
constexpr double halfSqrt2 = 0.70710678;
// A quarter turn about y takes +z to +x, so a car whose nose points along +z ends up pointing
// along +x.
constexpr std::array<double, 4> quarterTurnY{0, halfSqrt2, 0, halfSqrt2};
constexpr std::array<double, 4> quarterTurnZ{0, 0, halfSqrt2, halfSqrt2}; // +y to -x
constexpr std::array<double, 4> quarterTurnBackZ{0, 0, -halfSqrt2, halfSqrt2}; // +y to +x

// The parts the cells of the body's surface are dealt to.
enum LoftPart {
    Body,
    Sill, // the black band round the bottom
    Pillar,
    Cowl,
    Hood,
    Tailgate,
    RearGlassOpening,
    FrontDoor,
    FrontFrame,
    FrontWindow,
    RearDoor,
    RearFrame,
    RearWindow,
    Windscreen,
    RoofOpening,
    QuarterOpening,
};

// Parts in one group move together; between groups runs a shut line.
int loftGroup(int part)
{
    // The default group holds what is fixed to the shell, such as sills, pillars, cowl, windscreen
    // and the roof and quarter openings, so no shut line runs between those. The numbers matter
    // elsewhere: addBody() takes every group from 3 up to be a door.
    switch (part) {
    case Hood:
        return 1;
    case Tailgate:
    case RearGlassOpening:
        return 2;
    case FrontDoor:
    case FrontFrame:
    case FrontWindow:
        return 3;
    case RearDoor:
    case RearFrame:
    case RearWindow:
        return 4;
    default:
        return 0;
    }
}

// Decides which part a point of the surface belongs to, from the bottom of the section upwards
// and, on top, from the nose backwards; later tests rely on the earlier ones having returned.
// Example: z = 0.5 is in the front door (0 to 0.97), and halfway up the greenhouse it is also
// within 0.05 to 0.86 and below 0.88, so it is FrontWindow; at z = 0.9 the same height gives
// FrontFrame.
int loftPart(double z, double s)
{
    using namespace layout;
    // Both door tests are strict, so a point exactly at doorSplit is in neither door.
    const bool frontDoor = z > doorSplit && z < frontDoorFront;
    const bool rearDoor = z > rearDoorRear && z < doorSplit;
    if (s < doorBottomS)
        return Sill;
    if (s < Ledge + 1) // lower side and ledge
        return frontDoor ? FrontDoor : rearDoor ? RearDoor : Body;
    if (s < Corner) {
        // How far up the greenhouse the point lies, as a fraction that is compared with windowTop.
        const double f = s - Glass;
        if (frontDoor)
            return z > frontWindowRear && z < frontWindowFront && f < windowTop ? FrontWindow : FrontFrame;
        if (rearDoor)
            return z > rearWindowRear && z < rearWindowFront && f < windowTop ? RearWindow : RearFrame;
        if (z > quarterWindowRear && z < quarterWindowFront && f < windowTop)
            return QuarterOpening;
        // Outside the doors and the quarter window, what is left between -2.06 and 0.98 is pillar:
        // for instance the strip from -0.97 to -1.03 between the rear door and the quarter window.
        return z > cowlRear || z < -2.06 ? Body : Pillar;
    }
    // The band between the side and the top: beside the windscreen it is the black pillar,
    // elsewhere it is painted body.
    if (s < Top)
        return z > header && z < cowlRear + 0.02 ? Pillar : Body;
    // From here on each test is only a lower limit, because the ones before have already taken
    // everything further forward. So z = 1.0 fails hoodRear (1.02), passes cowlRear (0.98) and is
    // Cowl.
    if (z > hoodFront)
        return Body;
    if (z > hoodRear)
        return Hood;
    if (z > cowlRear)
        return Cowl;
    if (z > header)
        return Windscreen;
    if (z > tailgateFront) {
        // Two openings with a painted bar between them, from -0.40 to -0.30. Below roofOpeningS
        // the roof stays painted, which leaves a rim along each side.
        const bool glass = (z > sunroofRear && z < sunroofFront) || (z > roofGlassRear && z < roofGlassFront);
        return s > roofOpeningS && glass ? RoofOpening : Body;
    }
    // Behind tailgateFront everything on top belongs to the lid; the opening is cut out of it and
    // keeps a painted frame at the front, at the rear and, below rearGlassS, at the side.
    return z > rearGlassBottom && z < rearGlassTop && s > rearGlassS ? RearGlassOpening : Tailgate;
}

// The parts of the flat end faces, numbered apart from LoftPart; the two sets must not be mixed in
// calls that take a grid and a part. CapOpening cells are never emitted: they are the holes for
// grille and intake.
enum CapPart { CapBody, CapTailgate, CapOpening };

// The texture images as PNG, encoded once per process: every variant and every
// build of the car shows the same ones.
const QByteArray& encoded(const QString& name, Pixels (*draw)())
{
    // The lock is held while drawing, so two threads that want the same image first wait for one
    // drawing rather than making two.
    static std::mutex lock;
    static std::map<QString, QByteArray> made;
    const std::lock_guard guard(lock);
    // The name alone is the key: a second drawing function under a name already used would get the
    // first one's image.
    auto found = made.find(name);
    if (found == made.end())
        found = made.emplace(name, encodePng(draw())).first;
    // The reference stays valid after the lock is released, because a std::map does not move its
    // entries when others are added and none is ever removed here.
    return found->second;
}

// encoded() takes a plain function without arguments, so the atlas's argument is fixed here.
Pixels plateAtlas()
{
    return plateAtlasPixels(256);
}

// Expects a mesh of the left half only. A mesh that already spans the centre line must be appended
// after this call, or its faces would be there twice.
MeshData bothSides(const MeshData& left)
{
    MeshData mesh = left;
    mesh.append(left.mirroredX());
    return mesh;
}

// Makes one car and is used up by it: the nodes and meshes pile up in `glb`, and part() insists on
// names that are not taken yet, so build() is to be called once per object. The grid's functions
// hold a pointer to this object, so it must not be copied or moved once the grid is set up.
class CarBuilder {
public:
    explicit CarBuilder(CarVariant variant) : variant(variant) { }

    QByteArray build()
    {
        // The caps take their outline from loft.rows, so the loft comes first.
        setUpLoft();
        frontCap = makeCap(true);
        rearCap = makeCap(false);
        // Fills the material indices that every part added below passes on.
        makeMaterials();
        GlbBuilder::Transform placement;
        if (variant == CarVariant::OddSize) {
            // glTF applies the scale before the translation. The front left wheel centre (0.79,
            // 0.34, 1.453) therefore lands at (3.08, 1.38, -0.094).
            placement.translation = QVector3D(1.5f, 0.7f, -3.0f);
            placement.scale = QVector3D(2, 2, 2);
        } else if (variant == CarVariant::AlongX) {
            placement.rotation = quarterTurnY;
        }
        const int root = glb.addNode("solvane8_stand_in", -1, placement);
        // These three group nodes get an empty transform, so parts hung directly under them can
        // use car coordinates as their offsets.
        const int body = glb.addNode("body", root, {});
        const int chassis = glb.addNode("chassis", root, {});
        const int interior = glb.addNode("interior", root, {});
        addBody(body);
        addGlass(body);
        addHood(body);
        addTailgate(body);
        addLamps(body);
        // The front plate is fixed to the body; the rear one is added by addTailgate(), under the
        // lid, so that it moves with it.
        part("chepai_front", body, plate(true), plateFront);
        for (const char* prefix : {"lf", "rf", "lr", "rr"})
            addDoor(body, prefix);
        addWheels(chassis);
        addInterior(interior);
        return glb.build();
    }

private:
    CarVariant variant;
    GlbBuilder glb;
    BodyShape shape;
    // Grids of the left half, with the centre line as their inner edge. The right half comes from
    // mirroring the meshes.
    SurfaceGrid loft, frontCap, rearCap;

    // Material indices, all zero until makeMaterials() has run. A part added earlier would quietly
    // get index 0 instead of failing.
    int carPaint = 0, bodyTexture = 0, pillarBlack = 0, windowGlass = 0, sunroofGlass = 0, lampGlass = 0,
        blackPlastic = 0, grille = 0, redPlastic = 0, mirrorPaint = 0, mirrorLed = 0, mirrorGlass = 0, headlamp = 0,
        tailLamp = 0, reflector = 0, tyreTread = 0, tireRubber = 0, rimAlloy = 0, rimCap = 0, caliper = 0,
        caliperPlain = 0, discIron = 0, interiorMap = 0, seatLeather = 0, carpet = 0, headliner = 0, display = 0,
        plateFront = 0, plateRear = 0;

    // --- Surfaces -----------------------------------------------------------------

    void setUpLoft()
    {
        using namespace layout;
        // The borders that loftPart() tests for. A cell goes to one part as a whole, so a border
        // that is not a grid line would shift to the edge of a cell; a new border in carlayout.h
        // that loftPart() uses belongs in this list too.
        const std::vector<double> fixed = {
            -endFace,         endFace,         doorSplit,      frontDoorFront,     rearDoorRear,      frontWindowRear,
            frontWindowFront, rearWindowFront, rearWindowRear, quarterWindowFront, quarterWindowRear, cowlRear,
            hoodRear,         hoodFront,       header,         sunroofFront,       sunroofRear,       roofGlassFront,
            roofGlassRear,    tailgateFront,   rearGlassTop,   rearGlassBottom,
        };
        // Stations: sparse along the flat middle, denser where the shape turns (the
        // ends, the wheel arches, the foot and head of the windscreen, the top of
        // the tailgate). Every cell is drawn on a software renderer too, so the
        // count is kept small.
        std::vector<double> values;
        for (int k = 0; k <= 16; ++k)
            values.push_back(-endFace + 2 * endFace * k / 16.0);
        // The squared step crowds the stations towards both ends: the distances from the end are
        // 0.008, 0.033, 0.075, 0.133, 0.208 and 0.3.
        for (int k = 1; k <= 6; ++k) {
            const double d = 0.3 * (k / 6.0) * (k / 6.0);
            values.push_back(endFace - d);
            values.push_back(-endFace + d);
        }
        // Even steps of angle round the arch, seen from the side. Their stations lie closest
        // together at the front and rear ends of the arch, where its edge is steepest.
        for (const WheelArch& arch : shape.arches()) {
            for (int k = 0; k <= 8; ++k)
                values.push_back(arch.z + arch.radius * std::cos(M_PI * k / 8));
        }
        for (double z : {0.20, 0.32, 0.93, 1.0, 1.06, -1.72, -1.8, -1.88, -1.96})
            values.push_back(z);
        loft.cols = mergeStations(values, fixed, 0.02);
        // Drops stations beyond the end faces, where the caps take over. The small tolerance keeps
        // the end stations themselves in spite of rounding.
        loft.cols.erase(
            std::remove_if(loft.cols.begin(), loft.cols.end(), [](double z) { return std::abs(z) > endFace + 1e-9; }),
            loft.cols.end());

        // The rows need the same care as the stations: the door's lower edge, the window top, the
        // side of the rear glass and the side of the roof openings are all rows, so that no cell
        // straddles them.
        loft.rows = {0.0, 1.0, doorBottomS};
        for (double t : {0.25, 0.5, 0.7, 0.86})
            loft.rows.push_back(Lower + t);
        for (double s :
             {2.0, 2.5, 3.0, 3.35, 3.7, 3 + windowTop, 4.0, 4.33, 4.67, 5.0, rearGlassS, roofOpeningS, 5.55, 5.8, 6.0})
            loft.rows.push_back(s);
        // std::unique only removes equal neighbours, so the sort has to come first.
        std::sort(loft.rows.begin(), loft.rows.end());
        loft.rows.erase(std::unique(loft.rows.begin(), loft.rows.end()), loft.rows.end());

        loft.point = [this](double z, double s) { return shape.point(z, s); };
        loft.normal = [this](double z, double s, int side) { return shape.normal(z, s, side); };
        loft.adjust = [this](QVector3D& p) { shape.snapToArch(p); };
        // A shut line runs only between cells of different groups. A cell left out for a wheel
        // arch is -1 and gets none, so the surface reaches right up to the arch.
        loft.gapped = [](int a, int b) { return a >= 0 && b >= 0 && loftGroup(a) != loftGroup(b); };
        // Cells inside a wheel arch are left out; the edges of those around it are
        // pulled onto the arch.
        loft.assign([this](double z, double s) { return shape.insideArch(shape.point(z, s)) ? -1 : loftPart(z, s); });
    }

    // The flat front or rear face, inside the outline of the last section.
    SurfaceGrid makeCap(bool front)
    {
        using namespace layout;
        const double z = front ? endFace : -endFace;
        // The outline uses the loft's own rows at the end station, so that the cap meets the loft
        // point for point.
        std::vector<QVector2D> outline;
        for (double s : loft.rows) {
            const QVector3D p = shape.point(z, s);
            outline.emplace_back(p.x(), p.y());
        }
        // Half-width of the face at height y, read off the outline by straight interpolation; it
        // relies on the heights not falling from one row to the next. Between (0.8, 0.3) and (0.6,
        // 0.5), height 0.4 gives t = 0.5 and a half-width of 0.7. Below the outline it gives the
        // first point's x, above it 0. The outline is captured by value because cap.adjust keeps
        // this function after makeCap() has returned.
        const auto outlineX = [outline](double y) {
            if (y <= outline.front().y())
                return double(outline.front().x());
            for (size_t k = 1; k < outline.size(); ++k) {
                if (y <= outline[k].y()) {
                    // Two rows at the same height would divide by zero without the lower limit.
                    const double t =
                        (y - outline[k - 1].y()) / std::max(1e-9, double(outline[k].y() - outline[k - 1].y()));
                    return double(outline[k - 1].x() + t * (outline[k].x() - outline[k - 1].x()));
                }
            }
            return 0.0;
        };
        // The lid's half-width on the rear face, taken from the same section corner that bounds
        // the top of the loft, so that the lid's two pieces line up.
        const double tailgateSide = shape.section(-endFace).corner1.x();

        SurfaceGrid cap;
        std::vector<double> levels;
        for (const QVector2D& p : outline)
            levels.push_back(p.y());
        std::vector<double> splitLevels = front ? std::vector<double>{intakeBottom, intakeTop, grilleBottom, grilleTop}
                                                : std::vector<double>{tailgateBottom};
        std::vector<double> extra;
        for (double y = levels.front(); y < levels.back(); y += 0.06)
            extra.push_back(y);
        // The outline's heights and the borders of the openings are passed as the fixed levels,
        // the 6 cm steps only as filling between them.
        levels.insert(levels.end(), splitLevels.begin(), splitLevels.end());
        cap.rows = mergeStations(extra, levels, 0.02);
        std::vector<double> columns;
        for (int k = 0; k <= 8; ++k)
            columns.push_back(0.11 * k);
        cap.cols = mergeStations(columns,
                                 front ? std::vector<double>{0.0, grilleHalfWidth, intakeHalfWidth}
                                       : std::vector<double>{0.0, tailgateSide},
                                 0.012);
        const float normalZ = front ? 1.0f : -1.0f;
        cap.point = [z](double x, double y) { return QVector3D(float(x), float(y), float(z)); };
        cap.normal = [normalZ](double, double, int) { return QVector3D(0, 0, normalZ); };
        // The columns are straight and the face is not: a point beyond the outline is pulled in to
        // it. Where the half-width is 0.7, the column at 0.77 moves to 0.7, and cells further out
        // shrink to nothing.
        cap.adjust = [outlineX](QVector3D& p) { p.setX(std::min(p.x(), float(outlineX(p.y())))); };
        // The only shut line on a cap is the one between the bumper and the tailgate; grille and
        // intake are holes in one panel.
        cap.gapped = [](int a, int b) { return a >= 0 && b >= 0 && a != b && a != CapOpening && b != CapOpening; };
        cap.assign([&](double x, double y) {
            // Judges the point where it will be drawn, after the same pull that cap.adjust does.
            x = std::min(x, outlineX(y));
            if (front) {
                // Example: (0.2, 0.65) lies in the grille, (0.48, 0.43) in the wider intake below
                // it, and (0.46, 0.65) is painted, being beyond the grille's 0.44.
                const bool grilleHole = x < grilleHalfWidth && y > grilleBottom && y < grilleTop;
                const bool intakeHole = x < intakeHalfWidth && y > intakeBottom && y < intakeTop;
                return grilleHole || intakeHole ? int(CapOpening) : int(CapBody);
            }
            return y > tailgateBottom && x < tailgateSide ? int(CapTailgate) : int(CapBody);
        });
        return cap;
    }

    // A piece of the body's surface over stations z0...z1 and section parameters
    // s0...s1, moved `outward` along the normal (negative: inward).
    MeshData surfacePatch(double z0, double z1, double s0, double s1, int nz, int ns, double outward) const
    {
        MeshData mesh;
        mesh.addParametric(
            [&](double u, double v) {
                // u runs along the car and v up the section. s0 must not be greater than s1, since
                // std::clamp below needs its limits in order.
                const double z = z0 + (z1 - z0) * u, s = s0 + (s1 - s0) * v;
                return shape.point(z, s) + shape.normal(z, s) * float(outward);
            },
            nz, ns,
            [&](const QVector3D& p) {
                // The normal is asked for by position alone, so the section parameter is found
                // again from the point's height. The clamp keeps a result outside the patch from
                // fetching the normal of a neighbouring surface.
                const double s = shape.sAtHeight(p.z(), p.y());
                return shape.normal(p.z(), std::clamp(s, s0, s1));
            });
        return mesh;
    }

    // A side window's glass over stations z0...z1: the greenhouse's line from the
    // belt up to `top` (a fraction of its height), carried on straight below the
    // belt so that a lowered glass disappears into the door; `inward` inside the
    // outer surface.
    MeshData sideGlass(double z0, double z1, double top, double inward) const
    {
        const auto at = [&](double z, double f) {
            const Section c = shape.section(z);
            const QVector2D d = c.corner0 - c.glass0;
            // `d` runs from the belt to the top of the greenhouse, and turning it a quarter gives
            // the outward direction: d = (-0.1, 0.4) turns into (0.4, 0.1) before scaling.
            // Negative f continues the same line below the belt.
            const QVector2D out = QVector2D(d.y(), -d.x()).normalized();
            const QVector2D p = c.glass0 + float(f) * d - out * float(inward);
            return QVector3D(p.x(), p.y(), float(z));
        };
        MeshData mesh;
        // v runs from 35 % of the greenhouse height below the belt up to `top`. One normal per
        // station is enough, since the glass is straight from bottom to top.
        mesh.addParametric([&](double u, double v) { return at(z0 + (z1 - z0) * u, -0.35 + (top + 0.35) * v); }, 10, 4,
                           [&](const QVector3D& p) { return shape.normal(p.z(), Glass + 0.5); });
        return mesh;
    }

    // Points along the body at height y, from station z0 to z1, with normals.
    void lineAtHeight(double z0, double z1, double y, int steps, double outward, std::vector<QVector3D>& points,
                      std::vector<QVector3D>& normals) const
    {
        // Adds steps + 1 points to what the vectors already hold, so callers that reuse them must
        // clear them first. z1 may lie in front of z0 or behind it; the points follow that order.
        for (int k = 0; k <= steps; ++k) {
            const double z = z0 + (z1 - z0) * k / steps;
            const double s = shape.sAtHeight(z, y);
            const QVector3D n = shape.normal(z, s);
            points.push_back(shape.point(z, s) + n * float(outward));
            normals.push_back(n);
        }
    }

    // Points across the rear at height y, from section parameter s0 to s1: for
    // each s, the station where the section reaches y.
    void lineAcrossRear(double s0, double s1, double y, int steps, double outward, std::vector<QVector3D>& points,
                        std::vector<QVector3D>& normals) const
    {
        for (int k = 0; k <= steps; ++k) {
            const double s = s0 + (s1 - s0) * k / steps;
            // Finds the station by halving the interval 40 times, which relies on the body getting
            // higher from the end face forward to -1.9. If y is not reached in between, the result
            // settles at one end of the interval rather than failing.
            double lo = -endFace, hi = -1.9;
            for (int n = 0; n < 40; ++n) {
                const double mid = (lo + hi) / 2;
                (shape.point(mid, s).y() < y ? lo : hi) = mid;
            }
            const double z = (lo + hi) / 2;
            const QVector3D n = shape.normal(z, s);
            points.push_back(shape.point(z, s) + n * float(outward));
            normals.push_back(n);
        }
    }

    // --- Materials -----------------------------------------------------------------

    void makeMaterials()
    {
        // Registers an image with this file under its name; the PNG itself is drawn only the first
        // time in the process.
        const auto image = [this](const QString& name, Pixels (*draw)()) {
            return glb.addPngImage(name, encoded(name, draw));
        };
        const int tyreImage = image("tyre_image", tyrePixels);
        const int caliperImage = image("caliper_image", caliperPixels);
        const int grilleImage = image("grille_image", grillePixels);
        const int interiorImage = image("interior_image", interiorMapPixels);
        const int bodyImage = image("body_image", bodyGrainPixels);
        const int capImage = image("rim_cap_image", rimCapPixels);
        const int lampImage = image("headlamp_image", headlampPixels);
        const int sunroofImage = image("sunroof_image", sunroofPixels);
        const int headlinerImage = image("headliner_image", headlinerPixels);
        const int screenImage = image("screen_image", screenPixels);
        const int atlasImage = image("plate_atlas_image", plateAtlas);

        const QVector3D paint(0.70f, 0.73f, 0.77f);
        const QVector3D dark(0.04f, 0.04f, 0.045f);
        carPaint = glb.addMaterial("car_paint", paint, 1, 0.8f, 0.35f);
        // Materials with an image have a white base colour, because glTF multiplies the two and
        // another colour would tint the image.
        bodyTexture = glb.addMaterial("body_texture", {1, 1, 1}, 1, 0.8f, 0.35f, bodyImage);
        pillarBlack = glb.addMaterial("pillar_black", {0.02f, 0.02f, 0.025f}, 1, 0.1f, 0.3f);
        windowGlass = glb.addMaterial("window_glass", {0.1f, 0.12f, 0.14f}, 0.35f, 0, 0.05f, -1, true);
        sunroofGlass = glb.addMaterial("sunroof_glass", {1, 1, 1}, 0.6f, 0, 0.05f, sunroofImage, true);
        lampGlass = glb.addMaterial("lamp_glass", {0.92f, 0.94f, 0.96f}, 0.22f, 0, 0.04f, -1, true);
        blackPlastic = glb.addMaterial("black_plastic", dark, 1, 0.1f, 0.55f);
        grille = glb.addMaterial("black_plastic_grille", {1, 1, 1}, 1, 0.1f, 0.55f, grilleImage);
        redPlastic = glb.addMaterial("red_plastic", {0.45f, 0.02f, 0.02f}, 1, 0.1f, 0.3f);
        // The same values as car_paint but a material of its own, so a change to one leaves the
        // other as it is.
        mirrorPaint = glb.addMaterial("mirror_paint", paint, 1, 0.8f, 0.35f);
        mirrorLed = glb.addMaterial("mirror_led", {1, 0.6f, 0.1f}, 1, 0, 0.4f);
        mirrorGlass = glb.addMaterial("mirror_glass", {0.6f, 0.62f, 0.65f}, 1, 1, 0.05f);
        headlamp = glb.addMaterial("headlamp", {1, 1, 1}, 1, 0.1f, 0.4f, lampImage);
        tailLamp = glb.addMaterial("tail_lamp", {0.7f, 0.02f, 0.02f}, 1, 0.1f, 0.4f);
        reflector = glb.addMaterial("lamp_reflector", {0.5f, 0.03f, 0.03f}, 1, 0.3f, 0.2f);
        tyreTread = glb.addMaterial("tyre_tread", {1, 1, 1}, 1, 0, 0.95f, tyreImage);
        tireRubber = glb.addMaterial("tire_rubber", {0.02f, 0.02f, 0.02f}, 1, 0, 0.95f);
        rimAlloy = glb.addMaterial("rim_alloy", {0.8f, 0.82f, 0.85f}, 1, 1, 0.3f);
        rimCap = glb.addMaterial("rim_cap", {1, 1, 1}, 1, 1, 0.3f, capImage);
        caliper = glb.addMaterial("break_caliper", {1, 1, 1}, 1, 0.35f, 0.45f, caliperImage);
        caliperPlain = glb.addMaterial("break_caliper_plain", {0.75f, 0.1f, 0.1f}, 1, 0.35f, 0.45f);
        discIron = glb.addMaterial("disc_iron", {0.42f, 0.42f, 0.44f}, 1, 0.8f, 0.45f);
        interiorMap = glb.addMaterial("interior_map_1", {1, 1, 1}, 1, 0, 0.9f, interiorImage);
        seatLeather = glb.addMaterial("seat_leather", {0.1f, 0.1f, 0.1f}, 1, 0, 0.9f);
        carpet = glb.addMaterial("interior_carpet", {0.05f, 0.05f, 0.05f}, 1, 0, 0.95f);
        headliner = glb.addMaterial("headliner_fabric", {1, 1, 1}, 1, 0, 0.95f, headlinerImage);
        display = glb.addMaterial("display_panel", {1, 1, 1}, 1, 0.2f, 0.2f, screenImage);
        // Both plates share the atlas image; which plate shows is settled by the texture
        // coordinates from plate(), not by the material.
        plateFront = glb.addMaterial("plate_front", {1, 1, 1}, 1, 0, 0.6f, atlasImage);
        plateRear = glb.addMaterial("plate_rear", {1, 1, 1}, 1, 0, 0.6f, atlasImage);
    }

    // --- Nodes -----------------------------------------------------------------------

    bool removed(const QString& name) const
    {
        // Works on name prefixes, so a new part of the left rear door or the hood must start with
        // the same prefix to disappear with the rest.
        return (variant == CarVariant::NoLeftRearDoor && name.startsWith("lr_door_"))
            || (variant == CarVariant::NoHood && name.startsWith("yinqinggai_"));
    }

    bool withoutMesh(const QString& name) const
    {
        // Unlike removed(), this keeps the nodes, at their usual places, and only leaves them
        // without geometry.
        return variant == CarVariant::EmptyRightRearDoor && name.startsWith("rr_door_");
    }

    // A node placed at the centre of its mesh (to the millimetre); the mesh is
    // given in the space of the parent's origin `parentOrigin`.
    int part(const QString& name, int parent, MeshData mesh, int material, const QVector3D& parentOrigin = {},
             bool wideIndices = false)
    {
        // A caller that wants to hang something under the new node has to check for -1 first,
        // since addNode() takes a parent of -1 for the root node.
        if (removed(name))
            return -1;
        // Both are checked in debug builds only.
        Q_ASSERT(!glb.hasNode(name));
        Q_ASSERT(!mesh.isEmpty());
        mesh.translate(-parentOrigin);
        const QVector3D c = mesh.centre();
        // The same rounded origin is taken off the mesh and given to the node, so rounding moves
        // nothing: a centre at x = 0.81234 gives a node at 0.812, and the remaining 0.00034 stays
        // in the vertices.
        const QVector3D origin(float(millimetres(c.x())), float(millimetres(c.y())), float(millimetres(c.z())));
        mesh.translate(-origin);
        // -1 stands for no mesh; the origin has been worked out from the mesh all the same.
        const int meshIndex = withoutMesh(name) ? -1 : glb.addMesh(name, mesh, material, wideIndices);
        return glb.addNode(name, parent, {origin, {}, {}, {}}, meshIndex);
    }

    // A left-side part (+x) and its mirror image on the right.
    void pair(const QString& left, const QString& right, int parent, const MeshData& mesh, int material,
              const QVector3D& parentOrigin = {})
    {
        part(left, parent, mesh, material, parentOrigin);
        part(right, parent, mesh.mirroredX(), material, parentOrigin);
    }

    // --- Body --------------------------------------------------------------------------

    static bool movesApart(int other) { return other >= 0 && loftGroup(other) != 0; }

    void addBody(int body)
    {
        using namespace layout;
        // The painted shell: the body's cells, then an edge folded inwards wherever a moving part
        // begins, so that an open door, hood or lid shows thickness and not a paper-thin skin.
        MeshData shell = emitCells(loft, Body);
        // Groups from 3 up are the doors. Depth and level offset are the same as for the edges of
        // the door skin in addDoor(), so the two faces of the gap run alongside each other.
        shell.append(emitEdges(
            loft, Body, doorDepth, [](int o) { return o >= 0 && loftGroup(o) >= 3; }, true));
        shell.append(emitEdges(loft, Body, hoodDepth + 0.01, [](int o) { return o == Hood; }));
        shell.append(emitEdges(loft, Body, tailgateDepth, [](int o) { return o == Tailgate; }));
        shell.append(emitCells(frontCap, CapBody));
        // The rims reach 35 mm back, past the grille and intake panels, which stand 30 mm behind
        // the face, so no gap shows round them.
        shell.append(emitEdges(frontCap, CapBody, 0.035, [](int o) { return o == CapOpening; }));
        shell.append(archFlares());
        part("car_body", body, bothSides(shell), carPaint, {}, true);

        // Everything black on the body in one part: pillars, sills, cowl, wheel
        // houses, underside, the well under the hood, the intake and roof rails.
        MeshData black = emitCells(loft, Pillar);
        // Pillars get an edge only towards parts that move; towards the fixed body the surface
        // simply goes on.
        black.append(emitEdges(loft, Pillar, 0.05, movesApart));
        black.append(emitCells(loft, Sill));
        black.append(emitCells(loft, Cowl));
        black.append(archLiners());
        black.append(roofRail());
        black = bothSides(black);
        // The underside already reaches from -x to +x, so it is added after the mirroring.
        black.append(underbody());
        black.append(carparts::noseWell());

        // The texture follows the position on the face and repeats every third of a metre if it
        // tiles, whatever the size of the cells.
        MeshData bumper = emitCells(
            rearCap, CapBody,
            {0, false, [](double x, double y, const QVector3D&) { return QVector2D(float(x * 3), float(y * 3)); }, {}});
        bumper.append(emitEdges(rearCap, CapBody, tailgateDepth, [](int o) { return o == CapTailgate; }));
        part("car_body_bumper_rear", body, bothSides(bumper), bodyTexture);

        // Grille and intake behind their openings in the front face.
        MeshData grilleMesh;
        const float back = float(endFace) - 0.03f;
        // The panel is 2 cm larger than the opening on every side: 0.46 to each side of the
        // centre, and from 0.51 to 0.79 in height for an opening from 0.53 to 0.77.
        grilleMesh.addParametric(
            [&](double u, double v) {
                return QVector3D(float((u - 0.5) * 2 * (grilleHalfWidth + 0.02)),
                                 float(grilleBottom - 0.02 + v * (grilleTop - grilleBottom + 0.04)), back);
            },
            2, 2, [](const QVector3D&) { return QVector3D(0, 0, 1); }, QVector2D(14, 4));
        part("grille", body, grilleMesh, grille);
        black.addParametric(
            [&](double u, double v) {
                return QVector3D(float((u - 0.5) * 2 * (intakeHalfWidth + 0.02)),
                                 float(intakeBottom - 0.02 + v * (intakeTop - intakeBottom + 0.04)), back);
            },
            2, 2, [](const QVector3D&) { return QVector3D(0, 0, 1); });
        // Added only now because the panel behind the intake had to join the mesh first.
        part("car_body_black_plastic", body, black, blackPlastic);

        part("trunk_houbeixiang", body, carparts::cargoArea(), carpet);
    }

    // Flared lips round the wheel arches, on the left side.
    MeshData archFlares() const
    {
        // (radial offset from the arch's edge, height above the body's surface)
        const std::vector<QVector2D> profile = {{-0.004f, -0.035f}, {0.0f, -0.012f},  {0.006f, 0.008f}, {0.02f, 0.019f},
                                                {0.045f, 0.019f},   {0.075f, 0.009f}, {0.1f, 0.0015f}};
        MeshData mesh;
        for (const WheelArch& arch : shape.arches()) {
            const double bottom = shape.section(arch.z).bottom;
            // The angle at which the arch, seen from the side, comes within 1 cm of the underside;
            // the lip runs from there over the top to the mirrored angle. With that height 0.17
            // below the arch's centre and a radius of 0.34 it starts at -30 degrees and ends at
            // 210. The clamp keeps asin defined where the underside is lower than the whole
            // circle.
            const double start = std::asin(std::clamp((bottom + 0.01 - arch.y) / arch.radius, -1.0, 1.0));
            mesh.addParametric(
                [&](double u, double v) {
                    const double a = start + (M_PI - 2 * start) * u;
                    const double k = v * (profile.size() - 1);
                    // Picks the segment of the profile to interpolate in. The limit makes v = 1
                    // the end of the last segment instead of a read past the last point.
                    const size_t at = std::min(size_t(k), profile.size() - 2);
                    const QVector2D p = profile[at] + float(k - at) * (profile[at + 1] - profile[at]);
                    const double r = arch.radius + p.x();
                    const double z = arch.z + r * std::cos(a), y = arch.y + r * std::sin(a);
                    return QVector3D(float(shape.lowerX(z, y) + p.y()), float(y), float(z));
                },
                14, 3, [](const QVector3D&) { return QVector3D(1, 0, 0); });
        }
        return mesh;
    }

    // The wheel houses inside the arches, on the left side.
    MeshData archLiners() const
    {
        MeshData mesh;
        for (const WheelArch& arch : shape.arches()) {
            const double bottom = shape.section(arch.z).bottom;
            const double start = std::asin(std::clamp((bottom - arch.y) / arch.radius, -1.0, 1.0));
            // A little smaller than the arch, so the liner stays just inside the edge of the body
            // and does not coincide with it.
            const double radius = arch.radius - 0.003;
            const auto at = [&](double u) { return start + (M_PI - 2 * start) * u; };
            mesh.addParametric(
                [&](double u, double v) {
                    const double a = at(u);
                    const double z = arch.z + radius * std::cos(a), y = arch.y + radius * std::sin(a);
                    // Stops 1 cm short of the outer skin, or the black liner would show through
                    // the paint at the arch.
                    const double outer = shape.lowerX(z, y) - 0.01;
                    const double x = layout::wheelHouseInner + (outer - layout::wheelHouseInner) * v;
                    return QVector3D(float(x), float(y), float(z));
                },
                20, 2, [&](const QVector3D& p) { return QVector3D(0, float(arch.y) - p.y(), float(arch.z) - p.z()); });
            // Its inner wall, down to the underside.
            mesh.addParametric(
                [&](double u, double v) {
                    const double a = at(u);
                    const double z = arch.z + radius * std::cos(a), y = arch.y + radius * std::sin(a);
                    // v = 0 is the liner's inner edge and v = 1 the underside, so the wall closes
                    // the side of the house towards the cabin.
                    return QVector3D(float(layout::wheelHouseInner), float(y + (bottom - y) * v), float(z));
                },
                14, 1, [](const QVector3D&) { return QVector3D(1, 0, 0); });
        }
        return mesh;
    }

    // The floor of the car as one sheet across both sides. Beside the wheels it narrows to the
    // inner walls of the wheel houses, as otherwise it would cover them from below.
    MeshData underbody() const
    {
        MeshData mesh;
        mesh.addParametric(
            [&](double u, double v) {
                const double z = -endFace + 2 * endFace * u;
                double half = shape.section(z).under0.x();
                for (const WheelArch& arch : shape.arches()) {
                    if (std::abs(z - arch.z) < arch.radius)
                        half = std::min(half, layout::wheelHouseInner);
                }
                return QVector3D(float((2 * v - 1) * half), float(shape.section(z).bottom), float(z));
            },
            24, 2, [](const QVector3D&) { return QVector3D(0, -1, 0); });
        return mesh;
    }

    // The left roof rail, swept along five points from station -1.66 to 0.12.
    MeshData roofRail() const
    {
        std::vector<QVector3D> points, normals;
        for (int k = 0; k <= 4; ++k) {
            const double z = -1.66 + (0.12 + 1.66) * k / 4.0;
            const double s = Top + (1 - 0.575 / shape.section(z).corner1.x());
            points.push_back(shape.point(z, s));
            normals.push_back(shape.normal(z, s));
        }
        // The first number is the height along the surface normal: the rail stands 38 mm high and
        // reaches 6 mm into the roof, so no gap shows beneath it.
        const std::vector<QVector2D> profile = {{-0.006f, -0.012f}, {0.03f, -0.011f}, {0.038f, -0.005f},
                                                {0.038f, 0.005f},   {0.03f, 0.011f},  {-0.006f, 0.012f}};
        MeshData mesh;
        mesh.addSweep(framesAlong(points, normals, {1, 0, 0}), profile, true, true);
        return mesh;
    }

    // --- Glass -------------------------------------------------------------------------

    void addGlass(int body)
    {
        using namespace layout;
        // The glass reaches past its opening on all sides and lies 4 mm above the painted surface,
        // so its border covers the rim. The two panes still keep clear of each other: this one
        // ends at -0.315, the next begins at -0.385.
        part("car_body_top_glass", body,
             bothSides(surfacePatch(sunroofRear - 0.015, sunroofFront + 0.015, roofOpeningS - 0.03, 6, 6, 4, 0.004)),
             sunroofGlass);
        part(
            "car_body_top_glass_1", body,
            bothSides(surfacePatch(roofGlassRear - 0.015, roofGlassFront + 0.015, roofOpeningS - 0.03, 6, 8, 4, 0.003)),
            sunroofGlass);
        // The windscreen and the fixed side windows behind the rear doors.
        MeshData fixed = surfacePatch(header - 0.008, cowlRear + 0.006, 4.96, 6, 10, 5, 0.002);
        // The quarter glass goes down below the belt like the door windows, though it never moves,
        // because it comes from the same function.
        fixed.append(sideGlass(quarterWindowRear - 0.01, quarterWindowFront + 0.01, windowTop + 0.012, 0.006));
        part("windshield_glass", body, bothSides(fixed), windowGlass);
    }

    // --- Hood and tailgate ---------------------------------------------------------------

    void addHood(int body)
    {
        using namespace layout;
        // The hood's nodes go straight to `glb` and not through part(), so the variant without a
        // hood has to be handled here.
        if (removed("yinqinggai_panel"))
            return;
        // The edge follows every neighbour that is not hood; cells left out (-1) do not count as
        // neighbours.
        MeshData skin = emitCells(loft, Hood);
        skin.append(emitEdges(loft, Hood, hoodDepth, [](int o) { return o >= 0 && o != Hood; }));
        skin = bothSides(skin);
        MeshData lining = bothSides(emitCells(loft, Hood, {hoodDepth, true, {}, {}}));

        // The hood is placed by a matrix: its own frame follows its slope, a few
        // degrees down towards the front, centred on the panel.
        const QVector3D c = skin.centre();
        const double angle = 4.0 * M_PI / 180.0;
        // Rounded to six places: cos is 0.997564, sin 0.069756.
        const double cs = std::round(std::cos(angle) * 1e6) / 1e6, sn = std::round(std::sin(angle) * 1e6) / 1e6;
        GlbBuilder::Transform tilt;
        // Written column by column, as glTF stores matrices. The third column (0, -sin, cos) is
        // the hood's own z axis, which dips towards the nose; the last one puts the origin at the
        // panel's centre, with x = 0 because the mesh is symmetrical.
        tilt.matrix = std::array<double, 16>{
            1, 0, 0, 0, 0, cs, sn, 0, 0, -sn, cs, 0, 0, millimetres(c.y()), millimetres(c.z()), 1};
        QMatrix4x4 placement;
        // QMatrix4x4 also keeps its data by columns, so the numbers are copied in order.
        for (int k = 0; k < 16; ++k)
            placement.data()[k] = float((*tilt.matrix)[size_t(k)]);
        // The meshes are in car coordinates. Taking them through the inverse of the very values
        // written to the file means that the node's matrix puts them back where they were.
        const QMatrix4x4 toLocal = placement.inverted();
        skin.transform(toLocal);
        lining.transform(toLocal);
        // The lining is a child with an empty transform and thus shares the hood's tilted frame
        // and its movements.
        const int hood = glb.addNode("yinqinggai_panel", body, tilt, glb.addMesh("yinqinggai_panel", skin, carPaint));
        glb.addNode("yinqinggai_lining", hood, {}, glb.addMesh("yinqinggai_lining", lining, blackPlastic));
    }

    void addTailgate(int body)
    {
        using namespace layout;
        // The lid's node sits at its top front edge, on the centre line.
        const QVector3D lidOrigin(0, float(millimetres(shape.point(tailgateFront, 6).y())), float(tailgateFront));
        // The lid is a node without a mesh; its parts hang under it and pass lidOrigin to part(),
        // which turns car coordinates into the lid's.
        const int lid = glb.addNode("trunk_lid", body, {lidOrigin, {}, {}, {}});

        MeshData skin = emitCells(loft, Tailgate);
        // Deep edges face the fixed body; the rim round the rear window gets a shallower one on
        // the next line. The test is on the group because the window opening belongs to the lid's
        // own group.
        skin.append(emitEdges(loft, Tailgate, tailgateDepth, [](int o) { return o >= 0 && loftGroup(o) != 2; }));
        skin.append(emitEdges(loft, Tailgate, 0.02, [](int o) { return o == RearGlassOpening; }));
        // The lid goes round the corner onto the rear face, so the cells of that cap join the same
        // mesh.
        skin.append(emitCells(rearCap, CapTailgate));
        skin.append(emitEdges(rearCap, CapTailgate, tailgateDepth, [](int o) { return o == CapBody; }));
        part("trunk_cheqi", lid, bothSides(skin), carPaint, lidOrigin);

        MeshData inner = emitCells(loft, Tailgate, {tailgateDepth, true, {}, {}});
        inner.append(emitCells(rearCap, CapTailgate, {tailgateDepth, true, {}, {}}));

        part("rear_window_glass", lid,
             bothSides(surfacePatch(rearGlassBottom - 0.01, rearGlassTop + 0.01, rearGlassS - 0.015, 6, 6, 5, 0.002)),
             windowGlass, lidOrigin);

        // A spoiler over the rear window, along the roof's trailing edge.
        std::vector<SweepFrame> frames;
        for (int k = -8; k <= 8; ++k) {
            // From the roof's corner (k = -8) to the middle and out to the other corner. At k = 4
            // this is Top + 0.4995; the factor 0.999 keeps the middle frame just short of the last
            // parameter. Negative k are flipped to the right.
            const double s = Top + (1 - std::abs(k) / 8.0) * 0.999;
            QVector3D p = shape.point(-1.79, s);
            if (k < 0)
                p.setX(-p.x());
            // With the frame's first direction pointing backwards, the profile's first number is
            // the distance to the rear: the spoiler stands out 9 cm.
            frames.push_back({p, {0, 0, -1}, {0, 1, 0}});
        }
        MeshData spoiler;
        spoiler.addSweep(
            frames,
            {{-0.03f, -0.004f}, {0.06f, -0.012f}, {0.09f, -0.004f}, {0.075f, 0.012f}, {0.0f, 0.02f}, {-0.035f, 0.01f}},
            true, true);
        // Only the lining is mirrored; the spoiler already runs from side to side.
        inner = bothSides(inner);
        inner.append(spoiler);
        part("trunk_lining", lid, inner, blackPlastic, lidOrigin);

        // The light bar across the tailgate, and the plate below it.
        std::vector<QVector3D> points, normals;
        lineAcrossRear(Top + 0.02, 6, tailLampHeight, 4, 0, points, normals);
        // From the right edge across the centre line to the left edge.
        std::vector<QVector3D> bar, barNormals;
        // The path comes from the left edge to the centre line. Mirrored, it gives the right half,
        // without the centre point, which the next loop adds: five points become a bar of nine,
        // none of them double.
        for (size_t k = 0; k + 1 < points.size(); ++k) {
            bar.push_back(QVector3D(-points[k].x(), points[k].y(), points[k].z()));
            barNormals.push_back(QVector3D(-normals[k].x(), normals[k].y(), normals[k].z()));
        }
        // Counts down to 0 inclusive; testing before the decrement keeps the unsigned index from
        // wrapping round.
        for (size_t k = points.size(); k-- > 0;) {
            bar.push_back(points[k]);
            barNormals.push_back(normals[k]);
        }
        // The suffix keeps the names apart from those of the corner lamps, and the bar is not
        // mirrored because it spans the lid already.
        addTailLampStack(lid, "_bar", bar, barNormals, lidOrigin, 0.016, false);
        part("chepai_rear", lid, plate(false), plateRear, lidOrigin);
    }

    // --- Lamps -----------------------------------------------------------------------------

    static constexpr double headLampHeight = 0.755;
    // Shared by the corner lamps and the lid's bar, so that they form one line when the lid is
    // shut.
    static constexpr double tailLampHeight = 0.962;

    // A flat strip along a path with its two outer edges bevelled by `round`. With proud 0.003,
    // deep 0.008, half 0.0065 and round 0.002 it reaches from 8 mm inside the surface to 3 mm
    // outside it, is 13 mm high and has a flat front of 9 mm. `round` has to stay below `half`, or
    // the front face would turn inside out.
    static MeshData bar(const std::vector<SweepFrame>& frames, float proud, float deep, float half, float round)
    {
        const std::vector<QVector2D> profile = {{-deep, -half},        {proud - round, -half}, {proud, -half + round},
                                                {proud, half - round}, {proud - round, half},  {-deep, half}};
        MeshData mesh;
        mesh.addSweep(frames, profile, true, true);
        return mesh;
    }

    void addLamps(int body)
    {
        using namespace layout;
        // Head lamps: slim bars round the front corners and across the face beside
        // the grille, and a light bar over the grille from side to side.
        std::vector<QVector3D> points, normals;
        lineAtHeight(2.04, endFace, headLampHeight, 6, 0, points, normals);
        // A copy and not a reference, as the loop below adds to the same vector, which may then
        // move its contents.
        const QVector3D corner = points.back();
        // Two more points straight across the front face, the second 12 mm short of the grille's
        // edge at x = 0.452.
        for (int k = 1; k <= 2; ++k) {
            const float x = corner.x() + (float(grilleHalfWidth + 0.012) - corner.x()) * float(k) / 2.0f;
            points.push_back({x, float(headLampHeight), float(endFace)});
            normals.push_back({0, 0, 1});
        }
        const std::vector<SweepFrame> frames = framesAlong(points, normals);
        // The lens is taller, deeper and further proud than the LED strip, which therefore lies
        // wholly inside it.
        MeshData lens = bar(frames, 0.0035f, 0.012f, 0.02f, 0.003f);
        MeshData leds = bar(frames, 0.0012f, 0.01f, 0.011f, 0.002f);
        leds.scaleUvs({5, 1});

        std::vector<SweepFrame> across;
        for (int k = 0; k <= 2; ++k) {
            const float x = float((k - 1) * (grilleHalfWidth + 0.01));
            across.push_back({{x, 0.792f, float(endFace)}, {0, 0, 1}, {0, 1, 0}});
        }
        MeshData drl = bar(across, 0.0025f, 0.01f, 0.0065f, 0.002f);
        drl.scaleUvs({5, 1});
        // Both lamps' lights and the bar in one part, their glass in another.
        MeshData lights = bothSides(leds);
        // The bar over the grille goes from x = -0.45 to 0.45 and is added unmirrored.
        lights.append(drl);
        part("qiandadeng_headlight_map_c", body, lights, headlamp);
        part("qiandadeng_headlight_glass", body, bothSides(lens), lampGlass);

        // Tail lamps wrap round the rear corners and meet the tailgate's bar.
        points.clear();
        normals.clear();
        lineAtHeight(-1.95, -2.11, tailLampHeight, 3, 0, points, normals);
        const double sCorner = shape.sAtHeight(-2.11, tailLampHeight);
        std::vector<QVector3D> rest, restNormals;
        // Stops 0.02 before Top while the lid's bar starts 0.02 after it, which leaves the shut
        // line free between them.
        lineAcrossRear(sCorner, Top - 0.02, tailLampHeight, 5, 0, rest, restNormals);
        // The second path starts where the first one ended, so its first point is skipped; two
        // points in one place would leave the sweep without a direction there.
        points.insert(points.end(), rest.begin() + 1, rest.end());
        normals.insert(normals.end(), restNormals.begin() + 1, restNormals.end());
        addTailLampStack(body, "", points, normals, {}, 0.028, true);

        // Red reflectors low in the rear bumper's corners.
        MeshData reflectorMesh;
        std::vector<SweepFrame> low;
        // Five frames from x = 0.56 to 0.64, flat on the rear face.
        for (int k = 0; k <= 4; ++k)
            low.push_back({{0.56f + 0.02f * k, 0.52f, -float(endFace)}, {0, 0, -1}, {0, 1, 0}});
        reflectorMesh = bar(low, 0.0025f, 0.01f, 0.008f, 0.002f);
        part("weideng_map_fanguangban", body, bothSides(reflectorMesh), reflector);
    }

    // A tail lamp along the path: red lens and LED line, and over the corner
    // lamps (`covered`) a clear glass. The corner lamps come in pairs: the path
    // is the left one's.
    void addTailLampStack(int parent, const QString& suffix, const std::vector<QVector3D>& points,
                          const std::vector<QVector3D>& normals, const QVector3D& origin, float half, bool covered)
    {
        const std::vector<SweepFrame> frames = framesAlong(points, normals);
        const auto sides = [&](const MeshData& mesh) { return covered ? bothSides(mesh) : mesh; };
        part("weideng_red_plastic" + suffix, parent, sides(bar(frames, 0.002f, 0.012f, half, 0.003f)), redPlastic,
             origin);
        part("weideng_map_c" + suffix, parent, sides(bar(frames, 0.003f, 0.008f, 0.0065f, 0.002f)), tailLamp, origin);
        if (covered)
            part("weideng_glass" + suffix, parent, sides(bar(frames, 0.0038f, 0.013f, half + 0.002f, 0.003f)),
                 lampGlass, origin);
    }

    // A number plate 0.39 x 0.125 whose face shows the atlas's front (mirrored) or
    // rear (upside-down) plate the right way round.
    MeshData plate(bool front) const
    {
        const float hw = 0.195f, hh = 0.0625f, depth = 0.004f;
        const float faceZ = front ? float(halfLength) : -float(halfLength);
        const float backZ = faceZ + (front ? -depth : depth);
        const float cy = front ? 0.4575f : 0.7625f;
        const QRectF r = front ? mirroredPlateRect() : flippedPlateRect();
        // Atlas positions are given in pixels of an image 1024 wide and high.
        const auto uv = [](double x, double y) { return QVector2D(float(x / 1024), float(y / 1024)); };
        // Seen from in front of the face: from the front, -x is on the left; from
        // behind, +x is.
        const float leftX = front ? -hw : hw, rightX = -leftX;
        QVector2D bl, br, tr, tl;
        if (front) { // mirrored in the atlas: the plate's left edge at the rectangle's right
            bl = uv(r.right(), r.bottom());
            br = uv(r.left(), r.bottom());
            tr = uv(r.left(), r.top());
            tl = uv(r.right(), r.top());
        } else { // upside down in the atlas: the plate's top at the rectangle's bottom
            bl = uv(r.left(), r.top());
            br = uv(r.right(), r.top());
            tr = uv(r.right(), r.bottom());
            tl = uv(r.left(), r.bottom());
        }
        const QVector3D facing(0, 0, front ? 1.0f : -1.0f);
        MeshData mesh;
        // The corners go bottom left, bottom right, top right, top left as seen from outside,
        // which is anticlockwise, the order glTF takes for a front face.
        const quint32 a = mesh.addVertex({leftX, cy - hh, faceZ}, facing, bl);
        const quint32 b = mesh.addVertex({rightX, cy - hh, faceZ}, facing, br);
        const quint32 c = mesh.addVertex({rightX, cy + hh, faceZ}, facing, tr);
        const quint32 d = mesh.addVertex({leftX, cy + hh, faceZ}, facing, tl);
        mesh.addTriangle(a, b, c);
        mesh.addTriangle(a, c, d);
        // Edges in the plate's blue.
        const QVector2D blue = uv(r.left() + 25, r.top() + 120);
        const QVector3D corners[4] = {
            {leftX, cy - hh, 0}, {rightX, cy - hh, 0}, {rightX, cy + hh, 0}, {leftX, cy + hh, 0}};
        for (int k = 0; k < 4; ++k) {
            const QVector3D p = corners[k], q = corners[(k + 1) % 4];
            // The direction from the plate's centre (0, cy) to the middle of this side. For the
            // bottom side it is (0, -0.125), which becomes (0, -1) when normalised.
            const QVector3D out = QVector3D((p + q).x(), (p + q).y() - 2 * cy, 0).normalized();
            // The edges get vertices of their own, as their normals and texture coordinates differ
            // from those of the face.
            const quint32 e0 = mesh.addVertex({p.x(), p.y(), faceZ}, out, blue);
            const quint32 e1 = mesh.addVertex({q.x(), q.y(), faceZ}, out, blue);
            const quint32 e2 = mesh.addVertex({q.x(), q.y(), backZ}, out, blue);
            const quint32 e3 = mesh.addVertex({p.x(), p.y(), backZ}, out, blue);
            mesh.addTriangle(e0, e1, e2);
            mesh.addTriangle(e0, e2, e3);
        }
        return mesh;
    }

    // --- Doors ---------------------------------------------------------------------------------

    void addDoor(int body, const QString& prefix)
    {
        using namespace layout;
        // The prefix says which door it is: the first letter gives the side, the last one front or
        // rear, so "lr" is the left rear door. All shapes are made for the left and mirrored for
        // the right.
        const bool front = prefix.endsWith('f');
        const bool left = prefix.startsWith('l');
        const auto side = [&](const MeshData& mesh) { return left ? mesh : mesh.mirroredX(); };
        const QString name = prefix + "_door_";
        const int skinPart = front ? FrontDoor : RearDoor;
        const int framePart = front ? FrontFrame : RearFrame;
        const int windowPart = front ? FrontWindow : RearWindow;
        const int group = loftGroup(skinPart);
        // The window and frame of the same door are in its group, so no edge is folded between
        // them and the skin.
        const auto otherGroup = [group](int o) { return o >= 0 && loftGroup(o) != group; };

        // Skin, card and the edges between them are offset level, so that the
        // card stands upright up to the top of the door.
        MeshData skin = emitCells(loft, skinPart);
        skin.append(emitEdges(loft, skinPart, doorDepth, otherGroup, true));
        part(name + "cheqi", body, side(skin), carPaint);

        MeshData frame = emitCells(loft, framePart);
        frame.append(emitCells(loft, framePart, {frameDepth, true, {}, {}}));
        // The frame has an outer and an inner face 25 mm apart. They are joined along the shut
        // line and round the window, though the window is in the same group.
        frame.append(emitEdges(loft, framePart, frameDepth, [&](int o) { return otherGroup(o) || o == windowPart; }));
        part(name + "frame_plastic", body, side(frame), pillarBlack);

        const double z0 = front ? frontWindowRear : rearWindowRear, z1 = front ? frontWindowFront : rearWindowFront;
        part(name + "glass", body, side(sideGlass(z0 - 0.012, z1 + 0.012, windowTop + 0.012, 0.008)), windowGlass);

        // The handle is 15 cm long, from 0.10 to 0.25 on the front door and from -0.84 to -0.69 on
        // the rear one.
        const double hz0 = front ? 0.10 : -0.84;
        std::vector<QVector3D> points, normals;
        lineAtHeight(hz0, hz0 + 0.15, 0.87, 2, 0, points, normals);
        MeshData metal = bar(framesAlong(points, normals), 0.012f, 0.006f, 0.011f, 0.006f);
        // A black strip along the top of the door, under the window; flush black
        // handles.
        const double d0 = (front ? doorSplit : rearDoorRear) + 0.01, d1 = (front ? frontDoorFront : doorSplit) - 0.01;
        std::vector<SweepFrame> belt;
        for (int k = 0; k <= 2; ++k) {
            const double z = d0 + (d1 - d0) * k / 2.0;
            const double s = Ledge + 0.8;
            belt.push_back({shape.point(z, s), shape.normal(z, s), {0, 0, 1}});
        }
        for (SweepFrame& f : belt)
            f.up = unitVector(QVector3D::crossProduct({0, 0, 1}, f.across));
        metal.append(bar(belt, 0.005f, 0.004f, 0.0065f, 0.0025f));
        part(name + "handle_metal", body, side(metal), blackPlastic);

        part(name + "map_inner", body, side(doorCard(skinPart, front)), interiorMap);

        if (front)
            addMirror(body, name, left);
    }

    // The door's inner side: the card, the sill over the window slot, an armrest.
    MeshData doorCard(int skinPart, bool front) const
    {
        using namespace layout;
        // The card uses the door's cells up to the belt row, moved inwards; the ledge above that
        // row is not copied, which leaves the window slot to be covered by the sill below.
        const int belt = nearestIndex(loft.rows, Ledge);
        const int ledgeTop = nearestIndex(loft.rows, Glass);
        const QRectF grain = interiorPanelRect(InteriorPanel::Grain);
        const QRectF accent = interiorPanelRect(InteriorPanel::Accent);
        MeshData card = emitCells(loft, skinPart,
                                  {doorDepth, true,
                                   [&](double z, double s, const QVector3D&) {
                                       // The door panels' pictures are laid over the range 1 to 2
                                       // of s and -1 to 1 of z. At s = 1.7 and z = 0.5 that is v =
                                       // 0.7, u = 0.75, in the accent band; 1 - v is used because
                                       // image rows run downwards.
                                       const double v = std::clamp((s - 1.0) / 1.0, 0.0, 1.0);
                                       const double u = std::clamp((z + 1.0) / 2.0, 0.0, 1.0);
                                       const QRectF& panel = v > 0.55 && v < 0.85 ? accent : grain;
                                       return QVector2D(float(panel.x() + u * panel.width()),
                                                        float(panel.y() + (1 - v) * panel.height()));
                                   },
                                   [&](int, int j) { return j < belt; }, true});
        // The sill: from the top of the ledge outside to the card's top edge.
        for (int i = 0; i + 1 < int(loft.cols.size()); ++i) {
            // Looks at the row just under the belt to find the columns that this door covers.
            if (loft.part(i, belt - 1) != skinPart)
                continue;
            const QVector3D p0 = gridPosition(loft, skinPart, i, ledgeTop),
                            p1 = gridPosition(loft, skinPart, i + 1, ledgeTop);
            // Has to use the same row, depth and level offset as the card, or the sill would not
            // meet its top edge.
            const QVector3D q0 = gridPosition(loft, skinPart, i, belt, doorDepth, true);
            const QVector3D q1 = gridPosition(loft, skinPart, i + 1, belt, doorDepth, true);
            const QVector2D uv(float(grain.center().x()), float(grain.center().y()));
            const quint32 a = card.addVertex(p0, {0, 1, 0}, uv), b = card.addVertex(p1, {0, 1, 0}, uv);
            const quint32 c = card.addVertex(q1, {0, 1, 0}, uv), d = card.addVertex(q0, {0, 1, 0}, uv);
            card.addTriangle(a, b, c);
            card.addTriangle(a, c, d);
        }
        // Armrest along the card.
        const double zc = front ? 0.46 : -0.50, length = front ? 0.30 : 0.24;
        const double x = shape.lowerX(zc, 0.74) - doorDepth - 0.035;
        card.append(carparts::blob({float(x), 0.745f, float(zc)}, {0.04f, 0.022f, float(length)}, 4.0, {},
                                   interiorPanelRect(InteriorPanel::Bolster), 10, 5));
        return card;
    }

    // Adds the mirror's base, housing, glass and indicator strip for a front door, worked out on
    // the left and flipped for the right.
    void addMirror(int body, const QString& name, bool left)
    {
        const auto side = [&](const MeshData& mesh) { return left ? mesh : mesh.mirroredX(); };
        const double z = 0.915, y = 1.015;
        const double s = shape.sAtHeight(z, y);
        const QVector3D foot = shape.point(z, s);
        const QVector3D n = shape.normal(z, s);
        MeshData base = carparts::blob(foot + n * 0.004f, {0.014f, 0.028f, 0.045f}, 4.0, {}, {0, 0, 1, 1}, 8, 4);
        part(name + "black_plastic_1", body, side(base), blackPlastic);

        const QVector3D centre(0.955f, 1.07f, 0.905f);
        MeshData housing = carparts::blob(centre, {0.072f, 0.05f, 0.042f}, 3.0, {}, {0, 0, 1, 1}, 16, 8);
        const float back = centre.z() - 0.03f;
        // Flattens the rear of the rounded housing: every vertex behind the plane is moved onto it
        // and made to face straight back. This must be done before the arm is added, which would
        // otherwise be cut as well.
        for (size_t i = 0; i < housing.positions.size(); ++i) {
            if (housing.positions[i].z() < back) {
                housing.positions[i].setZ(back);
                housing.normals[i] = QVector3D(0, 0, -1);
            }
        }
        // The arm from the base out to the housing.
        const std::vector<QVector2D> arm = {{-0.012f, -0.008f}, {0.012f, -0.008f}, {0.012f, 0.008f}, {-0.012f, 0.008f}};
        housing.addSweep({{foot + QVector3D(0, 0.01f, 0), {0, 0, 1}, {0, 1, 0}},
                          {QVector3D(centre.x() - 0.04f, centre.y() - 0.03f, centre.z()), {0, 0, 1}, {0, 1, 0}}},
                         arm, true, true);
        const int housingNode = part(name + "daochejing", body, side(housing), mirrorPaint);

        MeshData face;
        face.addParametric(
            [&](double u, double v) {
                // The square roots turn the ellipse into a rounded rectangle: at 45 degrees both
                // factors are 0.84 instead of 0.71. The root is taken of the absolute value and
                // the sign put back, because pow() of a negative number with a fractional exponent
                // is not a number.
                const double a = 2 * M_PI * u, r = v;
                const double c = std::cos(a), sn = std::sin(a);
                return QVector3D(float(centre.x() + 0.064 * r * std::copysign(std::pow(std::abs(c), 0.5), c)),
                                 float(centre.y() + 0.042 * r * std::copysign(std::pow(std::abs(sn), 0.5), sn)),
                                 back - 0.001f);
            },
            16, 1, [](const QVector3D&) { return QVector3D(0, 0, -1); });
        // Without a housing there is no node to hang the glass on, and -1 would make it a root
        // node.
        if (housingNode >= 0) {
            MeshData local = side(face);
            // The face hangs under the housing, in its space.
            const QVector3D housingCentre = side(housing).centre();
            // Repeats what part() did to place the housing, with the same centre and rounding. If
            // the two differed, the glass would be off by the difference.
            const QVector3D origin(float(millimetres(housingCentre.x())), float(millimetres(housingCentre.y())),
                                   float(millimetres(housingCentre.z())));
            part(name + "daochejing_jingzi", housingNode, local, mirrorGlass, origin);
        }

        std::vector<SweepFrame> strip;
        for (int k = 0; k <= 2; ++k) {
            const double zz = 0.875 + 0.08 * k / 2.0;
            const double ss = shape.sAtHeight(zz, 0.995);
            strip.push_back({shape.point(zz, ss), shape.normal(zz, ss), {0, 1, 0}});
        }
        part(name + "shitiao_map_c", body, side(bar(strip, 0.0045f, 0.004f, 0.003f, 0.0015f)), mirrorLed);
    }

    // --- Wheels ----------------------------------------------------------------------------------

    void addWheels(int chassis)
    {
        // Each wheel mesh is added once and shared by the nodes that use it. The tyres need two,
        // since the material goes with the mesh and the front tyres have a different one.
        const int tyreFront = glb.addMesh("tyre_front", carparts::tyre(), tyreTread);
        const int tyreRear = glb.addMesh("tyre_rear", carparts::tyre(), tireRubber);
        const int rimMesh = glb.addMesh("rim", carparts::rim(), rimAlloy);
        const int capMesh = glb.addMesh("rim_cap", carparts::rimCap(), rimCap);
        const int rotorMesh = glb.addMesh("rotor", carparts::rotor(), discIron);
        for (const layout::WheelPlace& w : layout::wheels) {
            const QVector3D centre(float(w.x), float(w.y), float(w.z));
            const int wheel = glb.addNode(QStringLiteral("wheel_%1").arg(w.suffix), chassis, {centre, {}, {}, {}});
            // Each wheel's outer face looks away from the car.
            const GlbBuilder::Transform turned{{}, {}, w.left ? quarterTurnBackZ : quarterTurnZ, {}};
            // The outer face of the shared meshes is at +y; the turn brings it to +x on the left
            // and to -x on the right.
            glb.addNode(QStringLiteral("wheel_tyre_%1").arg(w.corner), wheel, turned, w.front ? tyreFront : tyreRear);
            glb.addNode(QStringLiteral("wheel_rim_%1").arg(w.corner), wheel, turned, rimMesh);
            glb.addNode(QStringLiteral("wheel_cap_%1").arg(w.corner), wheel, turned, capMesh);
            glb.addNode(QStringLiteral("rotor_%1").arg(w.corner), wheel, turned, rotorMesh);
            // carparts::caliper() is given the place as if on the left, and the right one is
            // mirrored back: x = -0.791 goes in as 0.791.
            const QVector3D mirrored(std::abs(centre.x()), centre.y(), centre.z());
            const MeshData brake = carparts::caliper(mirrored, w.front);
            // Hung on the chassis and not on the wheel node, so it stays put when a wheel is
            // turned.
            part(QStringLiteral("caliper_%1").arg(w.corner), chassis, w.left ? brake : brake.mirroredX(),
                 w.front ? caliper : caliperPlain);
        }
    }

    // --- Cabin -------------------------------------------------------------------------------------

    void addInterior(int interior)
    {
        part("dashboard", interior, carparts::dashboard(), interiorMap);
        part("dash_vents", interior, carparts::dashVents(), blackPlastic);
        part("dash_screens", interior, carparts::dashScreens(), display);
        part("steer_interior", interior, carparts::steeringWheel(), seatLeather);
        MeshData seats = carparts::frontSeat(0.38);
        seats.append(carparts::frontSeat(-0.38));
        seats.append(carparts::rearSeat());
        part("seats", interior, seats, interiorMap);
        MeshData floor = carparts::cabinFloor();
        floor.append(carparts::centreConsole());
        part("interior_floor", interior, floor, carpet);

        // The roof's lining and the pillars' inner faces, under the shell.
        const int cornerRow = nearestIndex(loft.rows, Corner);
        // Limits the lining to the roof: rows from the corner up, and columns whose middle lies
        // between -2.1 and 0.26, which leaves out the body round the nose.
        const auto underRoof = [&](int i, int j) {
            const double z = (loft.cols[size_t(i)] + loft.cols[size_t(i) + 1]) / 2;
            return j >= cornerRow && z > -2.1 && z < layout::header + 0.01;
        };
        // The roof's lining is 45 mm below the outer surface, that of the pillars 30 mm inside
        // theirs.
        MeshData lining = emitCells(loft, Body, {0.045, true, {}, underRoof});
        lining.append(emitCells(loft, Pillar, {0.03, true, {}, {}}));
        part("roof_lining", interior, bothSides(lining), headliner);
    }
};

} // namespace

// Each call uses a new builder, so calls share nothing here but the encoded images, which are
// guarded by a lock.
QByteArray buildCarGlb(CarVariant variant)
{
    return CarBuilder(variant).build();
}

// A small scene that uses the main features one at a time: a textured and a see-through material,
// nested nodes, a rotation and a node placed by a matrix.
QByteArray buildSampleGlb()
{
    GlbBuilder glb;
    Pixels pixels{2, 2, {}};
    // One colour on the diagonal and another off it. The length is given with each pixel because
    // the bytes contain zeros, at which a plain string would end.
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x)
            pixels.rgba.append(x == y ? QByteArray("\xff\x00\x00\xff", 4) : QByteArray("\x00\x00\xff\xff", 4));
    }
    const int texture = glb.addImage("sample_image", pixels);
    const int textured = glb.addMaterial("sample_textured", {1, 1, 1}, 1, 0, 0.5f, texture);
    const int plain = glb.addMaterial("sample_glass", {0.1f, 0.1f, 0.1f}, 0.4f, 0, 0.1f, -1, true);
    const int root = glb.addNode("sample_root", -1, {{0, 1, 0}, {}, {}, {}});
    MeshData cube;
    cube.addBox({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    glb.addNode("sample_box", root, {{0.5f, 0, 0}, {}, quarterTurnZ, {}}, glb.addMesh("sample_box", cube, textured));
    GlbBuilder::Transform matrix;
    // By columns again: twice the size, moved by -1 in x. The slab's corner (1, 0.1, 1) goes to
    // (1, 0.2, 2), and to (1, 1.2, 2) under the raised root.
    matrix.matrix = std::array<double, 16>{2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, -1, 0, 0, 1};
    MeshData slab;
    slab.addBox({0, 0, 0}, {1, 0.1f, 1});
    glb.addNode("sample_matrix", root, matrix, glb.addMesh("sample_plate", slab, plain, true));
    return glb.build();
}

// Pairs each output file name with the variant to build for it; nothing is built here.
std::vector<CarModelFile> carModelFiles()
{
    return {
        {"solvane8.glb", CarVariant::Complete},         {"solvane8-no-lr-door.glb", CarVariant::NoLeftRearDoor},
        {"solvane8-no-hood.glb", CarVariant::NoHood},   {"solvane8-empty-rr-door.glb", CarVariant::EmptyRightRearDoor},
        {"solvane8-odd-size.glb", CarVariant::OddSize}, {"solvane8-along-x.glb", CarVariant::AlongX},
    };
}

#pragma once

// The outer shape of the stand-in car: one smooth surface lofted from cross-
// sections along the length, and a grid over it whose cells are dealt out to the
// body, the doors, the hood and the tailgate, with shut lines between them.
//
// Coordinates are the file's: the nose points to +z, the car's left side to +x,
// y is up, the floor is y = 0. The shape is made for a car 4.4 units long, so the
// file needs no normalising.
//
// A cross-section is described for the left half (x >= 0) by the parameter s in
// [0, 6], one unit per segment, from the underside to the middle of the roof:
//   0..1 Under   the turn from the underside into the side
//   1..2 Lower   the side from the sill up to the belt line (t linear in height)
//   2..3 Ledge   the small step in at the belt line below the windows
//   3..4 Glass   the greenhouse side, windows and pillars (t a fraction of its height)
//   4..5 Corner  the rounded edge of the roof, the hood or the tailgate
//   5..6 Top     across the roof, hood or windscreen to the centre line

#include "modelgen/glbbuilder.h"

#include <QVector2D>
#include <QVector3D>

#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace carshape {

constexpr double halfLength = 2.2; // the plates' faces; the end faces sit just inside
constexpr double endFace = 2.196;

// A smooth curve through (x, value) points that never overshoots between them
// (monotone cubic); flat beyond the first and last point.
class Curve {
public:
    explicit Curve(std::vector<std::pair<double, double>> points);
    double operator()(double x) const;

private:
    std::vector<double> xs, ys, slopes;
};

// Where each segment of a section begins, in s.
constexpr double Under = 0, Lower = 1, Ledge = 2, Glass = 3, Corner = 4, Top = 5;

struct WheelArch {
    double z = 0;
    double y = 0;
    double radius = 0;
};

// The cross-section at one station along the car.
struct Section {
    double bottom = 0; // underside of the sill
    double width = 0; // half-width at the widest point of the side
    double belt = 0; // top of the lower side
    double top = 0; // height of the top surface at its outer edge
    double crown = 0; // how much higher the top is on the centre line
    double ledge = 0; // how far the greenhouse steps in at the belt
    double ledgeRise = 0;
    QVector2D under0, underCorner, under1; // the Under segment, a quadratic curve
    QVector2D glass0; // bottom of the greenhouse
    QVector2D corner0, corner, corner1; // the Corner segment, a quadratic curve
};

class BodyShape {
public:
    BodyShape();

    Section section(double z) const;
    // A point of the left half; `z` is the station, `s` the section parameter.
    QVector3D point(double z, double s) const;
    // The outward normal there; `side` -1 or +1 takes the s-derivative only on
    // that side, for creases.
    QVector3D normal(double z, double s, int side = 0) const;
    // The half-width of the lower side at height y, as the Lower segment has it.
    double lowerX(double z, double y) const;
    // The s at which the section at z reaches height y (the section rises
    // monotonically with s).
    double sAtHeight(double z, double y) const;

    const std::vector<WheelArch>& arches() const { return m_arches; }
    // Whether the point lies inside a wheel arch, seen from the side.
    bool insideArch(const QVector3D& p) const;
    // Moves a point of the lower body that lies inside a wheel arch (seen from the
    // side) out to the arch's edge along the arch's radius, keeping it on the
    // surface. Returns false when the point was outside.
    bool snapToArch(QVector3D& p) const;

private:
    Section makeSection(double z) const;

    Curve bottom, width, belt, top, crown, cornerX, cornerRadius, ledge;
    std::vector<WheelArch> m_arches;
    // The last section asked for: points are mostly asked for station by station.
    mutable double m_lastZ = std::numeric_limits<double>::quiet_NaN();
    mutable Section m_last;
};

// A structured grid over a surface: columns a (along the car) and rows b, each
// cell dealt to a part. Parts that move against each other are separated by a
// shut line: the vertices on either side are pulled back by `gap`.
struct SurfaceGrid {
    std::vector<double> cols, rows;
    std::vector<bool> creaseRows; // rows where the surface may turn sharply
    std::function<QVector3D(double a, double b)> point;
    std::function<QVector3D(double a, double b, int side)> normal;
    // Applied to every emitted position (the wheel arches); may move it.
    std::function<void(QVector3D& p)> adjust;
    std::vector<int> cells; // part of each cell, (cols - 1) * (rows - 1), row by row
    std::function<bool(int partA, int partB)> gapped;
    double gap = 0.003;

    int cellCount() const { return int(cols.size() - 1) * int(rows.size() - 1); }
    int part(int i, int j) const;
    void setPart(int i, int j, int part);
    // Deals every cell by its centre.
    void assign(const std::function<int(double a, double b)>& partAt);
};

struct EmitOptions {
    double offset = 0; // moved along the inward normal (or its level part)
    bool inward = false; // faces turned to look inward (linings)
    std::function<QVector2D(double a, double b, const QVector3D& p)> uv;
    std::function<bool(int i, int j)> include; // cells to leave out
    bool level = false; // offset along the normal's horizontal part only
};

// Where the grid vertex (i, j) of `part` lands, shut-line gap and adjustment
// included, moved `offset` along the inward normal (its horizontal part when
// `level`).
QVector3D gridPosition(const SurfaceGrid& grid, int part, int i, int j, double offset = 0, bool level = false);
// The index of the grid line nearest to `value`.
int nearestIndex(const std::vector<double>& lines, double value);

// The cells of `part` as one mesh, with the shut-line gaps.
MeshData emitCells(const SurfaceGrid& grid, int part, const EmitOptions& options = {});
// Strips that close the part's edges where it meets a cell for which `along`
// holds, reaching `depth` inward (level, as EmitOptions::level); each looks
// towards the neighbouring cell.
MeshData emitEdges(const SurfaceGrid& grid, int part, double depth, const std::function<bool(int other)>& along,
                   bool level = false);

// Sorted, with values closer than `minSpacing` to a kept one dropped; the
// values in `fixed` are always kept.
std::vector<double> mergeStations(std::vector<double> values, const std::vector<double>& fixed, double minSpacing);

// Frames along a path of surface points with their normals: `across` along the
// normal, `up` square to it and to the path, turned to point up (+y) where the
// path allows, otherwise towards `fallbackUp`.
std::vector<SweepFrame> framesAlong(const std::vector<QVector3D>& points, const std::vector<QVector3D>& normals,
                                    const QVector3D& fallbackUp = {0, 1, 0});

} // namespace carshape

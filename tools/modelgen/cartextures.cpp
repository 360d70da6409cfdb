/*
 * Paints small RGBA images in code: a four-panel interior map, a sample number plate and a plate
 * atlas, and patterns for tyres, calipers, grille, lamps, screen and trim. Each public function
 * but the panel lookup hands a fixed size or its arguments, with a colour rule for one pixel, to a
 * shared loop that fills the buffer. Nothing is kept between calls and the noise is a pure hash,
 * so equal arguments give equal pixels. Both interior maps share one panel rule, and both plate
 * images share one plate painter.
 */
#include "modelgen/cartextures.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using Colour = std::array<quint8, 3>;

// Fills the buffer row by row from y = 0 with x running fastest, four bytes a pixel and alpha at
// 255. The size is widened to qsizetype before multiplying, so a large image does not overflow
// int.
Pixels makePixels(int width, int height, const std::function<Colour(int x, int y)>& colourAt)
{
    Pixels pixels{width, height, {}};
    pixels.rgba.reserve(qsizetype(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Colour c = colourAt(x, y);
            pixels.rgba.append(char(c[0])).append(char(c[1])).append(char(c[2])).append(char(255));
        }
    }
    return pixels;
}

// A small deterministic noise in [0, 1).
double hashNoise(int x, int y, int seed = 0)
{
    // Unsigned arithmetic wraps, so the mixing is well defined and repeatable. The low 24 bits
    // divided by 2^24 stay below 1, which callers rely on when they scale and truncate.
    quint32 h = quint32(x) * 374761393u + quint32(y) * 668265263u + quint32(seed) * 2147483647u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return double(h & 0xffffff) / double(0x1000000);
}

// --- Interior --------------------------------------------------------------------

Colour interiorColour(int x, int y)
{
    const int px = x % 32, py = y % 32;
    if (y < 32 && x < 32) { // quilted diamonds with perforations
        // The + 32 keeps the difference positive, as px - py can fall to -31. The period of 16
        // divides the panel's 32 pixels, so the diamonds meet when the panel repeats.
        const int d1 = (px + py) % 16, d2 = (px - py + 32) % 16;
        // Seams are tested before perforations: (2, 14) fits both patterns and must stay a seam.
        if (d1 == 0 || d2 == 0)
            return {150, 110, 80};
        if ((px % 4 == 2) && (py % 4 == 2))
            return {95, 66, 48};
        return {120, 84, 60};
    }
    if (y < 32) // bolster with a stitched seam along its middle
        return (py == 15 && px % 3 != 2) ? Colour{150, 110, 80} : Colour{60, 42, 32};
    if (x < 32) // grained soft-touch surface
        return hashNoise(px, py, 3) < 0.3 ? Colour{48, 45, 47} : Colour{40, 38, 40};
    return (py == 5 || py == 26) && px % 3 != 2 ? Colour{230, 220, 200} : Colour{210, 196, 170};
}

// --- Plate lettering ----------------------------------------------------------------

struct Glyph {
    // Must equal the length of every string in rows, because plateColour indexes them by it.
    int width;
    std::array<const char*, 7> rows;
};

// Our own blocky letters for the sample plate, "#" set.
const Glyph province{7, {".#####.", ".#.#.#.", ".#####.", "...#...", "#######", "..#.#..", ".#####."}};
const Glyph letterQ{5, {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}};
const Glyph dot{1, {".", ".", ".", "#", ".", ".", "."}};
const Glyph digit3{5, {"####.", "....#", "....#", ".###.", "....#", "....#", "####."}};
const Glyph letterN{5, {"#...#", "##..#", "#.#.#", "#.#.#", "#..##", "#...#", "#...#"}};
const Glyph letterK{5, {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}};
const Glyph digit4{5, {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}};
const Glyph digit7{5, {"#####", "....#", "...#.", "..#..", "..#..", "..#..", "..#.."}};

// Drawn left to right. The widths add up to 38, and seven gaps of one column make the text 45
// columns wide.
const std::array<const Glyph*, 8> plateText{&province, &letterQ, &dot, &digit3, &letterN, &letterK, &digit4, &digit7};

constexpr Colour plateBlue{5, 61, 153};
constexpr Colour white{255, 255, 255};

// The sample plate at (u, v) of a plate w x h pixels, read the right way round.
Colour plateColour(double u, double v, double w, double h)
{
    // The inset, radius and border are measured for a plate 722 wide and scale with w.
    const double s = w / 722.0;
    const double inset = 4 * s, radius = 26 * s, border = 9 * s;
    // Distance inside the rounded outline.
    const double x0 = inset, y0 = inset, x1 = w - inset, y1 = h - inset;
    // The nearest point of the rectangle spanned by the four corner centres. std::clamp needs its
    // bounds in order, so h must be at least 60 * s.
    const double cx = std::clamp(u, x0 + radius, x1 - radius), cy = std::clamp(v, y0 + radius, y1 - radius);
    const double fromCorner = std::hypot(u - cx, v - cy);
    const bool inCorner = (u < x0 + radius || u > x1 - radius) && (v < y0 + radius || v > y1 - radius);
    // In a corner square the depth is measured from the arc, elsewhere from the nearest straight
    // edge. With w = 722, the point (10, 10) lies 28.3 from the centre (30, 30), giving 26 - 28.3
    // = -2.3, which is outside.
    const double inside = inCorner ? radius - fromCorner : std::min({u - x0, x1 - u, v - y0, y1 - v});
    // Black marks "outside the plate"; both callers swap it for grey, so no plate colour may be
    // pure black.
    if (inside < 0)
        return {0, 0, 0};
    if (inside < border)
        return white;

    int columns = 0;
    for (const Glyph* g : plateText)
        columns += g->width + 1;
    columns -= 1;
    // The tighter limit wins. For 722 x 162 the height allows 13.4 a cell and the width 652 / 45 =
    // 14.5, so 13.4 is used.
    const double cell = std::min(0.58 * h / 7.0, (w - 70 * s) / columns);
    const double left = (w - columns * cell) / 2, top = (h - 7 * cell) / 2;
    // Floor, not truncation: a point just left of or above the text must give -1, not cell 0.
    const int gx = int(std::floor((u - left) / cell)), gy = int(std::floor((v - top) / cell));
    if (gy >= 0 && gy < 7 && gx >= 0) {
        int at = gx;
        for (const Glyph* g : plateText) {
            if (at < g->width)
                return g->rows[size_t(gy)][at] == '#' ? white : plateBlue;
            // Steps past the glyph and its gap column. For gx = 8 the first glyph leaves 0, the
            // first column of the next; for gx = 7 it leaves -1, the gap, which shows the
            // background.
            at -= g->width + 1;
            if (at < 0)
                break;
        }
    }
    return plateBlue;
}

} // namespace

Pixels interiorMapPixels()
{
    return makePixels(64, 64, interiorColour);
}

Pixels tintedInteriorMapPixels(const std::array<quint8, 3>& tint)
{
    return makePixels(64, 64, [&](int x, int y) {
        // The colour's brightness (its strongest component) sets a shade of 40 %
        // to 100 % of the tint, in 1/256 steps, so no component clips and the
        // colours stay apart.
        const Colour panel = interiorColour(x, y);
        const int brightness = std::max({panel[0], panel[1], panel[2]});
        // Brightness 0 gives 102 and 255 gives 256, the full tint. A brightness of 230 gives 102 +
        // 138 = 240, so a tint component of 200 becomes 187.
        const int shade = 102 + brightness * 154 / 255;
        Colour tinted{};
        for (size_t i = 0; i < 3; ++i)
            tinted[i] = quint8(tint[i] * shade / 256);
        return tinted;
    });
}

// Rectangles are fractions of the map and must match the quadrants in interiorColour, where 0.5 is
// 32 of 64 pixels.
QRectF interiorPanelRect(InteriorPanel panel)
{
    switch (panel) {
    case InteriorPanel::Quilted:
        return {0, 0, 0.5, 0.5};
    case InteriorPanel::Bolster:
        return {0.5, 0, 0.5, 0.5};
    case InteriorPanel::Grain:
        return {0, 0.5, 0.5, 0.5};
    case InteriorPanel::Accent:
        break;
    }
    return {0.5, 0.5, 0.5, 0.5};
}

Pixels samplePlatePixels(int width, int height)
{
    return makePixels(width, height, [&](int x, int y) -> Colour {
        const Colour c = plateColour(x + 0.5, y + 0.5, width, height);
        return c == Colour{0, 0, 0} ? Colour{190, 192, 196} : c;
    });
}

Pixels plateAtlasPixels(int size)
{
    // Layout is worked out on a 1024 grid whatever the size; at 512, pixel 0 has its centre at
    // 1.0.
    const double scale = size / 1024.0;
    const QRectF mirrored = mirroredPlateRect(), flipped = flippedPlateRect();
    return makePixels(size, size, [&](int x, int y) -> Colour {
        const double gx = (x + 0.5) / scale, gy = (y + 0.5) / scale; // on the 1024 grid
        for (const auto& [rect, mirror] : {std::pair{mirrored, true}, std::pair{flipped, false}}) {
            if (!rect.contains(gx, gy))
                continue;
            double u = gx - rect.x(), v = gy - rect.y();
            // plateColour draws the right way round, so one copy is reversed left to right and the
            // other top to bottom by changing the lookup point.
            if (mirror)
                u = rect.width() - u;
            else
                v = rect.height() - v;
            const Colour c = plateColour(u, v, rect.width(), rect.height());
            return c == Colour{0, 0, 0} ? Colour{190, 192, 196} : c;
        }
        if (gx > 900 && gy > 900 && gx + gy > 1880)
            return {200, 40, 40}; // orientation mark
        // Lines are 2 grid units wide, so a size of at least 512 is needed for each to catch a
        // pixel centre.
        const bool line = std::fmod(gx, 64.0) < 2 || std::fmod(gy, 64.0) < 2;
        return line ? Colour{160, 162, 168} : Colour{190, 192, 196};
    });
}

Pixels tyrePixels()
{
    return makePixels(64, 32, [](int x, int y) -> Colour {
        const double v = (y + 0.5) / 32.0;
        if (v < 0.3 || v > 0.7) { // sidewalls: a raised ring and faint lettering
            // Row centres are 1/32 apart, so each ring is a single row: row 4 at 0.141 and row 27
            // at 0.859.
            const bool ring = std::abs(v - 0.14) < 0.02 || std::abs(v - 0.86) < 0.02;
            const bool letters =
                (std::abs(v - 0.2) < 0.04 || std::abs(v - 0.8) < 0.04) && (x / 2) % 5 < 3 && x % 16 < 9;
            return ring ? Colour{38, 38, 40} : letters ? Colour{40, 40, 42} : Colour{26, 26, 28};
        }
        const bool groove = std::abs(v - 0.42) < 0.015 || std::abs(v - 0.58) < 0.015 || std::abs(v - 0.5) < 0.012;
        // Slots cut only the shoulders outside the outer grooves. Their step of 8 divides the
        // width of 64, so they run on evenly when the image repeats along x.
        const bool slot = (x % 8 == 0) && (v < 0.42 || v > 0.58);
        const bool sipe = (x % 8 == 4) && std::abs(v - 0.5) > 0.02 && std::abs(v - 0.5) < 0.08;
        return groove || slot ? Colour{10, 10, 11} : sipe ? Colour{18, 18, 19} : Colour{30, 30, 32};
    });
}

Pixels caliperPixels()
{
    return makePixels(16, 16, [](int x, int y) -> Colour {
        // Leaves three white dashes, at x 4-5, 7-8 and 10-11.
        return (y == 7 || y == 8) && x > 2 && x < 13 && x % 3 != 0 ? Colour{255, 255, 255} : Colour{200, 30, 30};
    });
}

Pixels grillePixels()
{
    // Hexagons in rows offset by half a cell; the edges bright, the holes dark.
    return makePixels(32, 32, [](int x, int y) -> Colour {
        const double cellW = 16, cellH = 16;
        const int row = int(y / cellH);
        const double ox = std::fmod(x + (row % 2 ? cellW / 2 : 0), cellW) - cellW / 2;
        const double oy = std::fmod(double(y), cellH) - cellH / 2;
        // The largest distance along the hexagon's side normals, 0.866 and 0.5 being the cosine
        // and sine of 30 degrees. The cell centre gives 0, a hole; ox = -8, oy = 0 gives 6.9, the
        // bright edge. Two cells by two rows fill the image, so the offset rows repeat without a
        // break.
        const double hex = std::max(std::abs(ox) * 0.866 + std::abs(oy) * 0.5, std::abs(oy));
        return hex > 6.2 ? Colour{58, 58, 64} : hex > 5.2 ? Colour{30, 30, 34} : Colour{8, 8, 10};
    });
}

Pixels bodyGrainPixels()
{
    return makePixels(16, 16, [](int x, int y) -> Colour {
        // Gives 236 to 247, since the noise never reaches 1.
        const int v = 236 + int(hashNoise(x, y, 7) * 12);
        return {quint8(v), quint8(v), quint8(v)};
    });
}

Pixels rimCapPixels()
{
    return makePixels(32, 32, [](int x, int y) -> Colour {
        // 15.5 is the middle of pixels 0 to 31, which keeps the disc and its diagonal cross
        // symmetric.
        const double dx = x - 15.5, dy = y - 15.5;
        const double r = std::hypot(dx, dy);
        if (r > 14)
            return {170, 172, 176};
        const bool mark = std::abs(dx) < 7 && std::abs(dy) < 7 && (std::abs(dx - dy) < 1.6 || std::abs(dx + dy) < 1.6);
        return mark ? Colour{235, 236, 240} : Colour{40, 42, 46};
    });
}

Pixels headlampPixels()
{
    return makePixels(64, 8, [](int x, int y) -> Colour {
        const bool segment = x % 8 < 6 && y > 1 && y < 6;
        return segment ? Colour{236, 240, 248} : Colour{70, 72, 78};
    });
}

Pixels sunroofPixels()
{
    return makePixels(32, 32, [](int x, int y) -> Colour {
        const int edge = std::min({x, y, 31 - x, 31 - y});
        // The outer two pixels are solid and the next two a checkerboard, a stepped fade into the
        // glass colour.
        const bool dotted = edge < 4 && ((x + y) % 2 == 0);
        return edge < 2 || dotted ? Colour{4, 4, 5} : Colour{14, 16, 19};
    });
}

Pixels headlinerPixels()
{
    return makePixels(16, 16, [](int x, int y) -> Colour {
        const int v = 186 + int(hashNoise(x, y, 11) * 14);
        // Green and blue sit slightly below red for a warm tone; v runs from 186 to 199, so
        // nothing wraps.
        return {quint8(v), quint8(v - 2), quint8(v - 6)};
    });
}

Pixels screenPixels()
{
    return makePixels(64, 32, [](int x, int y) -> Colour {
        if (x < 2 || y < 2 || x > 61 || y > 29)
            return {6, 6, 8};
        if (x < 22) { // a map tile
            // Integer division makes the sloping road climb in steps: y is 13 at x = 2 and 19 at x
            // = 21. The other road is the column x = 9.
            const bool road = std::abs(y - 16 - (x - 12) / 3) < 1 || x == 9;
            return road ? Colour{90, 150, 210} : Colour{24, 40, 52};
        }
        // The y limits leave two rows of tiles, 4-13 and 16-25. Without y > 3 the negative
        // remainders above row 4 would also pass as tile.
        const bool tile = (x - 24) % 13 < 11 && (y - 4) % 12 < 10 && y > 3 && y < 28;
        return tile ? Colour{34, 38, 48} : Colour{12, 13, 16};
    });
}

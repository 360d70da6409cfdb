#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>
#include <QUrl>

// The studio every 3D scene of the car is lit by: a dark room with one bright
// horizon band just below the middle, which draws a long highlight along the flanks.

// 256 x 128 pixels, ARGB32 premultiplied, opaque: a vertical linear gradient from
// the top edge to the bottom edge with the stops
//   0.0 grey 0.05, 0.4 (0.13, 0.16, 0.20), 0.5 (0.80, 0.85, 0.92),
//   0.58 (0.10, 0.11, 0.13), 1.0 grey 0.02.
QImage studioEnvironmentImage();

// The intensity of the lighting environment in front of a background: 0.7 when the
// background is dark (0.2126 R + 0.7152 G + 0.0722 B of its sRGB components below
// 0.45), else 0.38; an invalid colour gives 0.38.
double environmentIntensity(const QColor& background);

// The exposure a Qt Quick 3D light probe of the studio is shown at for a lighting
// environment of the given intensity. Qt Quick 3D takes a probe's light through
// the curve 1 - e^(-light * exposure), made for probes of high dynamic range; the
// studio is a picture whose room is, in linear light, 0.004 to 0.03 and whose band
// is at most 0.83. At the intensity itself the studio hardly reaches the car: the
// metallic paints mirror the room, and a silver flank under the home lights reads a
// quarter of its paint. Its light is carried at studioProbeScale times the
// intensity, which shows a silver flank as its paint in front of a dark page and
// within a fifth of it in front of the white one, where the intensity is lower; the
// ratio between the two intensities is kept.
inline constexpr double studioProbeScale = 30;
double probeExposure(double environmentIntensity);

// The studio image as a Radiance HDR file (RGBE, run-length encoded scan lines, top
// row first), its sRGB pixels turned into linear light. Qt Quick 3D takes it as a
// light probe; balsam bakes it into a prefiltered .ktx.
QByteArray studioProbeHdr();

// Where a light probe baked at build time is looked for: "resources" beside the
// executable.
QString studioProbeResourceDir();
inline constexpr const char* bakedStudioProbeName = "studio-probe.ktx";

// The light probe a scene should load: the baked "studio-probe.ktx" in resourceDir
// when it is there and not empty (it loads in a fraction of a second); otherwise
// studioProbeHdr() written once per process into the cache folder, which Qt Quick 3D
// prefilters when it loads it (many seconds on a software renderer). An empty URL
// when that file cannot be written.
QUrl studioLightProbeSource(const QString& resourceDir = studioProbeResourceDir());

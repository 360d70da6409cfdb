#pragma once

#include <QByteArray>

// A baked light probe is a KTX 1.1 cube map whose mip levels hold the environment
// prefiltered for rising roughness. balsam bakes it at 512 x 512 per face whatever
// the source, which is far finer than the 256 x 128 studio image it comes from and
// costs about 17 MB in the file and again in the texture.
//
// shrunkProbeKtx keeps every level (the shader maps roughness over the level count)
// and scales each one down by factor (a power of two), averaging factor x factor
// texels. Only little-endian, uncompressed RGBA half-float cube maps without array
// layers are taken; the key/value data is kept. Anything else, a factor that is not
// a power of two or would shrink the smallest level below one texel, and a file
// whose sizes do not add up give an empty array.
QByteArray shrunkProbeKtx(const QByteArray& ktx, int factor);

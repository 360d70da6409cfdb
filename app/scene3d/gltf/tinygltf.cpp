// The one translation unit that holds tinygltf's implementation. Configured for
// untrusted input: no file-system access at all (external buffers fail to load,
// external images stay undecoded and are refused by the reader), no stb image
// code (the reader decodes images itself), no writer.
#include "scene3d/gltf/tinygltfconfig.h"

#include <fstream> // the writer, unused here, needs it even without file-system support

#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>

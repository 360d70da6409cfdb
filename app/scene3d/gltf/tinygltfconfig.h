#pragma once

// Every file that includes tiny_gltf.h includes this first, so that the
// declarations agree with the implementation in tinygltf.cpp.
#define TINYGLTF_NO_FS
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE

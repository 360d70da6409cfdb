#pragma once

// The stand-in car model: a recognisable car made of boxes, slabs and
// cylinders whose node and material names are the ones the scene code looks
// for, plus variants for tests. Front is +z, the car's left is +x, y is up;
// units are metres, wheels stand on y = 0.

#include "modelgen/glbbuilder.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

enum class CarVariant {
    Complete,
    NoLeftRearDoor, // no node of the left rear door at all
    NoHood, // no hood panel
    EmptyRightRearDoor, // the right rear door's nodes exist but carry no meshes
    OddSize, // twice the size, off centre and above the floor
    AlongX, // turned a quarter about y: the car's length runs along x
};

QByteArray buildCarGlb(CarVariant variant);

// A small file for fuzzing seeds: a textured box, a node given as a matrix,
// 16- and 32-bit indices.
QByteArray buildSampleGlb();

struct CarModelFile {
    QString fileName;
    CarVariant variant;
};

// The files the generator writes, the complete model first.
std::vector<CarModelFile> carModelFiles();

// The complete car's "interior_map_1" texture: 16 x 16 pixels, RGBA, top row
// first, in four 8 x 8 panels of different colours.
Pixels interiorMapPixels();
// The same panels in one colour: each takes `tint` (sRGB bytes) at 40 % to 100 %
// of its strength, following the panel's brightness. The app's interior
// textures for the tints other than the original.
Pixels tintedInteriorMapPixels(const std::array<quint8, 3>& tint);

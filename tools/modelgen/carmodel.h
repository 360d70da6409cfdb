#pragma once

// The stand-in car model: a large SUV with opening doors, hood and tailgate, a
// cabin, wheels, lamps and plates, whose node and material names are the ones the
// scene code looks for, plus variants for tests. Front is +z, the car's left is
// +x, y is up. The file is already normalised: 4.4 units long along z, centred
// on x and z, standing on y = 0, so every fixed coordinate of the scenes lands
// on the part it means.

#include "modelgen/cartextures.h"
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

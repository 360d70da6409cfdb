#pragma once

#include "cloudsim/cloudsim.h"

// The model-download server: route "model", GET modelDownloadBaseURL followed by
// modelFileName, answers the stand-in car model (the generator's complete car,
// modelByteCount bytes whose SHA-256 is modelSha256, content type
// "model/gltf-binary").
//
// Faults are scripted on the route with variations of modelAnswer(): a status with
// a body (SimAnswer::raw), noLength, cutAfter (truncated), pieceSize with
// pieceDelayMs (slow), delayMs, or another body (wrong size, corrupt content).
void addModelRoutes(CloudSim& sim);

// The route's own answer: the whole model with its length.
SimAnswer modelAnswer();

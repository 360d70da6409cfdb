#pragma once

// The engine bay the car shows under its open hood, which the model itself does
// not have: a dark floor, a dark cover plate shaped like the hood, and the brand
// lettering on it. Every node made here is named "enginebay…", so the material
// restyling leaves it alone.

#include <QImage>
#include <QList>

class QQuick3DObject;
class SceneFactory;

// 1024 x 642, transparent: "TOVREN" in the heavy system font at 210 pixels (less
// when that font is too wide for the word to fit), white 0.93, 31 pixels of
// spacing after each letter, centred (the trailing spacing taken back by half).
QImage engineCoverLettering();

// Builds the bay into the car's normalised container `root` (positions in its
// space), below the hood ("yinqinggai_panel"), once per loaded model: the back
// plate "enginebayBackPlate", the cover plate "enginebayCoverPlate" (a copy of the
// hood whose parts are all "enginebayCoverPart", dark, its top at y = 0.6, staying
// with the body when the hood opens) and the lettering "enginebayCoverLetters"
// lying on the cover. Returns the three nodes in that order; nothing without a
// hood that has a parent.
QList<QQuick3DObject*> buildEngineBay(SceneFactory& factory, QQuick3DObject* root);

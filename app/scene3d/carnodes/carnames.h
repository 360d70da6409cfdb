#pragma once

// The names by which the program finds the parts of a car model. The model file
// is known only through its node and material names: every part that moves or is
// dressed is found by a text test on its lower-cased name (a node without a name
// counts as the empty name). All name tests of the program live here.
//
// A collection is "topmost": once a node matches, none of its descendants is
// collected again (they move with it). The node the walk starts from is never
// collected itself. Results come in depth-first order.

#include <QList>
#include <QString>
#include <QStringList>

class QQuick3DObject;

// The node's name, lower-cased.
QString lowerName(const QQuick3DObject* node);

// --- Queries -------------------------------------------------------------------

// The topmost descendants of `root` whose name contains `text`.
QList<QQuick3DObject*> collectNodesContaining(QQuick3DObject* root, const QString& text);
// The topmost descendants whose name contains `required` and at least one of `texts`.
QList<QQuick3DObject*> collectNodesContainingAny(QQuick3DObject* root, const QString& required,
                                                 const QStringList& texts);
// The topmost descendants whose name ends with `suffix`.
QList<QQuick3DObject*> collectNodesBySuffix(QQuick3DObject* root, const QString& suffix);
// The node itself when it carries geometry, then every descendant that does, in
// depth-first order.
QList<QQuick3DObject*> geometryNodes(QQuick3DObject* node);

// --- Moving parts ----------------------------------------------------------------

// The door assemblies left front, right front, left rear, right rear: the order of
// the car state's doors and windows. A door's parts are
// collectNodesContaining(root, prefix).
QStringList doorPrefixes();
// The two doors that carry the outside mirrors, left then right.
QStringList mirrorDoorPrefixes();
// The wheels front left, front right, rear left, rear right, found with
// collectNodesBySuffix.
QStringList wheelSuffixes();

// Among a door's geometry: its body panels, which set the door's hinge box.
bool isDoorPanel(const QString& name);
// Among a door's topmost parts: its window glass (the first match).
bool isDoorGlass(const QString& name);
// The parts of the outside mirror on the door with `prefix`.
QList<QQuick3DObject*> collectMirrorParts(QQuick3DObject* root, const QString& prefix);
// Among the mirror parts: the housing, whose parent carries the mirror pivot.
bool isMirrorHousing(const QString& name);

QList<QQuick3DObject*> collectSunroofNodes(QQuick3DObject* root);
QList<QQuick3DObject*> collectTrunkNodes(QQuick3DObject* root); // the trunk lid
// The trunk parts that set the trunk's hinge box.
bool isTrunkPart(const QString& name);
QList<QQuick3DObject*> collectHoodNodes(QQuick3DObject* root); // the hood panel

// --- Dressed parts (tested node by node; names in any case) ---------------------

bool isPlate(const QString& name);
bool isHeadlamp(const QString& name);
bool isTailLamp(const QString& name);
// Nodes the program adds to the model itself (ambient strips, engine bay); the
// material restyling leaves them alone.
bool isProgramAdded(const QString& name);
// Window glass as seen from inside the cabin (lamp glass excluded).
bool isCabinGlass(const QString& name);
// The material that takes the tinted interior texture (a material name).
bool isInteriorMaterial(const QString& materialName);

#pragma once

// A reflection of part of a scene: a copy of a subtree, mirrored in the plane y = 0
// of the subtree's parent, that keeps following the original. Every later change of
// an original node's position, rotation, scale, visibility or opacity, and of an
// original model's materials, is made to its copy as well, the changed property
// alone. The copy shares the meshes and textures but has material objects of its
// own, which cull front faces (the mirroring turns the faces inside out). It
// cannot be picked and is not a descendant of the original, so name lookups,
// bounds and hit tests on the original never meet it.
//
// The copy can live in another scene, for a view of its own that draws the
// reflection (at a lower resolution, under the view of the original): its holder
// then stands in for the original's parent, and follow() keeps that view's camera
// where the original's is.
//
// The structure is copied once: nodes added to or moved within the original
// afterwards are not followed. Main thread only.

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

class QQuick3DObject;
class SceneFactory;

class MirroredCopy : public QObject {
    Q_OBJECT

public:
    // Copies `original` under a new node that mirrors y, made under `holder` or,
    // without one, under the original's parent; nothing is made when `original` has
    // no parent node. A holder must stand where the original's parent stands.
    MirroredCopy(QQuick3DObject* original, SceneFactory& factory, QQuick3DObject* holder = nullptr,
                 QObject* parent = nullptr);
    // Removes the copy from the scene.
    ~MirroredCopy() override;

    // The node holding the copy (scale (1, -1, 1)); nullptr when nothing was made.
    QQuick3DObject* mirror() const { return m_mirror; }
    // The copy of a node of the original subtree, or nullptr.
    QQuick3DObject* copyOf(const QQuick3DObject* original) const;

    // Keeps `twin`, a node outside the copy, where `original` is from now on (not
    // mirrored, and without their children).
    void follow(QQuick3DObject* original, QQuick3DObject* twin);

private slots:
    void syncNode();
    void syncMaterials();

private:
    void pair(QQuick3DObject* original, QQuick3DObject* copy);
    // The notify signals of the followed properties of a type, in their order (-1
    // for one it lacks).
    const QList<int>& notifiersOf(const QMetaObject* meta);
    void track(QQuick3DObject* original, QQuick3DObject* copy);
    // Every followed property, or the one named.
    void syncFrom(const QObject* original);
    void syncProperty(const QObject* original, const char* property);

    QPointer<QQuick3DObject> m_mirror;
    QHash<const QObject*, QQuick3DObject*> m_copies; // original node -> copy
    QHash<const QObject*, QQuick3DObject*> m_materialCopies; // original's ModelState -> copy
    QHash<const QMetaObject*, QList<int>> m_notifiers;
};

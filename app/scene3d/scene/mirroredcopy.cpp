/*
 * Keeps a reflected clone of a node subtree in step with its original by listening to the
 * original's change signals. The constructor clones the subtree, hangs it under a node scaled by
 * -1 in y and pairs the two trees node by node. Both pair() and follow() register nodes through
 * track(), which fills m_copies and connects the signals. After that the sync slots look up the
 * sender's copy in the hashes and write the change to it.
 */
#include "scene3d/scene/mirroredcopy.h"

#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/scenenodes.h"
#include "scene3d/scene/sceneobjects.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QQuick3DObject>

namespace {

// The order matters: an entry's place here is also its place in each list of m_notifiers, and
// syncNode() turns that place back into a name.
const char* const followedProperties[] = {"position", "rotation", "scale", "visible", "opacity"};

} // namespace

MirroredCopy::MirroredCopy(QQuick3DObject* original, SceneFactory& factory, QQuick3DObject* holder, QObject* parent)
    : QObject(parent)
{
    QQuick3DObject* parentOfOriginal = parentNode(original);
    if (!parentOfOriginal)
        return;
    // Cloning comes before the mirror node is made, so a failed clone leaves no empty node behind
    // and mirror() stays nullptr.
    QQuick3DObject* copy = cloneNode(original, factory);
    if (!copy)
        return;
    m_mirror = factory.createNode(holder ? holder : parentOfOriginal);
    setScale(m_mirror, QVector3D(1, -1, 1));
    // The QObject parent makes the mirror node own the copy, so deleting the mirror deletes the
    // copy. The item parent is what places the copy in the scene.
    copy->setParent(m_mirror);
    copy->setParentItem(m_mirror);
    pair(original, copy);
}

MirroredCopy::~MirroredCopy()
{
    // The QPointer is null if the scene has already destroyed the node, and deleting null does
    // nothing.
    delete m_mirror.data();
}

QQuick3DObject* MirroredCopy::copyOf(const QQuick3DObject* original) const
{
    return m_copies.value(original);
}

void MirroredCopy::follow(QQuick3DObject* original, QQuick3DObject* twin)
{
    if (!original || !twin || !m_mirror)
        return;
    // Signals report only later changes, so the present values are copied once right after
    // connecting. The twin goes into the same hash as the copies, so copyOf() then returns it for
    // this original.
    track(original, twin);
    syncFrom(original);
}

const QList<int>& MirroredCopy::notifiersOf(const QMetaObject* meta)
{
    // The lookup by name is done once per type, then reused for all nodes of that type. A missing
    // property still takes a slot as -1, which keeps the later places aligned with
    // followedProperties.
    auto known = m_notifiers.find(meta);
    if (known == m_notifiers.end()) {
        QList<int> signalIndices;
        for (const char* property : followedProperties) {
            const int index = meta->indexOfProperty(property);
            signalIndices.append(index < 0 ? -1 : meta->property(index).notifySignalIndex());
        }
        known = m_notifiers.insert(meta, signalIndices);
    }
    return *known;
}

void MirroredCopy::track(QQuick3DObject* original, QQuick3DObject* copy)
{
    m_copies.insert(original, copy);
    // The signals are known only by index, so the connection needs the slot as a QMetaMethod too.
    // The text must match the slot's signature, and syncNode() must remain a slot to be found.
    const QMetaMethod sync = metaObject()->method(metaObject()->indexOfSlot("syncNode()"));
    const QMetaObject* meta = original->metaObject();
    for (int signalIndex : notifiersOf(meta)) {
        if (signalIndex >= 0)
            connect(original, meta->method(signalIndex), this, sync);
    }
    // The entry goes with its node, so a later object at the same address is not taken for the old
    // one. The pointer serves only as a key here.
    connect(original, &QObject::destroyed, this, [this](QObject* gone) { m_copies.remove(gone); });
}

// The original and its copy have the same shape: the copy's children are the
// copies of the original's children, in order.
void MirroredCopy::pair(QQuick3DObject* original, QQuick3DObject* copy)
{
    track(original, copy);
    setPickable(copy, false);
    if (ModelState* state = ModelState::of(copy))
        state->setMirrored(true);
    if (ModelState* state = ModelState::of(original)) {
        m_materialCopies.insert(state, copy);
        connect(state, &ModelState::materialsChanged, this, &MirroredCopy::syncMaterials);
    }

    const QList<QQuick3DObject*> originals = childNodes(original);
    const QList<QQuick3DObject*> copies = childNodes(copy);
    // Pairing is by position and stops at the end of the shorter list.
    for (qsizetype i = 0; i < originals.size() && i < copies.size(); ++i)
        pair(originals[i], copies[i]);
}

// Copies the one property whose change was signalled.
void MirroredCopy::syncNode()
{
    const QObject* original = sender();
    if (!original)
        return;
    // The sender's signal index uses the same numbering as the cached notify indices. A change of
    // visibility is found at place 3, which is "visible" in followedProperties. An unknown type
    // yields an empty list and so -1.
    const qsizetype followed = m_notifiers.value(original->metaObject()).indexOf(senderSignalIndex());
    if (followed >= 0)
        syncProperty(original, followedProperties[followed]);
}

void MirroredCopy::syncFrom(const QObject* original)
{
    for (const char* property : followedProperties)
        syncProperty(original, property);
}

void MirroredCopy::syncProperty(const QObject* original, const char* property)
{
    QQuick3DObject* copy = m_copies.value(original);
    if (!copy || !m_mirror)
        return;
    // The cast holds because track() enters only QQuick3DObject pointers as keys, and a copy was
    // found for this one.
    if (qstrcmp(property, "rotation") == 0)
        setRotation(copy, rotation(static_cast<const QQuick3DObject*>(original)));
    else
        copy->setProperty(property, original->property(property));
}

void MirroredCopy::syncMaterials()
{
    const auto* state = qobject_cast<const ModelState*>(sender());
    QQuick3DObject* copy = m_materialCopies.value(state);
    if (state && copy && m_mirror)
        setMaterials(copy, state->materials());
}

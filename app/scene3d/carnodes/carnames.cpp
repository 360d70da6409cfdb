/*
 * Finds the parts of a loaded car by testing lower-cased node names for a substring, prefix,
 * suffix or whole name. The queries that look for named parts share one depth-first walk, which
 * lowers a node's name and hands it to the query's test. The predicates that take a name from a
 * caller lower it themselves. Nothing is kept between calls, so a result reflects the tree as it
 * stood at that moment, and nodes moved under a pivot are met in their new place by later walks.
 */
#include "scene3d/carnodes/carnames.h"

#include "scene3d/scene/scenenodes.h"

#include <algorithm>
#include <functional>

namespace {

// The comparison is case-sensitive, so the caller passes a name it has already lowered and
// patterns written in lower case. An empty list gives false.
bool containsAny(const QString& lowered, std::initializer_list<QLatin1StringView> texts)
{
    return std::any_of(texts.begin(), texts.end(), [&](QLatin1StringView text) { return lowered.contains(text); });
}

// Walks the descendants of `root` depth first, children in order, and collects a
// node whose lower-cased name matches without looking further below it.
QList<QQuick3DObject*> collectTopmost(QQuick3DObject* root, const std::function<bool(const QString&)>& matches)
{
    QList<QQuick3DObject*> found;
    QList<QQuick3DObject*> stack;
    // The stack is taken from its end, so children go on in reverse: for A, B, C it receives C, B,
    // A, and A's whole subtree is finished before B is looked at.
    const auto pushChildren = [&stack](const QQuick3DObject* node) {
        const QList<QQuick3DObject*> children = childNodes(node);
        for (auto it = children.crbegin(); it != children.crend(); ++it)
            stack.append(*it);
    };
    // Seeding with the children rather than the root is what keeps the root out of the result. A
    // null root gives an empty list.
    if (root)
        pushChildren(root);
    while (!stack.isEmpty()) {
        QQuick3DObject* node = stack.takeLast();
        // A match is not expanded, so no collected node is an ancestor of another and a caller can
        // reparent the whole list without moving a part twice.
        if (matches(lowerName(node)))
            found.append(node);
        else
            pushChildren(node);
    }
    return found;
}

} // namespace

QString lowerName(const QQuick3DObject* node)
{
    return nodeName(node).toLower();
}

QList<QQuick3DObject*> collectNodesContaining(QQuick3DObject* root, const QString& text)
{
    return collectTopmost(root, [&](const QString& name) { return name.contains(text); });
}

// Both tests apply to the same node's name; a parent with `required` and a child with one of the
// texts do not add up to a match. An empty `texts` matches nothing.
QList<QQuick3DObject*> collectNodesContainingAny(QQuick3DObject* root, const QString& required,
                                                 const QStringList& texts)
{
    return collectTopmost(root, [&](const QString& name) {
        return name.contains(required)
            && std::any_of(texts.begin(), texts.end(), [&](const QString& text) { return name.contains(text); });
    });
}

QList<QQuick3DObject*> collectNodesBySuffix(QQuick3DObject* root, const QString& suffix)
{
    return collectTopmost(root, [&](const QString& name) { return name.endsWith(suffix); });
}

// Unlike the topmost queries, this does not stop at the first hit: a mesh nested under another
// mesh is listed too.
QList<QQuick3DObject*> geometryNodes(QQuick3DObject* node)
{
    QList<QQuick3DObject*> found;
    if (!node)
        return found;
    const QList<QQuick3DObject*> all = depthFirst(node);
    std::copy_if(all.begin(), all.end(), std::back_inserter(found),
                 [](const QQuick3DObject* n) { return hasGeometry(n); });
    return found;
}

QStringList doorPrefixes()
{
    return {QStringLiteral("lf_door_"), QStringLiteral("rf_door_"), QStringLiteral("lr_door_"),
            QStringLiteral("rr_door_")};
}

QStringList mirrorDoorPrefixes()
{
    return {QStringLiteral("lf_door_"), QStringLiteral("rf_door_")};
}

QStringList wheelSuffixes()
{
    return {QStringLiteral("_wfl"), QStringLiteral("_wfr"), QStringLiteral("_wrl"), QStringLiteral("_wrr")};
}

// A name such as "LF_Door_Cheqi" counts, while "lf_door_glass" holds none of the four texts and
// stays out of the hinge box.
bool isDoorPanel(const QString& name)
{
    return containsAny(name.toLower(),
                       {QLatin1StringView("_map_c"), QLatin1StringView("cheqi"), QLatin1StringView("plastic"),
                        QLatin1StringView("metal")});
}

bool isDoorGlass(const QString& name)
{
    return name.toLower().contains(QLatin1StringView("glass"));
}

QList<QQuick3DObject*> collectMirrorParts(QQuick3DObject* root, const QString& prefix)
{
    return collectNodesContainingAny(
        root, prefix,
        {QStringLiteral("daochejing"), QStringLiteral("black_plastic_1"), QStringLiteral("shitiao_map_c")});
}

bool isMirrorHousing(const QString& name)
{
    return name.toLower().contains(QLatin1StringView("daochejing"));
}

// A node dropped by the second test is not a match, so the walk still goes on into its children.
QList<QQuick3DObject*> collectSunroofNodes(QQuick3DObject* root)
{
    return collectTopmost(root, [](const QString& name) {
        return name.contains(QLatin1StringView("car_body_top_glass"))
            && !name.contains(QLatin1StringView("car_body_top_glass_1"));
    });
}

// The prefix must open the name; a node that merely has "trunk_" further in is not taken.
QList<QQuick3DObject*> collectTrunkNodes(QQuick3DObject* root)
{
    return collectTopmost(root, [](const QString& name) {
        return name.startsWith(QLatin1StringView("trunk_")) && !name.contains(QLatin1StringView("houbeixiang"));
    });
}

bool isTrunkPart(const QString& name)
{
    return name.toLower().contains(QLatin1StringView("trunk_cheqi"));
}

// The whole name must be equal, so a longer name such as "yinqinggai_panel_1" is not the hood.
QList<QQuick3DObject*> collectHoodNodes(QQuick3DObject* root)
{
    return collectTopmost(root, [](const QString& name) { return name == QLatin1StringView("yinqinggai_panel"); });
}

bool isPlate(const QString& name)
{
    return name.toLower().contains(QLatin1StringView("chepai"));
}

bool isHeadlamp(const QString& name)
{
    return containsAny(
        name.toLower(),
        {QLatin1StringView("qiandadeng_headlight_glass"), QLatin1StringView("qiandadeng_headlight_map_c")});
}

bool isTailLamp(const QString& name)
{
    return containsAny(name.toLower(),
                       {QLatin1StringView("weideng_glass"), QLatin1StringView("weideng_red_plastic"),
                        QLatin1StringView("weideng_map_c"), QLatin1StringView("weideng_map_fanguangban")});
}

bool isProgramAdded(const QString& name)
{
    const QString lowered = name.toLower();
    return lowered.startsWith(QLatin1StringView("ambientstrip")) || lowered.startsWith(QLatin1StringView("enginebay"));
}

// "lf_door_glass" passes, while "weideng_glass" is turned away by the second test.
bool isCabinGlass(const QString& name)
{
    const QString lowered = name.toLower();
    return lowered.contains(QLatin1StringView("glass"))
        && !containsAny(lowered, {QLatin1StringView("weideng"), QLatin1StringView("qiandadeng")});
}

bool isInteriorMaterial(const QString& materialName)
{
    return materialName.toLower() == QLatin1StringView("interior_map_1");
}

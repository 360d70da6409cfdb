/*
 * Attaches one signal spy to each property declared by the object's own class, starting at
 * propertyOffset() to pass over inherited ones; fired() then reports the counts since construction
 * or the last clear().
 */
#include "support/propertyspies.h"

#include <QMetaProperty>

PropertySpies::PropertySpies(QObject* object)
{
    const QMetaObject* meta = object->metaObject();
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        m_spies.emplace_back(property.name(), std::make_unique<QSignalSpy>(object, property.notifySignal()));
    }
}

QMap<QByteArray, int> PropertySpies::fired() const
{
    QMap<QByteArray, int> out;
    for (const auto& [name, spy] : m_spies)
        if (spy->count() > 0)
            out.insert(name, int(spy->count()));
    return out;
}

void PropertySpies::clear()
{
    for (auto& entry : m_spies)
        entry.second->clear();
}

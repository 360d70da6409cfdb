#pragma once

#include <QJSEngine>
#include <QtGlobal>

class QQmlEngine;

// The base of a QML_FOREIGN singleton for an object the program owns: the program
// hands the object over with setInstance() before an engine asks for it, and every
// engine gets that one object and never owns it. Without an object handed over,
// `makeDefault` gives one when there is such a function (a window made without a
// program around it, in tests); otherwise asking is a fault of the program.
template <typename T, T* (*makeDefault)() = nullptr>
struct ProgramSingleton {
    static void setInstance(T* object) { slot() = object; }

    static T* create(QQmlEngine*, QJSEngine*)
    {
        T*& object = slot();
        if constexpr (makeDefault != nullptr) {
            if (!object)
                object = makeDefault();
        }
        Q_ASSERT_X(object, "ProgramSingleton", "the program hands its object over before QML asks for it");
        QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
        return object;
    }

private:
    static T*& slot()
    {
        static T* object = nullptr;
        return object;
    }
};

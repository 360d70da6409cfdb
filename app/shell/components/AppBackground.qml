import QtQuick
import Tovren.Components

// The app background chosen in the settings, filling whatever it is laid in.
Rectangle {
    color: Theme.backgroundColor
}

import QtQuick
import QtQuick.Window
import Tovren.Components
import Tovren.Core

// The home page's place until the home page itself is built: the car's picture and name.
Item {
    id: home

    property bool isActive: true

    AppBackground {
        anchors.fill: parent
    }

    Image {
        id: picture
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.topMargin: 90
        width: parent.width
        height: width * 580 / 780
        source: "images/HeroCar.svg"
        sourceSize.width: width * Screen.devicePixelRatio
        sourceSize.height: height * Screen.devicePixelRatio
        fillMode: Image.PreserveAspectFit
    }

    Text {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: picture.top
        anchors.bottomMargin: 12
        text: Theme.carDisplayName(Theme.customCarName, AppStore.carName)
        font.pixelSize: 24
        font.weight: Font.DemiBold
        color: Theme.textPrimary
    }

    LastOnlineBar {
        anchors.top: picture.bottom
        anchors.topMargin: 12
        width: parent.width
    }
}

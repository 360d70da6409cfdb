import QtQuick
import Tovren.Components
import Tovren.Location
import Tovren.Map

// The live map of the location page: the car's pin, the phone's dot while following,
// and the route, grey and dashed for a straight fallback, blue and solid for a planned
// one. Reports each usable fix of the phone through userLocation.
Item {
    id: live

    required property real carLatitude
    required property real carLongitude
    property string carTitle
    property string tileTemplate
    property bool displayUser: false
    property var headingDegrees: undefined
    property int followToken: 0
    property var routePolyline: []
    property int routeVersion: 0
    property bool routeIsFallback: false
    // Whether a drag pans the map and the wheel zooms it.
    property alias interactive: map.interactive

    // The phone's position source: its fixes reach the map while it is authorised.
    property UserFollowController follow

    signal userLocation(real latitude, real longitude)

    Connections {
        target: live.follow
        function onPositionFix(latitude: real, longitude: real) {
            if (live.follow.isAuthorized)
                mapState.userFix(latitude, longitude);
        }
    }

    clip: true

    MapView {
        id: map
        objectName: "liveMap"
        anchors.fill: parent
        tileTemplate: live.tileTemplate
        backgroundColor: Theme.isDarkBackground ? "#3A3A3D" : "#E4E4E2"

        MapPinch {
            map: map
        }

        MapPolyline {
            objectName: "routeLine"
            map: map
            points: mapState.routeOverlay
            color: mapState.overlayIsFallback ? "#8E8E93" : "#007AFF"
            lineWidth: mapState.overlayIsFallback ? 3 : 5
            // 2 on, 6 off at width 3.
            dashes: mapState.overlayIsFallback ? [0.667, 2] : []
        }

        UserLocationDot {
            objectName: "userDot"
            readonly property point at: map.toItem(mapState.userMapPoint, map.visibleMapRect)
            visible: mapState.userDotVisible
            x: at.x - width / 2
            y: at.y - height / 2
            coneShown: mapState.coneVisible
            coneRotation: mapState.coneRotation
        }

        CarPin {
            objectName: "carPin"
            readonly property point at: map.toItem(mapState.carMapPoint, map.visibleMapRect)
            x: at.x - width / 2
            y: at.y - height
            title: live.carTitle
        }
    }

    LiveCarMapState {
        id: mapState
        map: map
        carLatitude: live.carLatitude
        carLongitude: live.carLongitude
        displayUser: live.displayUser
        headingDegrees: live.headingDegrees
        followToken: live.followToken
        routePolyline: live.routePolyline
        routeVersion: live.routeVersion
        routeIsFallback: live.routeIsFallback
        onUserLocation: (latitude, longitude) => live.userLocation(latitude, longitude)
    }
}

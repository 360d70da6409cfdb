import QtQuick

// The place of a sub-page that is not built yet: below its header, nothing.
Item {
}

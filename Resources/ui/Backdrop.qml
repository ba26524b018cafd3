import QtQuick

// The black backdrop behind a screen while it turns.
Rectangle { color: "black" }

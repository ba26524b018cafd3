// The Qt headers of the screen layer, parsed once per target that uses Qt.
#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>
#include <QTimer>
#include <QUrl>

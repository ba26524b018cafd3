#pragma once

// The application's colours.

#include <QColor>

inline QColor klTableBackgrounColor() { return QColor::fromRgbF(0.2f, 0.2f, 0.2f); }
inline QColor klTableSeparatorColor() { return QColor::fromRgbF(0.01f, 0.01f, 0.01f); }
inline QColor klTableTextColor() { return QColor::fromRgbF(0.8f, 0.8f, 0.8f); }
inline QColor klTableSelectedTextColor() { return QColor::fromRgbF(1, 1, 1); }
inline QColor klNavigationBarTintColor() { return QColor::fromRgbF(0.04f, 0.43f, 0.83f); }
inline QColor klThumbnailCaptionColor() { return QColor::fromRgbF(0.6f, 0.6f, 0.6f); }
inline QColor klOverlayColor() { return QColor::fromRgbF(0, 0, 0, 0.7f); }

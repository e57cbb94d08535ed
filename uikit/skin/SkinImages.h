#pragma once
// Skin resources the tables need beyond images by name (uikit/render/Image.h):
// an image shown at half its drawn size, a desktop theme icon with our own as
// fallback, point lists, and the application icon.

#include "uikit/styles/StylesValue.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVariantList>

namespace qv {

// The skin image drawn at twice the size it is shown at; none when missing.
ImageRef SkinImageNamedAtHalfSize(const QString& name);
// The desktop theme's icon of that name, else the skin image `fallbackName`.
ImageRef ThemeImageNamed(const QString& themeName, const QString& fallbackName);
// "<name>.json" beside the skin images: a list of [x, y] points as QPointF.
// Missing: empty. Malformed: empty, with a line in the log.
QVariantList SkinPointListNamed(const QString& name);
QVariantList SkinPointListFromJson(const QByteArray& json);
// The application icon fitted into `size` points at a pixel ratio.
QImage ApplicationIconImage(const QSizeF& size, double scale);

} // namespace qv

#pragma once

#include <QColor>
#include <QImage>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

namespace solvane::app {

// "image://icon/{name}/{RRGGBB}": the monochrome Material icon assets/icons/{name}.svg drawn in one colour
// at the requested size (24 × 24 when none is requested).
class IconProvider : public QQuickImageProvider {
public:
    IconProvider();

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    static QImage render(const QString& name, const QColor& color, const QSize& size);
};

} // namespace solvane::app

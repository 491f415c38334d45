/*
 * Draws SVG icons from the program's resources in a single colour. requestImage splits the id into
 * name and colour and settles the size, then render uses the drawn shape as a mask for that
 * colour.
 */
#include "widgets/icon_provider.h"

#include <QPainter>
#include <QSvgRenderer>

namespace solvane::app {

IconProvider::IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage IconProvider::render(const QString& name, const QColor& color, const QSize& size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/assets/icons/%1.svg").arg(name));
    // An unknown name gives a fully transparent image of the requested size.
    if (!renderer.isValid())
        return image;
    QPainter painter(&image);
    renderer.render(&painter);
    // SourceIn keeps the fill only where the icon has alpha, so a half-transparent edge pixel
    // becomes the new colour at half strength.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    return image;
}

QImage IconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const QString name = id.section(QLatin1Char('/'), 0, 0);
    const QColor color(QLatin1Char('#') + id.section(QLatin1Char('/'), 1, 1));
    const QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(24, 24);
    if (size)
        *size = target;
    return render(name, color.isValid() ? color : QColor(Qt::black), target);
}

} // namespace solvane::app

// SPDX-License-Identifier: BSD-3-Clause
// Renders one SVG picture into a PNG of the given size:
//   render-art IN.svg OUT.png WIDTH HEIGHT [opaque]
// "opaque" gives a 24-bit picture without alpha.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s IN.svg OUT.png WIDTH HEIGHT [opaque]\n", argv[0]);
        return 2;
    }
    const bool opaque = argc > 5 && qstrcmp(argv[5], "opaque") == 0;
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "%s: not a readable SVG picture\n", argv[1]);
        return 1;
    }
    QImage image(std::atoi(argv[3]), std::atoi(argv[4]), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        svg.render(&painter);
    }
    if (opaque) image = image.convertToFormat(QImage::Format_RGB888);
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "%s: cannot write\n", argv[2]);
        return 1;
    }
    return 0;
}

// Checks an installed theme icon against the toy's icon: the right size, no colour that the
// icon does not have (nothing blended), and for whole-number enlargements every block of
// pixels one pixel of the icon. Compared premultiplied, so that every fully transparent pixel
// counts as the same.
//   icon_check ICON PNG SIZE
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QSet>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 4)
        return 2;
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    QImage icon = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage png = QImage(QString::fromLocal8Bit(argv[2]))
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int size = std::atoi(argv[3]);
    if (icon.isNull() || png.isNull()) {
        std::fprintf(stderr, "cannot read the pictures\n");
        return 1;
    }
    if (png.width() != size || png.height() != size) {
        std::fprintf(stderr, "%s is %dx%d, not %dx%d\n", argv[2], png.width(), png.height(), size,
                     size);
        return 1;
    }
    QSet<QRgb> colours;
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            colours.insert(icon.pixel(x, y));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            if (!colours.contains(png.pixel(x, y))) {
                std::fprintf(stderr, "%s: pixel %d,%d has a colour the icon lacks\n", argv[2], x,
                             y);
                return 1;
            }
    if (size % icon.width() == 0 && size % icon.height() == 0) {
        int fx = size / icon.width(), fy = size / icon.height();
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (png.pixel(x, y) != icon.pixel(x / fx, y / fy)) {
                    std::fprintf(stderr, "%s: pixel %d,%d is not the icon's %d,%d\n", argv[2], x, y,
                                 x / fx, y / fy);
                    return 1;
                }
    }
    return 0;
}

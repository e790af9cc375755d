// Makes the toy's theme icons from its one small picture: every size is the picture enlarged
// by repeating pixels, never blended, so the pixel art stays sharp at any size.
//   scale_icon IN OUT SIZE
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 4) {
        std::fputs("usage: scale_icon IN OUT SIZE\n", stderr);
        return 2;
    }
    int size = std::atoi(argv[3]);
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    // An icon file may hold several pictures; the largest is the one to start from.
    QImage best;
    do {
        QImage image = reader.read();
        if (!image.isNull() && image.width() * image.height() > best.width() * best.height())
            best = image;
    } while (reader.jumpToNextImage());
    if (best.isNull() || size <= 0) {
        std::fprintf(stderr, "scale_icon: cannot read %s: %s\n", argv[1],
                     reader.errorString().toLocal8Bit().constData());
        return 1;
    }
    QImage scaled = best.convertToFormat(QImage::Format_ARGB32)
                        .scaled(size, size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!scaled.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "scale_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

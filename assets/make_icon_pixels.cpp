// Draws our SVG pictures once, at build time, into a C++ table of pixels at the
// sizes the windows show them, so that the program itself needs no SVG library
// and no image decoder to show its first window.
//   make_icon_pixels OUTPUT.cpp PICTURE.svg...
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {
// 32 is the toolbar's, 16 the overflow button's and the small window icon's,
// 64 both on a screen at twice the density; the program's own icon also at the
// sizes desktops ask for and the about window shows it at.
QList<int> sizesFor(const QString& name)
{
    if (name == QLatin1String("app"))
        return {16, 32, 48, 64, 128};
    return {16, 32, 64};
}
} // namespace

int main(int argc, char* argv[])
{
    // Drawing needs a GUI application, not a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: make_icon_pixels OUTPUT.cpp PICTURE.svg...\n");
        return 2;
    }
    QList<QPair<QString, QSvgRenderer*>> pictures;
    QList<int> allSizes;
    for (const QString& path : args.mid(2)) {
        const QString name = QFileInfo(path).completeBaseName();
        auto* renderer = new QSvgRenderer(path, &app);
        if (!renderer->isValid()) {
            std::fprintf(stderr, "make_icon_pixels: cannot read %s\n", qPrintable(path));
            return 1;
        }
        pictures.append({name, renderer});
        for (const int size : sizesFor(name)) {
            if (!allSizes.contains(size))
                allSizes.append(size);
        }
    }
    std::sort(allSizes.begin(), allSizes.end());
    QString arrays;
    QString entries;
    QTextStream a(&arrays);
    QTextStream e(&entries);
    // Size by size, so that the drawings a window shows at one size lie side
    // by side in the program file: showing the toolbar then reads (and keeps
    // resident) only the pages of that size, not every drawing between them.
    for (const int size : allSizes) {
        for (const auto& [name, renderer] : pictures) {
            if (!sizesFor(name).contains(size))
                continue;
            QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            renderer->render(&painter);
            painter.end();
            const QString symbol =
                QStringLiteral("k_%1_%2").arg(QString(name).replace(u'-', u'_')).arg(size);
            a << "const quint32 " << symbol << "[] = {";
            for (int y = 0; y < size; ++y) {
                const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
                for (int x = 0; x < size; ++x)
                    a << ((x % 8) ? " " : "\n    ") << "0x" << Qt::hex << line[x] << Qt::dec
                      << "u,";
            }
            a << "\n};\n";
            e << "    {\"" << name << "\", " << size << ", " << symbol << "},\n";
        }
    }
    QFile out(args.at(1));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "make_icon_pixels: cannot write %s\n", qPrintable(args.at(1)));
        return 1;
    }
    QTextStream o(&out);
    o << "// Made by make_icon_pixels from assets/icons: premultiplied ARGB, row by row.\n"
      << "#include \"IconPixels.h\"\n\nnamespace {\n"
      << arrays << "} // namespace\n\n"
      << "const IconPixels::Picture IconPixels::kPictures[] = {\n"
      << entries << "};\n"
      << "const int IconPixels::kCount = int(sizeof kPictures / sizeof kPictures[0]);\n";
    return out.error() == QFile::NoError ? 0 : 1;
}

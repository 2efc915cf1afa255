// The embedded resource collection: its three files, stored as they are,
// the icon's PNG structure and drawing, and the fonts in use.
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QResource>
#include <QTest>
#include <QtEndian>

#include "WindowTestSupport.h"

namespace {

// Returns an empty array when the file cannot be opened, so callers get empty content rather than
// an error when a path is missing.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Chunk types of a PNG file, in order, after its eight-byte signature.
QList<QByteArray> pngChunkTypes(const QByteArray& png)
{
    QList<QByteArray> types;
    // Starts past the signature. Each chunk is a four-byte big-endian length, a four-byte type,
    // the data and a four-byte CRC, so it spans 12 + length bytes: a 13-byte IHDR moves the next
    // chunk to 8 + 12 + 13 = 33.
    int offset = 8;
    // Stops once fewer than 12 bytes remain, so trailing bytes too short to be a chunk are never
    // read as one.
    while (offset + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + offset);
        types << png.mid(offset + 4, 4);
        offset += 12 + int(length);
    }
    return types;
}

const QString iconPath = QStringLiteral(":/gfx/icons/main.png");

}  // namespace

class ResourcesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { tandemvale::setUpApplication(); }

    void storedUncompressed_data();
    void storedUncompressed();
    void iconIsTheRepositoryFile();
    void iconIsPlainRgbaPng();
    void iconDrawing_data();
    void iconDrawing();
    void windowShowsTheIcon();
    void vazirIsInUse();
};

void ResourcesTest::storedUncompressed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QByteArray>("signature");

    // The icon's expected size is read from the source file at run time; the font sizes are fixed
    // byte counts, so replacing a font file means updating its row.
    QTest::newRow("icon") << iconPath << QFileInfo(QStringLiteral(TANDEMVALE_ICON_SOURCE)).size()
                          << QByteArray("\x89PNG\r\n\x1a\n", 8);
    QTest::newRow("regular font") << ":/gfx/fonts/Vazir.ttf" << qint64(98524) << QByteArray("\0\1\0\0", 4);
    QTest::newRow("black font") << ":/gfx/fonts/Vazir-Black.ttf" << qint64(99948)
                                << QByteArray("\0\1\0\0", 4);
}

void ResourcesTest::storedUncompressed()
{
    QFETCH(QString, path);
    QFETCH(qint64, size);
    QFETCH(QByteArray, signature);

    const QResource resource(path);
    QVERIFY2(resource.isValid(), qPrintable(path));
    // With no compression the stored size is the file's own byte count, which lets the size column
    // be compared with QResource::size() directly.
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
    QCOMPARE(resource.size(), size);
    // Reading through QFile as well confirms that the bytes the program gets have that length and
    // start with the expected signature.
    const QByteArray content = readAll(path);
    QCOMPARE(content.size(), size);
    QVERIFY(content.startsWith(signature));
}

void ResourcesTest::iconIsTheRepositoryFile()
{
    // The committed PNG, not some stale copy, is what the program carries.
    QCOMPARE(readAll(iconPath), readAll(QStringLiteral(TANDEMVALE_ICON_SOURCE)));
}

void ResourcesTest::iconIsPlainRgbaPng()
{
    const QByteArray png = readAll(iconPath);
    // Exactly the three required chunks in this order, so any extra chunk, such as a colour
    // profile or text, fails the test.
    QCOMPARE(pngChunkTypes(png), (QList<QByteArray>{"IHDR", "IDAT", "IEND"}));
    // The IHDR data begins at 16: the 8-byte signature, then the chunk's 4-byte length and 4-byte
    // type. Within it, offsets 8, 9 and 12 hold bit depth, colour type and interlace method.
    const char* header = png.constData() + 16;
    QCOMPARE(qFromBigEndian<quint32>(header), 256u);      // width
    QCOMPARE(qFromBigEndian<quint32>(header + 4), 256u);  // height
    QCOMPARE(int(header[8]), 8);                          // bits per channel
    QCOMPARE(int(header[9]), 6);                          // RGBA
    QCOMPARE(int(header[12]), 0);                         // not interlaced
}

void ResourcesTest::iconDrawing_data()
{
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QColor>("colour");  // invalid: fully transparent

    // The corners lie outside the disc and must be fully transparent.
    QTest::newRow("corner outside the disc") << QPoint(2, 2) << QColor();
    QTest::newRow("disc, upper right") << QPoint(200, 60) << QColor(0x76, 0xC3, 0xD7);
    QTest::newRow("disc, top edge inside") << QPoint(128, 4) << QColor(0x76, 0xC3, 0xD7);
    QTest::newRow("padlock body") << QPoint(100, 130) << QColor(Qt::white);
    QTest::newRow("padlock shackle") << QPoint(128, 69) << QColor(Qt::white);
    // Darker in every channel than the disc, this pixel is in the shadow; the lower right row
    // checks that the shadow does not reach there.
    QTest::newRow("shadow, lower left of the body") << QPoint(70, 215) << QColor(0x63, 0xA4, 0xB4);
    QTest::newRow("no shadow, lower right") << QPoint(200, 200) << QColor(0x76, 0xC3, 0xD7);
}

void ResourcesTest::iconDrawing()
{
    QFETCH(QPoint, pixel);
    QFETCH(QColor, colour);

    const QImage icon(iconPath);
    QCOMPARE(icon.size(), QSize(256, 256));
    QVERIFY(icon.hasAlphaChannel());
    const QColor actual = icon.pixelColor(pixel);
    // An invalid colour in the table means only alpha is checked, since the colour channels of a
    // transparent pixel carry no meaning. Otherwise QColor equality also compares alpha, so those
    // pixels must be fully opaque.
    if (!colour.isValid())
        QCOMPARE(actual.alpha(), 0);
    else
        QCOMPARE(actual, colour);
}

void ResourcesTest::windowShowsTheIcon()
{
    const auto window = makeTestWindow();
    // A single available size: the window icon is the one 256 by 256 image, not a set of scaled
    // copies.
    QCOMPARE(window->windowIcon().availableSizes(), QList<QSize>{QSize(256, 256)});
    const QPixmap logo = widgetNamed<QLabel>(*window, "logoLbl").pixmap(Qt::ReturnByValue);
    // Both images are brought to one format, so a difference in storage format alone cannot fail
    // the comparison and only pixel values decide it.
    QCOMPARE(logo.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             QImage(iconPath).convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

void ResourcesTest::vazirIsInUse()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    const QStringList families = QFontDatabase::families();
#else
    const QStringList families = QFontDatabase().families();
#endif
    QVERIFY(families.contains(QStringLiteral("Vazir")));
    const auto window = makeTestWindow();
    // QFontInfo reports the font actually matched, so this fails if the label fell back to another
    // family even though it asked for Vazir.
    QCOMPARE(QFontInfo(widgetNamed<QLabel>(*window, "statusLbl").font()).family(), QStringLiteral("Vazir"));
    // The Black file serves the title: its typographic family is "Vazir".
    const QFontInfo title(widgetNamed<QLabel>(*window, "titleLbl").font());
    QCOMPARE(title.family(), QStringLiteral("Vazir"));
    // Together with the family check, this shows the title matched the Black weight of that
    // family.
    QCOMPARE(title.weight(), int(QFont::Black));
}

QTEST_MAIN(ResourcesTest)
#include "test_resources.moc"

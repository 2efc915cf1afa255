// Telling names that are not text apart: the trip through QString, and a
// folder read as bytes where only the text of a name is left.
#include "gui/LocalNames.h"

#include <QFile>
#include <QStringList>
#include <QUrl>
#include <memory>

#ifdef Q_OS_UNIX
#include <dirent.h>
#endif

namespace tandemvale {
namespace {

#ifdef Q_OS_UNIX
struct FolderCloser {
    void operator()(DIR* folder) const noexcept { closedir(folder); }
};

// Read with readdir, since Qt's own listing hands out the names as text and
// so already as look-alikes.
bool folderHoldsLookAlikeOf(const QByteArray& folder, const QString& name)
{
    const std::unique_ptr<DIR, FolderCloser> entries(opendir(folder.constData()));
    if (!entries)
        return false;
    const QByteArray exact = QFile::encodeName(name);
    while (const dirent* entry = readdir(entries.get())) {
        const QByteArray bytes(entry->d_name);
        if (bytes != exact && QFile::decodeName(bytes) == name)
            return true;
    }
    return false;
}
#endif

}  // namespace

bool survivesAsText(const QByteArray& name)
{
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

bool urlPathSurvivesAsText(const QUrl& url)
{
    return survivesAsText(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

bool textNamesOnlyItself(const QString& path)
{
#ifdef Q_OS_UNIX
    // Only the decoding of a name that is not UTF-8 puts U+FFFD into a text.
    if (!path.contains(QChar::ReplacementCharacter))
        return true;
    const QLatin1Char separator('/');
    QString folder = path.startsWith(separator) ? QString(separator) : QStringLiteral(".");
    for (const QString& part : path.split(separator, Qt::SkipEmptyParts)) {
        if (part.contains(QChar::ReplacementCharacter)
            && folderHoldsLookAlikeOf(QFile::encodeName(folder), part))
            return false;
        folder = folder.endsWith(separator) ? folder + part : folder + separator + part;
    }
    return true;
#else
    // Elsewhere names are UTF-16 and Qt hands them over unchanged.
    Q_UNUSED(path);
    return true;
#endif
}

}  // namespace tandemvale

// A file's name is bytes, and the window holds it as text. Qt decodes names
// as UTF-8 (Qt 5.15 and Qt 6 alike, under a UTF-8 locale and under C or
// POSIX) and turns every byte that is not UTF-8 into U+FFFD, so a name that
// is not UTF-8 comes back from its text as another name: a look-alike that
// may exist and would be opened, encrypted or deleted in its place. These
// tell such names apart wherever a name enters the window.
#pragma once

#include <QByteArray>
#include <QString>

class QUrl;

namespace tandemvale {

// Whether `name` comes back unchanged from its text, QFile::encodeName of
// QFile::decodeName: only such a name may be used through its text.
bool survivesAsText(const QByteArray& name);

// The same for the path of a URL (a dropped file), whose bytes are its
// percent-encoded path, not the text Qt decodes from it.
bool urlPathSurvivesAsText(const QUrl& url);

// A path that Qt handed over as text, such as a file dialog's answer, whose
// bytes are gone. False when a folder along it holds an entry whose name is
// not UTF-8 and reads as the path's own name there: the text may stand for
// either, or for a name that the text cannot reach at all.
bool textNamesOnlyItself(const QString& path);

}  // namespace tandemvale

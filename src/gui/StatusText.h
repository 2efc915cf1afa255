// The status line speaks rich text: errors and successes come in coloured
// spans. The inner text is escaped, so a file name or message holding markup
// characters shows exactly as it is.
#pragma once

#include <QString>
#include <QTextDocument>

namespace statusText {

inline QString wrapped(const QString& openingTag, const QString& text)
{
    return openingTag + text.toHtmlEscaped() + QStringLiteral("</span>");
}

inline QString asError(const QString& text)
{
    return wrapped(QStringLiteral("<span style=\"color:#CD5C5C;\">"), text);
}

inline QString asSuccess(const QString& text)
{
    return wrapped(QStringLiteral("<span style=\"color:#228B22;\">"), text);
}

inline QString asGeneratorSuccess(const QString& text)
{
    return wrapped(QStringLiteral("<span style=\"color:green;\">"), text);
}

// The message as the label shows it, without its markup: what fits on the
// line, what a screen reader speaks.
inline QString plain(const QString& shown)
{
    if (!Qt::mightBeRichText(shown))
        return shown;
    QTextDocument document;
    document.setHtml(shown);
    return document.toPlainText();
}

// Shown as an error when a run cannot get the memory it needs.
inline QString notEnoughMemory()
{
    return QStringLiteral("Not enough memory!");
}

// Shown as an error for a name whose bytes are not text: the window would
// reach another file, a look-alike, through it.
inline QString nameNotText()
{
    return QStringLiteral("Please rename the file: its name is not valid UTF-8!");
}

}  // namespace statusText

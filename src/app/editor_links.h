#pragma once

#include <QString>
#include <QUrl>
#include <functional>

class QRegularExpression;

namespace zq {

// What the editors recognise as a URL and as a mail address: the highlighter colours
// them and a double-click opens them.
const QRegularExpression& UrlPattern();
const QRegularExpression& MailPattern();

// The address to open for a double-click on the character at column of line: the URL
// or the mail address (as "mailto:") that covers it. Empty when the character belongs to
// neither, or to a URL whose scheme is not one of those OpenLink opens.
QUrl LinkAt(const QString& line, int column);

// Only web pages and mail are handed to the desktop: a log line is text from servers and
// sites, and a "file:" or "javascript:" in it must never run anything.
bool IsOpenableLink(const QUrl& url);

// Opens url with the desktop's handler through the link opener; anything IsOpenableLink
// refuses is dropped. The result of the desktop's handler is not examined.
void OpenLink(const QUrl& url);

// How links are opened. The program uses the desktop (QDesktopServices); tests install
// a recorder. An empty opener puts the desktop's back.
using LinkOpener = std::function<void(const QUrl&)>;
void SetLinkOpener(LinkOpener opener);

}  // namespace zq

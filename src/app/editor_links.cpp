#include "app/editor_links.h"

#include <QDesktopServices>
#include <QRegularExpression>

namespace zq {
namespace {

void OpenWithDesktop(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

LinkOpener& CurrentOpener() {
    static LinkOpener opener = OpenWithDesktop;
    return opener;
}

// The match of pattern in line that covers column, or an empty string.
QString MatchCovering(const QRegularExpression& pattern, const QString& line, int column) {
    for (auto it = pattern.globalMatch(line); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        if (column >= m.capturedStart() && column < m.capturedEnd()) return m.captured();
        if (m.capturedStart() > column) break;
    }
    return {};
}

}  // namespace

const QRegularExpression& UrlPattern() {
    // Parentheses and angle brackets end a URL: the send logs write "(site:URL)" and
    // "<message>" right after one.
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:https?|ftp)://[A-Za-z0-9\-._~:/?#@!$&'*+,;=%]+)"));
    return pattern;
}

const QRegularExpression& MailPattern() {
    static const QRegularExpression pattern(
        QStringLiteral(R"([A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)+)"));
    return pattern;
}

QUrl LinkAt(const QString& line, int column) {
    if (column < 0 || column >= line.size()) return {};
    // A URL first: its user part ("http://me@host/") looks like a mail address.
    const QString url_text = MatchCovering(UrlPattern(), line, column);
    if (!url_text.isEmpty()) {
        const QUrl url(url_text, QUrl::TolerantMode);
        return IsOpenableLink(url) ? url : QUrl();
    }
    const QString mail = MatchCovering(MailPattern(), line, column);
    if (!mail.isEmpty()) return QUrl(QStringLiteral("mailto:") + mail, QUrl::TolerantMode);
    return {};
}

bool IsOpenableLink(const QUrl& url) {
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto")) return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

void OpenLink(const QUrl& url) {
    if (IsOpenableLink(url)) CurrentOpener()(url);
}

void SetLinkOpener(LinkOpener opener) {
    CurrentOpener() = opener ? std::move(opener) : LinkOpener(OpenWithDesktop);
}

}  // namespace zq

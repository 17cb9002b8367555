/*
 * Bridges QString and CP932 through UTF-8. StoredCp932ToUtf8 and Utf8ToStoredCp932 do the
 * code-page work; these functions only move between QString and UTF-8 bytes.
 */
#include "app/qt_text.h"

#include <QByteArray>

#include "platform/code_page.h"
#include "platform/kept_text.h"

namespace zq {

QString FromCp932(std::string_view cp932) {
    const std::string utf8 = StoredCp932ToUtf8(cp932);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToCp932(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return Utf8ToStoredCp932(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

}  // namespace zq

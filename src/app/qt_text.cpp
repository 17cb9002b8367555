#include "app/qt_text.h"

#include <QByteArray>

#include "platform/code_page.h"

namespace zq {

QString FromCp932(std::string_view cp932) {
    // Straight to the widgets' UTF-16, with no UTF-8 in between: a failure log runs to
    // megabytes.
    QString text(static_cast<qsizetype>(cp932.size()), Qt::Uninitialized);
    text.resize(static_cast<qsizetype>(Cp932ToUtf16(cp932, reinterpret_cast<char16_t*>(text.data()))));
    return text;
}

std::string ToCp932(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return Utf8ToCp932(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

}  // namespace zq

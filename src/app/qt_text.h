#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace zq {

// The one crossing between the program's CP932 text and the widgets' QString. Every
// character crosses: what CP932 lacks is kept in the CP932 text as its reference.
QString FromCp932(std::string_view cp932);
std::string ToCp932(const QString& text);

}  // namespace zq

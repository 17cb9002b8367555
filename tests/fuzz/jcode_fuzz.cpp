// Code detection and every converter on any bytes. The strict UTF-8 decoders raise
// TextCodeError for bytes that cannot start a character, as documented; anything else
// that escapes is a fault.
#include <cstdint>
#include <functional>
#include <string_view>

#include "core/text/jcode.h"
#include "core/text/utf8_to_sjis.h"

namespace {

void AllowingTextCodeError(const std::function<void()>& call) {
    try {
        call();
    } catch (const zq::TextCodeError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zq::DetectTextEncoding(text);
    zq::DetectJapaneseCode(text);
    zq::ConvertJapaneseCode(text);
    zq::JisToSjis(text);
    zq::EucToSjis(text);
    AllowingTextCodeError([&] { zq::Utf8ToSystemCode(text); });
    AllowingTextCodeError([&] { zq::Utf8BomToSystemCode(text); });
    zq::Utf8DecodeOrEmpty(text);
    for (int mode = 0; mode < 8; ++mode) AllowingTextCodeError([&] { zq::ConvertToSystemCode(text, mode); });
    AllowingTextCodeError([&] { zq::DecodeWebText(text, true); });
    AllowingTextCodeError([&] { zq::DecodeWebText(text, false); });
    AllowingTextCodeError([&] { zq::Utf8ToSjis(text); });
    return 0;
}

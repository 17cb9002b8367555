// Code detection and every converter on any bytes.
#include <cstdint>
#include <string_view>

#include "core/text/jcode.h"
#include "core/text/utf8_to_sjis.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zq::DetectTextEncoding(text);
    zq::DetectJapaneseCode(text);
    zq::ConvertJapaneseCode(text);
    zq::JisToSjis(text);
    zq::EucToSjis(text);
    zq::Utf8ToSystemCode(text);
    zq::Utf8BomToSystemCode(text);
    zq::Utf8DecodeOrEmpty(text);
    for (int mode = 0; mode < 8; ++mode) zq::ConvertToSystemCode(text, mode);
    zq::DecodeWebText(text, true);
    zq::DecodeWebText(text, false);
    zq::Utf8ToSjis(text);
    return 0;
}

// The section readers on any text: the first byte gives the length of a section name
// taken from the bytes after it, the rest is the text. Besides not crashing, the readers
// must agree with each other and with the writer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text/mb_string.h"
#include "core/text/sections.h"

namespace {

void Check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "property broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    if (input.empty()) return 0;
    const size_t name_length = std::min<size_t>(static_cast<unsigned char>(input[0]) % 16, input.size() - 1);
    const std::string name(input.substr(1, name_length));
    const std::string text(input.substr(1 + name_length));

    // The view reader is the copying one without the copy.
    std::string source = text;
    const std::string between = zq::ExtractBetween(source, "<!--" + name + "-->", "<!--/" + name + "-->");
    Check(zq::ExtractSection(text, name) == between, "ExtractSection agrees with ExtractBetween");
    Check(between.empty() || source.size() < text.size(), "a found section is cut out of the source");

    // Written content comes back without its CR LF pairs at the ends, unless it holds a
    // marker of its own name.
    const std::string wrapped = zq::WrapSection(name, text);
    if (!name.empty() &&
        zq::FindAtCharStart(wrapped, "<!--/" + name + "-->") == 4 + name.size() + 3 + text.size() &&
        zq::FindAtCharStart(wrapped, "<!--" + name + "-->") == 0)
        Check(zq::ExtractSection(wrapped, name) == zq::TrimLineBreaks(text), "a wrapped section reads back");

    // The written form of a text is its own written form.
    const std::string crlf = zq::ToCrLfText(text);
    Check(zq::ToCrLfText(crlf) == crlf, "the CR LF form is stable");
    if (text.find('\x1a') == std::string::npos) Check(zq::IsCrLfText(crlf), "the CR LF form is recognised");
    return 0;
}

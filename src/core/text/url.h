#pragma once

// Addresses taken from pages: a link is often relative to the page it stands in.

#include <string>
#include <string_view>

namespace zq {

// The absolute address reference means when it stands in a document at base, by the
// reference resolution of RFC 3986 (section 5.2, with its remove_dot_segments). A base
// without a scheme cannot resolve anything: the reference then comes back as it is.
std::string ResolveUrl(std::string_view base, std::string_view reference);

}  // namespace zq

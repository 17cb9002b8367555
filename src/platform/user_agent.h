#pragma once

#include <string>

namespace zq {

// How the program names itself in every request it makes (pages, feeds, pings), in the
// window and on the command line alike: "Tavimora/<version> (…)". Servers and CDNs serve
// challenges or "browser not supported" pages to an old browser's name, and a publisher
// who sees ours knows whom to ask.
const std::string& ProgramUserAgent();

}  // namespace zq

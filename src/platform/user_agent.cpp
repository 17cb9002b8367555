/*
 * Builds the user-agent once from ZQ_VERSION and returns that same string on every call.
 */
#include "platform/user_agent.h"

#ifndef ZQ_VERSION
#error "ZQ_VERSION is set by the build"
#endif

namespace zq {

const std::string& ProgramUserAgent() {
    static const std::string agent = "Tavimora/" ZQ_VERSION " (blog feed checker and update pinger)";
    return agent;
}

}  // namespace zq

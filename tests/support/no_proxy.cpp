// The HTTP client takes proxies from the environment, as it should for the user. The
// tests talk only to their own servers on 127.0.0.1, and a developer's http_proxy must
// not send that traffic anywhere else, so loopback is exempted before any test runs.

#include <cstdlib>
#include <string>

namespace {

void ExemptLoopback(const char* name) {
    const char* current = std::getenv(name);
    std::string value = "127.0.0.1,localhost";
    if (current && *current) value = std::string(current) + "," + value;
    setenv(name, value.c_str(), 1);
}

const bool kLoopbackExempted = [] {
    ExemptLoopback("no_proxy");
    ExemptLoopback("NO_PROXY");
    return true;
}();

}  // namespace

#pragma once

// Replies of a ping server, as the fixture servers of the sender tests send them.

namespace zq::test {

inline constexpr const char* kPingAccepted =
    "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct>"
    "<member><name>flerror</name><value><boolean>0</boolean></value></member>"
    "<member><name>message</name><value><string>Thanks</string></value></member>"
    "</struct></value></param></params></methodResponse>";

inline constexpr const char* kPingRefused =
    "<?xml version=\"1.0\"?><methodResponse><params><param><value><struct>"
    "<member><name>flerror</name><value><boolean>1</boolean></value></member>"
    "<member><name>message</name><value><string>Go away</string></value></member>"
    "</struct></value></param></params></methodResponse>";

// kPingRefused as the verdict's cleaned reply has it (this reply has no line breaks).
inline constexpr const char* kPingRefusedCleaned = kPingRefused;

}  // namespace zq::test

#pragma once

#include <optional>
#include <string>

namespace zq::test {

// Sets TZ (and tzset) for the life of the object, then puts the old value back.
class ScopedTimeZone final {
public:
    explicit ScopedTimeZone(const char* zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace zq::test

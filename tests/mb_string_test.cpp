#include "core/text/mb_string.h"

#include <gtest/gtest.h>

namespace zq {
namespace {

TEST(MbString, Smoke) { EXPECT_EQ(MbLength("abc"), 3); }

}  // namespace
}  // namespace zq

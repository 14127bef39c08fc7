#pragma once

// GoogleTest's view of a Status: ASSERT_TRUE(test::succeeded(s)) prints the
// failure's text when s failed.

#include <gtest/gtest.h>

#include "base/result.hpp"

namespace orvante::test {

inline ::testing::AssertionResult succeeded(const Status& status) {
  if (status.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << status.error();
}

}  // namespace orvante::test

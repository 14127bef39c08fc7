// The result type every failing operation of the portable core returns: a
// success has no text, a failure keeps its text and its code through every
// conversion.
#include "base/result.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orvante {
namespace {

TEST(Status, SuccessHasNoTextAndFailureKeepsItsTextAndCode) {
  Status done;
  EXPECT_TRUE(done.ok());
  EXPECT_FALSE(done.failed());
  EXPECT_TRUE(done.error().empty());
  EXPECT_FALSE(done.code());

  Status failed = Status::failure("cannot write x: disk full", std::make_error_code(std::errc::no_space_on_device));
  EXPECT_FALSE(failed.ok());
  EXPECT_TRUE(failed.failed());
  EXPECT_EQ(failed.error(), "cannot write x: disk full");
  EXPECT_EQ(failed.code(), std::errc::no_space_on_device);

  // A failure without a system code is still a failure.
  Status bare = Status::failure("stopped");
  EXPECT_TRUE(bare.failed());
  EXPECT_FALSE(bare.code());
}

TEST(Status, ALeadGoesInFrontOfAFailureOnly) {
  EXPECT_EQ(Status::failure("b").with_lead("a: ").error(), "a: b");
  EXPECT_TRUE(Status::success().with_lead("a: ").ok());
  EXPECT_TRUE(Status::success().with_lead("a: ").error().empty());
}

TEST(Result, HoldsAValueOrAFailure) {
  Result<std::string> value = std::string("content");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, "content");
  EXPECT_EQ(value->size(), 7u);
  EXPECT_TRUE(value.error().empty());
  EXPECT_TRUE(value.status().ok());

  Result<std::string> failed = Failure{std::make_error_code(std::errc::file_too_large), "too large"};
  ASSERT_TRUE(failed.failed());
  EXPECT_EQ(failed.error(), "too large");
  EXPECT_EQ(failed.status().error(), "too large");
  EXPECT_EQ(failed.status().code(), std::errc::file_too_large);

  Result<int> from_status = Status::failure("no", std::make_error_code(std::errc::io_error));
  ASSERT_TRUE(from_status.failed());
  EXPECT_EQ(from_status.error(), "no");
  EXPECT_EQ(from_status.code(), std::errc::io_error);

  std::string moved = std::move(value).value();
  EXPECT_EQ(moved, "content");
}

}  // namespace
}  // namespace orvante

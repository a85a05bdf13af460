/*
 * Opens the system's libsecret by name, then a library without one of the needed functions, whose
 * error has to name it.
 */
#include "platform/linux/libsecret.h"

#include <gmock/gmock.h>

#include "support/must.h"

namespace platform {
namespace {

TEST(Libsecret, AVersionThatLacksAFunctionIsNotUsed) {
  support::must(Libsecret::open("libsecret-1.so.0"));
  EXPECT_EQ(support::error_of(Libsecret::open(OLD_LIBSECRET)),
            fmt::format("{} has no secret_password_lookup_binary_sync", OLD_LIBSECRET));
}

}  // namespace
}  // namespace platform

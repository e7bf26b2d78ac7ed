#pragma once
#include <gtest/gtest.h>

#include "platform/secret_store.h"
#include "settings_app.h"

namespace penlume::testing {

// One keyring may serve the whole program: each test starts and leaves its three entries empty.
class EmptyKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    expect_secret_service("keyring");
    clear();
  }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* user : {"ai-api-key", "sync-password", "sync-secretKey"}) ASSERT_TRUE(secret_erase(user));
  }
};

}  // namespace penlume::testing

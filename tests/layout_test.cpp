// layout_test.cpp - the entry points exist and behave before any image work.
#include <gtest/gtest.h>

#include "filter/vornflt.h"

TEST(EntryPoints, DllMainAnswersOneToEveryNotification) {
  for (uint32_t reason : {0u, 1u, 2u, 3u, 99u}) {
    EXPECT_EQ(DllMain(nullptr, reason, nullptr), 1);
  }
}

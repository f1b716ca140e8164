#include <gtest/gtest.h>

#include "platform/pc/machine.h"

TEST(Machine, StartsAtTimeZero) {
    pc::Machine machine;
    EXPECT_EQ(machine.Now(), 0u);
}

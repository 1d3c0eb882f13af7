#include <gtest/gtest.h>

#include "common/screen.h"
#include "setup/keyboard.h"
#include "support/scripted.h"

TEST(PollKey, NoKeyGivesEmptyTextAndClearsExtended) {
    startScriptedMachine();
    pressExtended(0x50);
    EXPECT_EQ(textString(pollKey()), "P");
    EXPECT_EQ(keyExtended, 1);
    EXPECT_EQ(textString(pollKey()), "");
    EXPECT_EQ(keyExtended, 0);
}

// Test entry for tests that need the application object: offscreen unless a platform is chosen.
#include "platform/Forms.h"

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ringtide::TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

// Test entry for tests that need the application object: offscreen unless a platform is chosen.
#include "platform/Forms.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Settings go to a folder of this run's own, never to the user's.
    const QTemporaryDir folder;
    if (!folder.isValid()) return 1;
    qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("user")).toLocal8Bit());
    qputenv("XDG_CONFIG_DIRS", folder.filePath(QStringLiteral("machine")).toLocal8Bit());
    ringtide::TApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

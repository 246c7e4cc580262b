// One main for every test executable: a QApplication (offscreen under scripts/test) so view tests can make widgets.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName("VelnaTests");
    QApplication::setApplicationName("VelnaTests");
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

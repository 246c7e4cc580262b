#include "AppState.h"
#include "Themed.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Velna"));
    QApplication::setApplicationName(QStringLiteral("Velna"));

    AppState& app = AppState::shared();

    QMainWindow window;
    window.setObjectName(QStringLiteral("main"));
    window.setWindowTitle(QStringLiteral("Velna"));
    window.setCentralWidget(new Themed(app, new QWidget));
    window.resize(1280, 820);
    window.setMinimumSize(860, 560);
    window.show();
    return application.exec();
}

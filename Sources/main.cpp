#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("Velna");
    QApplication::setApplicationName("Velna");
    QMainWindow window;
    window.setWindowTitle("Velna");
    window.resize(1280, 820);
    window.setMinimumSize(860, 560);
    window.show();
    return app.exec();
}

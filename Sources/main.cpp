/*
 * Creates the QApplication before VelnaApp::main runs; that call's result becomes the exit code.
 */
#include "VelnaApp.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    return VelnaApp::main(application);
}

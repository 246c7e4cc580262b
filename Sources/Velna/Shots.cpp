#include "Shots.h"

#include <QCoreApplication>

namespace Shots {
void run() {
    // No screens to take yet.
    QCoreApplication::exit(0);
}
} // namespace Shots

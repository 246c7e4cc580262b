#include "Notifications.h"

Notifications& Notifications::shared() {
    static Notifications* const instance = new Notifications; // lives as long as the process
    return *instance;
}

/*
 * Makes random ids and reads the time, from a replaceable source when one is set and otherwise
 * from the system clock.
 */
#include "Ids.h"

#include <QMutex>
#include <QUuid>
#include <chrono>
#include <cmath>

namespace {
QMutex clockLock;
std::function<double()>& clockSource() {
    static std::function<double()> source;
    return source;
}
} // namespace

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toLower(); }

double nowMs() {
    {
        // The source runs with this lock held, and QMutex is not recursive by default, so a source
        // must not call nowMs() or setSource().
        QMutexLocker lock(&clockLock);
        if (clockSource()) return std::round(clockSource()());
    }
    using namespace std::chrono;
    const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    return std::round(double(us) / 1000.0);
}

void Clock::setSource(std::function<double()> source) {
    QMutexLocker lock(&clockLock);
    clockSource() = std::move(source);
}

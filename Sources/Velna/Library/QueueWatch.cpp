/*
 * Keeps one single-shot timer aimed at the next moment the queue changes; every write and every
 * tick arms it again, and only a tick can announce the crossing.
 */
#include "QueueWatch.h"

#include "Ids.h"
#include "Library.h"

#include <algorithm>

QueueWatch::QueueWatch(const Library& library, QObject* parent) : QObject(parent), library(library) {
    timer.setParent(this);
    timer.setObjectName(QStringLiteral("queueBoundary"));
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &QueueWatch::tick);
    // A write may bring a card due sooner (or take the one waited for away).
    connect(&library, &Library::versionChanged, this, &QueueWatch::arm);
    arm();
}

void QueueWatch::arm() {
    const double now = nowMs();
    boundary_ = library.queueChangesAt(std::nullopt, now);
    timer.start(int(std::clamp(boundary_ - now, 0.0, double(lookAgainMs))));
}

void QueueWatch::tick() {
    // Checked before arm() replaces boundary_; a wait cut short by lookAgainMs ends here as false
    // and just arms again.
    const bool crossed = nowMs() >= boundary_;
    arm();
    if (crossed) Q_EMIT passed();
}

/*
 * Holds the page history as one value: each operation copies or builds a complete next state,
 * edits it and hands it to apply, the one place that replaces the stored state. Listeners
 * therefore see a finished state, never one with only a stack or the route updated. The hash makes
 * routes usable as keys.
 */
#include "Router.h"

#include <QHash>

size_t qHash(const Route& route, size_t seed) {
    seed = qHashMulti(seed, quint8(route.kind()), route.id().has_value());
    return route.id() ? qHash(*route.id(), seed) : seed;
}

Router::Router(QObject* parent) : QObject(parent) {}

void Router::apply(State next) {
    const bool differs = !(next == state_);
    state_ = std::move(next);
    if (differs) Q_EMIT changed();
}

void Router::go(const Route& to) {
    if (to == state_.route) return;
    // The forward stack starts empty, so the back stack is all the history there is. It grows by
    // one per call, and dropping a single oldest route keeps it at 60.
    State next{to, state_.backStack, {}};
    next.backStack.append(state_.route);
    if (next.backStack.size() > historyLimit) next.backStack.removeFirst();
    apply(std::move(next));
}

void Router::goBack() {
    showNewest(&State::backStack, &State::forwardStack);
}

// Going forward moves a route between the stacks, whose total stays within the limit: no trimming.
void Router::goForward() {
    showNewest(&State::forwardStack, &State::backStack);
}

void Router::showNewest(QList<Route> State::*from, QList<Route> State::*keep) {
    if ((state_.*from).isEmpty()) return;
    State next = state_;
    next.route = (next.*from).takeLast();
    (next.*keep).append(state_.route);
    apply(std::move(next));
}

void Router::toggle(const Route& to) {
    if (to == state_.route && !state_.backStack.isEmpty())
        goBack();
    else
        go(to);
}

void Router::leave(const Route& gone, const Route& fallback) {
    State next = state_;
    next.backStack.removeAll(gone);
    next.forwardStack.removeAll(gone);
    // After the removals, the popped page cannot be the gone one.
    if (next.route == gone) next.route = next.backStack.isEmpty() ? fallback : next.backStack.takeLast();
    apply(std::move(next));
}

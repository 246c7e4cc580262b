#pragma once
// Tells when the study queue of every deck may hold other cards with no write in between: a learning card
// falls due, or the local day ends. Views that show a due count refresh on it instead of computing on every
// paint. Main thread.

#include <QObject>
#include <QTimer>

class Library;

class QueueWatch : public QObject {
    Q_OBJECT
public:
    // The longest the timer waits before it looks at the clock again: a timer does not count the time the
    // computer sleeps, and the clock may be set.
    static constexpr int lookAgainMs = 5 * 60'000;

    explicit QueueWatch(const Library& library, QObject* parent = nullptr);

    // The boundary it waits for, in milliseconds since 1970.
    double boundary() const { return boundary_; }

Q_SIGNALS:
    // The clock passed the boundary.
    void passed();

private:
    // Takes the next boundary from the library and sets the timer for it.
    void arm();
    void tick();

    const Library& library;
    QTimer timer;
    double boundary_ = 0;
};

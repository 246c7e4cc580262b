#pragma once
// Puts one note's editor on the page and keeps its text saved: it loads the note into a NoteTextView, hands
// the view to the app's editor link, and saves 0.45 s after the last edit (the conversion runs off the main
// thread; the write on it). A save the store refuses leaves the text here, marks it "not saved", and is
// tried again with growing pauses and on the next edit. flush() saves at once; the app calls it when the
// route changes, on quit and when the window closes. Only the host whose view is the link's writes the
// link's fields. Main thread only.

#include "Codec.h"
#include "EditorLink.h"
#include "Library.h"
#include "Theme.h"

#include <QFuture>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

class NoteTextView;

class EditorHost : public QWidget {
    Q_OBJECT
public:
    static constexpr int saveDelayMs = 450;
    // The first retry of a refused save, doubling up to the longest.
    static constexpr int firstRetryMs = 1000;
    static constexpr int longestRetryMs = 32000;

    // The library it reads and writes and the app's editor link, both outliving the host.
    EditorHost(Library& library, EditorLink& link, const QString& noteId, bool readOnly,
               QWidget* parent = nullptr);
    ~EditorHost() override;

    const QString& noteId() const { return noteId_; }
    NoteTextView* text() const { return view; }
    // Whether the text can be edited; changed in place, the text staying as it is.
    void setReadOnly(bool readOnly);
    // Saves what is not saved yet, now, waiting for a save under way. False when the store refused it.
    bool flush();
    // What the pause ends in: the conversion on the pool, then the write here. Nothing when all is saved.
    void save();
    // Whether an edit waits to be written (armed, under way, or refused).
    bool hasUnsavedText() const;
    // The pause after the last edit before the save (tests shorten it).
    void setSaveDelay(int ms) { saveTimer.setInterval(ms); }

    // The note as the editor saves it, from the view's delta: the first line is the title line, and no other
    // line carries the title's keys.
    static QList<DeltaOp> withTitleLine(QList<DeltaOp> ops);

protected:
    void changeEvent(QEvent* event) override;

private:
    // What a save stores, made from the view's delta: title, body, and the body prepared for the store.
    struct Prepared {
        Codec::NoteParts parts;
        PreparedBody body;
    };
    struct Job;

    bool ownsLink() const;
    void edited();
    void followTheme();
    void firstDisplay(int caret);
    NativeDoc snapshot() const;
    static Prepared prepare(const NativeDoc& native, Codec::DeltaBlocks& kept);
    void finishJob();
    SaveOutcome apply(const Prepared& prepared, int revision);

    Library& library;
    EditorLink& link;
    const QString noteId_;
    NoteTextView* view;
    QTimer saveTimer;
    QTimer retryTimer;
    int retryMs = firstRetryMs;
    // Grows with every change to the text or its keys; savedRevision is the one the store holds.
    int revision = 0;
    int savedRevision = 0;
    std::shared_ptr<Job> job;
    // What the last conversion made of each block: a save converts again only the blocks edited since.
    std::shared_ptr<Codec::DeltaBlocks> blocks = std::make_shared<Codec::DeltaBlocks>();
    bool saveAgain = false;
    // What the store holds as far as this host knows: the title and the body's text.
    std::optional<std::pair<QString, QString>> lastSaved;
    // The stored body this editor's text is an edit of: a sync may replace the stored text meanwhile.
    std::optional<Store::StoredBody> loadedBody;
    // The note the window showed when last looked at.
    std::optional<QString> shownBefore;
};

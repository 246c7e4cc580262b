#include "EditorHost.h"

#include "EnchantDictionary.h"
#include "LibraryPool.h"
#include "NoteTextView.h"
#include "Themed.h"

#include <QEvent>
#include <QPromise>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

struct EditorHost::Job {
    int revision = 0;
    QFuture<Prepared> future;
};

EditorHost::EditorHost(Library& library, EditorLink& link, const QString& noteId, bool readOnly,
                       QWidget* parent)
    : QWidget(parent), library(library), link(link), noteId_(noteId), view(new NoteTextView(this)) {
    setObjectName(QStringLiteral("editorHost"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(view);
    followTheme();
    view->setReadOnly(readOnly);
    view->spelling().setDictionary(EnchantDictionary::shared());

    // Text the store refused last time comes back in place of the stored body, and is saved again soon.
    const std::optional<Codec::NoteParts> kept = link.unsaved(noteId);
    view->load(kept ? Codec::noteToNative(kept->title, kept->body) : library.native(noteId));
    const std::optional<Note> note = library.note(noteId);
    const std::optional<Store::StoredBody> stored = library.store().body(noteId);
    if (note && stored) lastSaved = std::pair(note->title, stored->json);
    loadedBody = stored;

    link.setText(view);
    link.setStatus(kept ? EditorLink::Status::saving : EditorLink::Status::saved);
    link.setLoadedJSON(stored ? std::optional(stored->json) : std::nullopt);
    link.setLoadedTitle(note ? std::optional(note->title) : std::nullopt);
    const int caret = link.selection().location;
    link.setSelection({});
    link.setFlusher(this, [this] { return flush(); });

    saveTimer.setSingleShot(true);
    saveTimer.setInterval(saveDelayMs);
    retryTimer.setSingleShot(true);
    connect(&saveTimer, &QTimer::timeout, this, &EditorHost::save);
    connect(&retryTimer, &QTimer::timeout, this, &EditorHost::save);
    // Counted as it happens, so a flush right after a keystroke sees it before its report arrives.
    connect(view->document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
        if (removed || added) ++revision;
    });
    connect(view, &NoteTextView::edited, this, &EditorHost::edited);
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (ownsLink()) this->link.follow();
    });
    // Whatever shows next reads the stored note: what was typed here is written first.
    shownBefore = link.shownNote();
    connect(&link, &EditorLink::changed, this, [this] {
        if (this->link.shownNote() == shownBefore) return;
        shownBefore = this->link.shownNote();
        if (shownBefore != noteId_) flush();
    });
    if (kept) {
        ++revision;
        saveTimer.start(0);
    }
    QMetaObject::invokeMethod(
        this, [this, caret] { firstDisplay(caret); }, Qt::QueuedConnection);
}

EditorHost::~EditorHost() {
    // A conversion under way still reads what it was given; it is let finish, and its result dropped.
    if (job) job->future.waitForFinished();
}

bool EditorHost::ownsLink() const {
    return link.text() == view;
}

void EditorHost::firstDisplay(int caret) {
    if (!ownsLink()) return;
    link.read();
    // An opened note always takes the keyboard.
    view->setFocus(Qt::OtherFocusReason);
    QTextCursor cursor(view->document());
    cursor.setPosition(qBound(0, caret, view->document()->characterCount() - 1));
    view->setTextCursor(cursor);
    // Qt scrolls to a caret it places, by the size the view has now, which may not be its size on screen
    // yet: a note opened afresh starts at its top.
    if (caret > 0)
        view->ensureCursorVisible();
    else
        view->verticalScrollBar()->setValue(0);
}

void EditorHost::setReadOnly(bool readOnly) {
    view->setReadOnly(readOnly);
}

void EditorHost::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) followTheme();
}

void EditorHost::followTheme() {
    const Tokens t = Themed::tokens(this);
    view->setTheme(t.theme);
}

void EditorHost::edited() {
    const bool owner = ownsLink();
    if (owner) link.read();
    // Reported after a flush may have written it already.
    if (revision == savedRevision && !job) return;
    // The next edit tries a refused save again, after the usual pause.
    retryTimer.stop();
    saveTimer.start();
    if (owner) link.setStatus(EditorLink::Status::saving);
}

bool EditorHost::hasUnsavedText() const {
    return revision != savedRevision || job || saveTimer.isActive();
}

QList<DeltaOp> EditorHost::withTitleLine(QList<DeltaOp> ops) {
    const QString kind = QStringLiteral("k");
    const QString extra = QStringLiteral("pa");
    const QString title = Codec::titlePA.toString();
    const auto isTitle = [&](const DeltaAttrs& a) {
        const auto found = a.constFind(extra);
        return found != a.cend() && found->stringPtr() && *found->stringPtr() == title;
    };
    const DeltaAttrs titleLine{{kind, Kind(Kind::title).rawValue()}, {extra, title}};
    QList<DeltaOp> out;
    out.reserve(ops.size() + 2);
    bool first = true;
    for (DeltaOp& op : ops) {
        const qsizetype lines = op.i.count(QLatin1Char('\n'));
        const bool right = lines == 0 || (first ? lines == 1 && op.a == titleLine : !isTitle(op.a));
        if (right) {
            first = first && lines == 0;
            out.append(std::move(op));
            continue;
        }
        // Each line end on its own, with the keys it should have; the text keeps the op's keys.
        DeltaAttrs body = op.a;
        body.remove(kind);
        body.remove(extra);
        qsizetype from = 0;
        for (qsizetype at = op.i.indexOf(QLatin1Char('\n')); at >= 0;
             at = op.i.indexOf(QLatin1Char('\n'), from)) {
            if (at > from) out.append(DeltaOp(op.i.mid(from, at - from), op.a));
            out.append(DeltaOp(QStringLiteral("\n"), first ? titleLine : isTitle(op.a) ? body : op.a));
            first = false;
            from = at + 1;
        }
        if (from < op.i.size()) out.append(DeltaOp(op.i.mid(from), op.a));
    }
    if (first) out.append(DeltaOp(QStringLiteral("\n"), titleLine));
    return out;
}

NativeDoc EditorHost::snapshot() const {
    NativeDoc native = view->native();
    native.ops = withTitleLine(std::move(native.ops));
    return native;
}

EditorHost::Prepared EditorHost::prepare(const NativeDoc& native, Codec::DeltaBlocks& kept) {
    Codec::NoteParts parts = Codec::nativeToNote(native, &kept);
    PreparedBody body = Library::prepare(parts.body, &kept);
    return Prepared{std::move(parts), std::move(body)};
}

void EditorHost::save() {
    // One conversion at a time; the one under way is followed by another when the text moved on.
    if (job || revision == savedRevision) return;
    auto promise = std::make_shared<QPromise<Prepared>>();
    job = std::make_shared<Job>();
    job->revision = revision;
    job->future = promise->future();
    promise->start();
    // The kept blocks are the job's until it finishes: flush and the destructor wait for it.
    startOnPool([promise, native = snapshot(), kept = blocks, host = this] {
        promise->addResult(prepare(native, *kept));
        // Posted before the future finishes, so a host waiting for it in its destructor outlives the post
        // (and drops it).
        QMetaObject::invokeMethod(
            host, [host] { host->finishJob(); }, Qt::QueuedConnection);
        promise->finish();
    });
}

void EditorHost::finishJob() {
    if (!job) return;
    const std::shared_ptr<Job> done = std::exchange(job, nullptr);
    done->future.waitForFinished();
    const SaveOutcome outcome = apply(done->future.result(), done->revision);
    // Edits made while it ran are saved after their own pause.
    if (outcome != SaveOutcome::failed && revision != savedRevision && !saveTimer.isActive())
        saveTimer.start();
}

SaveOutcome EditorHost::apply(const Prepared& prepared, int covers) {
    const QString& title = prepared.parts.title;
    const bool same = lastSaved && lastSaved->first == title && lastSaved->second == prepared.body.text;
    const SaveOutcome outcome =
        same ? SaveOutcome::nothingToWrite : library.saveEdited(noteId_, title, prepared.body, loadedBody);
    const bool owner = ownsLink();
    if (outcome == SaveOutcome::failed) {
        // Nothing is lost: the text stays here, and with the link should this editor go.
        link.keepUnsaved(noteId_, prepared.parts);
        if (owner) link.setStatus(EditorLink::Status::failed);
        retryTimer.start(retryMs);
        retryMs = qMin(retryMs * 2, longestRetryMs);
        return outcome;
    }
    savedRevision = covers;
    retryMs = firstRetryMs;
    retryTimer.stop();
    link.dropUnsaved(noteId_);
    std::optional<QString> held;
    if (outcome == SaveOutcome::noSuchRecord) {
        lastSaved.reset();
        if (const std::optional<Store::StoredBody> body = library.store().body(noteId_)) held = body->json;
    } else {
        lastSaved = std::pair(title, prepared.body.text);
        held = prepared.body.text;
        if (outcome == SaveOutcome::wrote) loadedBody = library.store().body(noteId_);
    }
    if (!owner) return outcome;
    link.setLoadedJSON(held);
    const std::optional<Note> note = library.note(noteId_);
    link.setLoadedTitle(note ? std::optional(note->title) : std::nullopt);
    if (revision == savedRevision) link.setStatus(EditorLink::Status::saved);
    return outcome;
}

bool EditorHost::flush() {
    if (job) finishJob();
    saveTimer.stop();
    if (revision == savedRevision) return true;
    retryTimer.stop();
    // The write is made here, before flush returns; a long note's converted body is let go on a worker.
    Prepared prepared = prepare(snapshot(), *blocks);
    const bool saved = apply(prepared, revision) != SaveOutcome::failed;
    startOnPool([gone = std::move(prepared)] {});
    return saved;
}

/*
 * Lays out one page of the library and keeps it in step with the stored notes and the app's state.
 * build() makes the fixed widgets once; refresh() reads everything again on each change signal and
 * fills them, ending with the preview. Naming a new folder runs across refreshes: startFolder()
 * creates the folder and its field, relistFolders() puts the field where that folder's row would
 * stand, and finishFolder() takes it away. Meanwhile newFolder holds the id being named and draft
 * the text typed so far.
 */
#include "LibraryPage.h"

#include "Access.h"
#include "AppState.h"
#include "Fonts.h"
#include "LibraryParts.h"
#include "NoteLine.h"
#include "NotePreview.h"
#include "Outset.h"
#include "RenameField.h"
#include "Shortcuts.h"
#include "TextBlock.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
QString say(const char* key, Lang lang) {
    return Strings::text(QString::fromUtf8(key), lang);
}

QVBoxLayout* stack(QWidget* owner) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return layout;
}
} // namespace

LibraryPage::LibraryPage(AppState& app, const std::optional<QString>& folderId, QWidget* parent)
    : Page(parent), app(app), folderId_(folderId) {
    setObjectName(QStringLiteral("page"));
    build();
    // Runs after build(), since it writes to the widgets made there without checking them, apart
    // from the breadcrumb.
    refresh();
    connect(&app.library(), &Library::versionChanged, this, &LibraryPage::refresh);
    connect(&app, &AppState::changed, this, &LibraryPage::refresh);
}

void LibraryPage::build() {
    // Only a folder's page has a breadcrumb; at the top crumbs stays null, which refresh() allows
    // for.
    if (folderId_) {
        crumbs = new Breadcrumb(app);
        content()->addWidget(crumbs);
        content()->addSpacing(8);
    }
    newFolderButton_ = new IconButton(QStringLiteral("folder.badge.plus"), 34);
    connect(newFolderButton_, &QAbstractButton::clicked, this, &LibraryPage::startFolder);
    newNoteButton_ = new PrimaryButton;
    newNoteButton_->setSymbol(QStringLiteral("square.and.pencil"));
    connect(newNoteButton_, &QAbstractButton::clicked, this, [this] { app.newNote(folderId_, QString()); });
    head_ = new PageHead(std::nullopt, QString(), {newFolderButton_, newNoteButton_});
    content()->addWidget(head_);

    auto* columns = new Columns;
    content()->addWidget(columns);
    content()->addStretch(1);
    QVBoxLayout* main = columns->main();

    auto* countRow = new QWidget;
    auto* countLayout = new QHBoxLayout(countRow);
    countLayout->setContentsMargins(0, 0, 0, 0);
    countLayout->setSpacing(0);
    count = new TextBlock({}, {Fonts::figures(13.5), 1}, &Tokens::ink3);
    countLayout->addWidget(count, 0, Qt::AlignVCenter);
    countLayout->addStretch(1);
    sort = new SortMenu(app);
    countLayout->addWidget(sort, 0, Qt::AlignVCenter);
    main->addWidget(countRow);
    main->addSpacing(18);

    folders = new QWidget;
    QVBoxLayout* folderColumn = stack(folders);
    foldersLabel = new SectionLabel({});
    folderColumn->addWidget(foldersLabel);
    folderColumn->addSpacing(6);
    folderRows = new QWidget;
    stack(folderRows);
    folderRoom = new Outset(folderRows, widget());
    folderColumn->addWidget(folderRoom);
    folderColumn->addSpacing(26);
    main->addWidget(folders);

    notesLabel = new SectionLabel({});
    main->addWidget(notesLabel);
    main->addSpacing(6);
    list = new NoteListView(app, NoteListView::Clicks::select);
    connect(list, &NoteListView::openRequested, this,
            [this](const QString& id) { app.router().go(Route::note(id)); });
    connect(list, &NoteListView::selectedChanged, this, [this] {
        showPreview();
        if (list->selectedId()) {
            // The row is brought into view by its centre with a margin of one row height above and
            // below. A row 40 tall centred at 500 covers 480 to 520, and 460 to 540 is made
            // visible, so half a neighbour shows on either side. An empty rectangle means there is
            // no row to scroll to.
            const QRect row = list->rowRect(*list->selectedId());
            if (!row.isEmpty()) {
                const QPoint centre = list->mapTo(widget(), row.center());
                ensureVisible(centre.x(), centre.y(), 0, row.height());
            }
        }
    });
    listRoom = new Outset(list, widget());
    main->addWidget(listRoom);
    // The empty text stands 6 lower than the list would.
    nothingRoom = new QWidget;
    QVBoxLayout* nothingColumn = stack(nothingRoom);
    nothingColumn->setContentsMargins(0, 6, 0, 0);
    // As many lines as the text needs, with 3 added between them.
    nothing = new TextBlock({}, {Fonts::text(15), 0, 3}, &Tokens::ink3);
    nothingColumn->addWidget(nothing);
    main->addWidget(nothingRoom);

    preview_ = new NotePreview(app);
    columns->margin()->addWidget(preview_);
}

NotePreview* LibraryPage::preview() const {
    // Asks whether the preview was hidden on purpose, not whether it is on screen, so the answer
    // also holds before the page itself is shown.
    return preview_->isHidden() ? nullptr : preview_;
}

void LibraryPage::refresh() {
    const Lang lang = app.lang();
    const Library& library = app.library();
    const std::optional<Folder> folder = library.folder(folderId_);
    // A deleted or unknown folder's page makes nothing that only it could show.
    const bool offersNew = !folderId_ || (folder && !folder->deletedAt);

    if (crumbs) crumbs->setPath(folder ? library.path(folder->id) : QList<Folder>());
    QString title = say("Library", lang);
    if (folder) title = folder->name.isEmpty() ? say("Untitled folder", lang) : folder->name;
    head_->titleView()->setText(title);
    newFolderButton_->setVisible(offersNew);
    newNoteButton_->setVisible(offersNew);
    Access::setTip(newFolderButton_, say("New folder", lang), Shortcuts::newFolder());
    // The label's width depends on the language, so the button and the head around it both have to
    // be measured again.
    newNoteButton_->setText(say("New note", lang));
    newNoteButton_->updateGeometry();
    head_->updateGeometry();

    const Place place = folderId_ ? Place::folder(*folderId_) : Place::root();
    const NoteSort order = app.sort();
    const qsizetype listed = library.noteCount(place);
    // The two counts differ at the top: the line under the title counts every live note, while the
    // list holds only those no live folder holds. With 3 loose notes and 7 in folders, counted is
    // 10 and listed is 3. In a folder they are the same number.
    const qsizetype counted = folderId_ ? library.noteCount(place) : library.liveNoteCount();
    count->setText(Strings::counted(counted, QStringLiteral("1 note"), QStringLiteral("%d notes"), lang));
    Access::setName(sort, SortMenu::name(order, lang));
    // The menu button reads the order and language when it measures and paints and keeps no copy,
    // so it has to be told that both may have changed.
    sort->updateGeometry();
    sort->update();

    const QList<Folder> subfolders = library.children(folderId_);
    foldersLabel->setText(say("Folders", lang));
    // The section also stays open for a folder being named.
    folders->setVisible(!subfolders.isEmpty() || newFolder);
    relistFolders(subfolders);

    notesLabel->setText(say("Notes", lang));
    Access::setName(list, notesLabel->text());
    // The rows are read as far as they are drawn.
    list->setSource(listed, [&library, place, order](qsizetype first) {
        return library.notes(place, QString(), order, first);
    });
    listRoom->setRoomHeight(list->contentHeight());
    listRoom->setVisible(listed > 0);
    nothingRoom->setVisible(listed == 0);
    nothing->setText(
        folderId_
            ? say("This folder is empty. Start a note in it, or drag notes onto it in the margin.", lang)
            : say("Nothing here yet. Start a note and it shows up here.", lang));
    showPreview();
}

// Brings the folder rows in line with the subfolders by the least work that will do: nothing when
// all is as listed, new counts on the standing rows when only counts differ, and otherwise a full
// rebuild. listedFolders and listedNaming record what the rows show and must be updated with them,
// or the next comparison goes wrong.
void LibraryPage::relistFolders(const QList<Folder>& subfolders) {
    const Library& library = app.library();
    QList<std::pair<Folder, qsizetype>> shown;
    for (const Folder& f : subfolders)
        shown.append({f, library.noteCount(Place::folder(f.id))});
    // The rows stand as they are while nothing they show changed; a drop only changes counts.
    if (shown == listedFolders && listedNaming == newFolder) return;
    // Naming rules out the short way, because the folder being named has a field and no
    // FolderLine. Then `lines` is one shorter than `shown`, and the same index would no longer
    // mean the same folder.
    const auto sameFolders = [&] {
        if (shown.size() != listedFolders.size() || listedNaming != newFolder || newFolder) return false;
        for (qsizetype i = 0; i < shown.size(); ++i)
            if (!(shown[i].first == listedFolders[i].first)) return false;
        return true;
    };
    if (sameFolders()) {
        for (qsizetype i = 0; i < shown.size(); ++i)
            lines[i]->setNoteCount(shown[i].second);
        listedFolders = shown;
        return;
    }
    listedFolders = shown;
    listedNaming = newFolder;

    auto* column = static_cast<QVBoxLayout*>(folderRows->layout());
    // The rows may be in the middle of a drop that brought us here: they go once it is over.
    for (FolderLine* line : std::as_const(lines)) {
        column->removeWidget(line);
        line->hide();
        line->deleteLater();
    }
    lines.clear();
    // The field's row is only lifted out of the layout, not deleted, so the text, cursor and focus
    // of a naming in progress can survive a rebuild. The loop below puts it back at its folder's
    // place.
    QWidget* fieldRow = field ? field->parentWidget() : nullptr;
    if (fieldRow) column->removeWidget(fieldRow);

    int rows = 0;
    // Every folder counts towards the height, the one being named too: three subfolders with one
    // being named give two FolderLines and the field's row, and room for three.
    for (const auto& [f, count] : shown) {
        ++rows;
        if (newFolder == f.id && fieldRow) {
            column->addWidget(fieldRow);
            continue;
        }
        auto* line = new FolderLine(f, count, folderRows);
        // Copied, since the handlers below run long after this loop's folder is gone.
        const QString id = f.id;
        connect(line, &QAbstractButton::clicked, this, [this, id] { app.router().go(Route::library(id)); });
        connect(line, &FolderLine::dropped, this,
                [this, id](const QStringList& ids) { app.library().moveNotes(ids, id); });
        column->addWidget(line);
        line->show();
        lines << line;
    }
    folderRoom->setRoomHeight(rows * FolderLine::height);
}

void LibraryPage::startFolder() {
    const std::optional<Folder> made =
        app.library().newFolder(Strings::text(QStringLiteral("New folder"), app.lang()), folderId_);
    if (!made) return;
    // A naming in progress ends as a focus loss would.
    if (newFolder) finishFolder(*newFolder, true);
    const QString id = made->id;
    // The id, the draft and the field all have to be in place before refresh(), which is what puts
    // the row into the layout: relistFolders() looks for the folder matching newFolder and needs
    // the field to find its row.
    newFolder = id;
    draft = made->name;
    auto* row = new QWidget(folderRows);
    row->setFixedHeight(FolderLine::height);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(6, 0, 6, 0);
    field = new RenameField(draft, row);
    field->setObjectName(QStringLiteral("renameField"));
    rowLayout->addWidget(field);
    // The draft follows the field so that the typed name is still there once finishFolder() has
    // let go of the field.
    connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { draft = text; });
    // The id is bound to this field, so a report from an earlier field does not match the folder
    // named now.
    connect(field, &RenameField::done, this, [this, id](bool keep) { finishFolder(id, keep); });
    refresh();
    row->show();
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
}

void LibraryPage::finishFolder(const QString& id, bool keep) {
    // Late reports (the focus loss after Return or Escape) find the naming over.
    if (newFolder != id) return;
    newFolder.reset();
    // The call may come from the field's own signal, so its row is hidden at once but deleted only
    // when control is back in the event loop. `field` is cleared first, which keeps later rebuilds
    // from putting the row back.
    if (field) {
        QWidget* row = field->parentWidget();
        field = nullptr;
        static_cast<QVBoxLayout*>(folderRows->layout())->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    // The folder has existed since startFolder(), so giving up the naming does not remove it; it
    // just keeps the name it was made with.
    if (keep) {
        const QString name =
            draft.isEmpty() ? Strings::text(QStringLiteral("New folder"), app.lang()) : draft;
        app.library().renameFolder(id, name);
    }
    refresh();
}

// Shows the selected note, or the first in the list when none is selected, without selecting it.
// With no note to be found the preview is hidden. refresh() calls this after setting the list's
// source, because the first row is read from the model.
void LibraryPage::showPreview() {
    std::optional<QString> id = list->selectedId();
    if (!id && list->model().rowCount() > 0) id = list->model().note(0).id;
    const std::optional<Note> note = app.library().note(id);
    preview_->setVisible(note.has_value());
    // refresh() runs on any change of the app or library, so the preview is filled again only when
    // its note or the language differs from what it shows.
    if (note && (*note != preview_->note() || app.lang() != previewLang)) {
        previewLang = app.lang();
        preview_->setNote(*note);
    }
}

#pragma once
// The row of controls at the top of an open note, in the page card's bar: where the note lives, whether what
// was typed is saved, the title once the text has scrolled past it, the word count, and share, the
// assistant, flashcards from the note and a menu of note actions. NoteMenuItems are those actions, for any
// menu. Everything shown is read from the library, the account and the editor link.

#include "Model.h"
#include "Strings.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class AppState;
class IconButton;
class QMenu;
class StateFade;
class TextLine;

namespace NoteMenuItems {
// Pin or Unpin, Move to (No folder, then the folder tree), Export as Markdown…, Copy as Markdown, and Delete
// or Put Back.
void fill(QMenu& menu, AppState& app, const Note& note);
// The label of a folder in Move to: three spaces per level, then its name ("Untitled folder" when empty).
QString folderLabel(const Folder& folder, int depth, Lang lang);
} // namespace NoteMenuItems

// The save state: a dot, and "Saving", "Not saved", "Saved" or "Saved on this computer", cross-faded.
class SaveStatus : public QWidget {
public:
    explicit SaveStatus(QWidget* parent = nullptr);
    QString text() const { return text_; }
    bool busy() const { return busy_; }
    void show(const QString& text, bool busy);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QString before; // the text fading out
    bool busy_ = false;
    StateFade* change;
};

// The flashcards button: the stack symbol and how many cards the note's text holds.
class CardsButton : public QAbstractButton {
public:
    explicit CardsButton(QWidget* parent = nullptr);
    int count() const { return count_; }
    void setCount(int count);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int count_ = 0;
};

class NoteBar : public QWidget {
    Q_OBJECT
public:
    // Builds a panel for a note; `close` closes what shows it. Null shows nothing.
    using PanelMaker =
        std::function<QWidget*(AppState& app, const QString& noteId, std::function<void()> close)>;
    // Share and Version History… open panels that their own parts of the app build and install here, once,
    // at start-up. Until one is installed its button or item shows nothing. The share panel hangs from the
    // Share button; the version history shows as a sheet over the window, after what was typed is written.
    static void setSharePanel(PanelMaker make);
    static void setHistorySheet(PanelMaker make);

    NoteBar(AppState& app, const QString& noteId, QWidget* parent = nullptr);

    const QString& noteId() const { return noteId_; }
    QAbstractButton* breadcrumb() const { return crumb; }
    SaveStatus* status() const { return saveStatus; }
    TextLine* title() const { return titleLine; }
    TextLine* words() const { return wordLine; }
    IconButton* shareButton() const { return share; }
    IconButton* askButton() const { return ask; }
    CardsButton* cardsButton() const { return cards; }
    IconButton* moreButton() const { return more; }
    // The make-cards panel while it is open.
    QWidget* cardsPanel() const { return cardsPopover; }

    void openCards();
    void openShare();
    void openHistory();
    // The share popover and the history sheet while they are open.
    QWidget* sharePanel() const { return sharePopover; }
    QWidget* historySheet() const { return historyWindow; }
    // The More menu, filled for the note as it is now; null without a note.
    QMenu* makeMoreMenu();

private:
    void refresh();
    void countCards();

    AppState& app;
    const QString noteId_;
    QAbstractButton* crumb;
    SaveStatus* saveStatus;
    TextLine* titleLine;
    StateFade* titleFade;
    TextLine* wordLine;
    IconButton* share;
    IconButton* ask;
    CardsButton* cards;
    IconButton* more;
    QPointer<QWidget> cardsPopover;
    QPointer<QWidget> sharePopover;
    QPointer<QWidget> historyWindow;
    // The note's last edit when its cards were counted: the count reads the stored body.
    std::optional<double> countedAt;
};

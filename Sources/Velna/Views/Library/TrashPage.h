#pragma once
// Recently deleted: the notes in the trash, newest deleted first, each with the days it has left before it is
// purged, put back or purged one by one or all at once. Each visit first purges the notes whose 30 days are
// up.

#include "Kit.h"
#include "Library.h"
#include "Strings.h"

#include <QListView>
#include <QStyledItemDelegate>

#include <optional>

class AppState;
class NoteListModel;
class Outset;
class TextBlock;

// The quiet button that turns red while it is armed for a purge.
class ArmedButton : public QuietButton {
public:
    explicit ArmedButton(const QString& text = {}, bool compact = false, QWidget* parent = nullptr);
    bool isArmed() const { return armed; }
    void setArmed(bool armed);
    ButtonLook currentLook() const override;
    // The red of a destructive action, on light and dark themes.
    static QColor red(const Tokens& tokens);

private:
    bool armed = false;
};

namespace TrashLine {
inline constexpr int height = 42;
inline constexpr qint64 keptMs = 2'592'000'000; // 30 days
// Whole days left before a note deleted at `deletedAt` (none: now) is purged: rounded up, never below 0;
// counted in doubles and held to 0...9999, so a time far from any real date gives a number too (0 for one
// that is not a number at all).
qint64 daysLeft(std::optional<double> deletedAt, double now);
// "1 day left" or "%d days left", in the language given.
QString daysLeftText(qint64 days, Lang lang);
} // namespace TrashLine

// The list of the trash: one TrashLine row per note. While the pointer is over a row the row's days left
// give way to two real buttons, "Put Back" and "Delete", which arms itself to "Delete for good?" and purges
// on a second press; leaving the row disarms it. A double click opens the note; a right click shows its
// menu. The row the keyboard is on (the arrows move it) shows the buttons too, for Tab to reach; Return
// opens its note.
class TrashList : public QListView {
    Q_OBJECT
public:
    TrashList(AppState& app, QWidget* parent = nullptr);

    void setNotes(const QList<Note>& notes);
    const QList<Note>& notes() const;
    int contentHeight() const;
    // The note under the pointer, and whether its Delete is armed.
    const std::optional<QString>& hoveredId() const { return hovered; }
    bool isArmed() const;
    QuietButton* putBackButton() const { return putBack; }
    ArmedButton* deleteButton() const { return remove; }
    // As the pointer entering (an id) or leaving (none) a row would.
    void hover(const std::optional<QString>& id);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void placeButtons();
    void retranslate();

    AppState& app;
    NoteListModel* model_;
    std::optional<QString> hovered;
    QuietButton* putBack;
    ArmedButton* remove;

    friend class TrashLineDelegate;
};

class TrashLineDelegate : public QStyledItemDelegate {
public:
    explicit TrashLineDelegate(TrashList* list);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    TrashList* list;
};

class TrashPage : public Page {
    Q_OBJECT
public:
    explicit TrashPage(AppState& app, QWidget* parent = nullptr);

    // Reads the trash again.
    void refresh();

    TrashList* list() const { return list_; }
    ArmedButton* emptyButton() const { return empty; }
    QuietButton* keepButton() const { return keep; }
    bool confirmingEmpty() const { return armedIds.has_value(); }
    TextBlock* emptyText() const { return nothing; }

private:
    AppState& app;
    PageHead* head;
    ArmedButton* empty;
    QuietButton* keep;
    TextBlock* note;
    TrashList* list_;
    Outset* listRoom;
    TextBlock* nothing;
    // The notes listed when "Empty" was armed: only those are purged.
    std::optional<QStringList> armedIds;
};

#pragma once
// The one-line row of a note (pin mark, title or "Untitled", dotted leader, the relative edit time) and the
// list that shows such rows: a QListView over a model of notes, all rows one height, each row painted by
// the delegate. A row is dragged as the note's id in plain text and offers the note's menu.

#include "Library.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>

class AppState;
class QPainter;
struct Tokens;

namespace NoteLine {
inline constexpr int height = 40;
inline constexpr int padding = 10;
inline constexpr qreal radius = 9;

// What a row shows.
struct Look {
    QString title; // as the row shows it: the note's title, or "Untitled"
    bool untitled = false;
    bool pinned = false;
    QString trailing; // the caller's text, else the relative edit time
    bool selected = false;
    qreal hover = 0;
};
Look lookOf(const Note& note, bool selected, const std::optional<QString>& trailing, double now);
// Paints a row into `rect`, laid out for `direction`.
void paint(QPainter& painter, const QRectF& rect, const Look& look, const Tokens& tokens,
           Qt::LayoutDirection direction);
// The dotted leader of a row from `from` to `to` (left-to-right terms within `row`) at height `y`, its dots
// starting at the leading end. Drawn from a strip of dots made once per colour, as rows are drawn often.
void paintLeader(QPainter& painter, const QRectF& row, qreal from, qreal to, qreal y, const QColor& color,
                 Qt::LayoutDirection direction);
// The picture that follows the pointer while a row is dragged.
QPixmap dragPicture(const QString& title, const Tokens& tokens, qreal devicePixelRatio);
} // namespace NoteLine

// Sets up a list of fixed-height rows painted by its delegate and shown whole inside a scrolling page: no
// frame, scroll bars or item selection of its own, a transparent background, the pointer followed.
void setUpRowList(QListView& list);

// Which row the arrow keys select: from the selected row (index, none when nothing in the list is
// selected) one step on, clamped to the list; with nothing selected, down takes the first and up the last.
// None for an empty list.
std::optional<qsizetype> steppedRow(qsizetype count, std::optional<qsizetype> selected, int step);

// The notes of a list. Dragged rows carry their ids, one a line, as plain text.
class NoteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The first `count` notes of a list.
    using Source = std::function<QList<Note>(qsizetype count)>;

    using QAbstractListModel::QAbstractListModel;

    void setNotes(const QList<Note>& notes);
    // A list of `count` notes read from `source` only as far as its rows are asked for, so that drawing the
    // first rows of a long list never orders and copies all of it.
    void setSource(qsizetype count, Source source);
    // Every note (a source is read to its end).
    const QList<Note>& notes() const;
    const Note& note(int row) const;
    // The row of a note, or -1.
    int rowOf(const QString& id) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction | Qt::CopyAction; }

private:
    // Reads the source on to at least `count` notes.
    void readTo(qsizetype count) const;

    mutable QList<Note> notes_; // all of them, or those read from the source so far
    qsizetype count_ = 0;
    Source source;
    mutable QHash<QString, int> rows;
    mutable bool rowsReady = false;
};

// A list of NoteLine rows that is as high as all its rows (the page around it scrolls). A click either opens
// the row's note at once, or selects it first and opens it on a click on the selected row; a double click
// opens it at once. In the selecting kind, Down and Up move the selection and Return opens it; in the other,
// they move the keyboard from row to row and Return opens the row it is on. Tab reaches either.
class NoteListView : public QListView {
    Q_OBJECT
public:
    enum class Clicks { open, select };

    NoteListView(AppState& app, Clicks clicks, QWidget* parent = nullptr);

    void setNotes(const QList<Note>& notes);
    void setSource(qsizetype count, NoteListModel::Source source);
    const QList<Note>& notes() const { return model_.notes(); }
    NoteListModel& model() { return model_; }
    // The height that shows every row.
    int contentHeight() const;

    const std::optional<QString>& selectedId() const { return selected; }
    void setSelectedId(const std::optional<QString>& id);
    // The rectangle of a note's row, in the list's coordinates; empty when it is not listed.
    QRect rowRect(const QString& id) const;
    // The row under the pointer, or -1.
    int hoveredRow() const { return hovered; }
    // Given: the text at the end of every row in place of the edit time.
    std::function<std::optional<QString>(const Note&)> trailing;

Q_SIGNALS:
    void openRequested(const QString& id);
    // The selection moved, by a click or a key.
    void selectedChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void wheelEvent(QWheelEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    // The keyboard's row is the selected one, in the selecting kind.
    void followSelection();
    void setHovered(int row);
    void click(int row);

    AppState& app;
    Clicks clicks;
    NoteListModel model_;
    std::optional<QString> selected;
    int hovered = -1;
    int pressedRow = -1;
    QPoint pressedAt;
    bool dragging = false;

    friend class NoteLineDelegate;
};

// Paints the rows of a NoteListView.
class NoteLineDelegate : public QStyledItemDelegate {
public:
    explicit NoteLineDelegate(NoteListView* list);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    NoteListView* list;
};

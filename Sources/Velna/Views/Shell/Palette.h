#pragma once
// The command palette: a search field over one list of the notes that match the query and the commands whose
// names match, over a dimmed window. Return runs the selected row, the arrows move the selection, Escape or
// a click outside the panel closes it; with nothing found it offers a note titled with the query.
//
// It covers its parent and follows its size. It closes itself by clearing AppState::paletteOpen, from inside
// its own key and mouse handlers: whoever shows it must remove it with deleteLater(), never delete it from
// the state's changed() signal. Once closed it takes no more input.

#include "PaletteResults.h"

#include "Theme.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;
class QLineEdit;
class QScrollArea;
class PaletteCard;
class PaletteRows;
class PaletteEmpty;

class PaletteOverlay : public QWidget {
    Q_OBJECT
public:
    using Item = PaletteResults::Item;

    static constexpr int panelWidth = 640;
    static constexpr int panelTop = 96;
    static constexpr int listMaxHeight = 420;

    explicit PaletteOverlay(AppState& app, QWidget* parent = nullptr);

    QString query() const;
    // The selected row's position; may point past the last row after the library shrank the list.
    qsizetype index() const { return index_; }
    // The rows for the query, made once per query and library version.
    const QList<Item>& results() const { return items; }
    bool isClosed() const { return closed; }

    // Closes the palette, then runs the selected row; with no rows, makes a note from the query instead.
    void open();
    // Closes the palette, then makes a note titled with the trimmed query and opens it.
    void createFromQuery();
    // Clears AppState::paletteOpen.
    void close();

    QLineEdit* searchField() const { return field; }
    QWidget* panel() const;
    // Where row `position` lies in the panel's list, in this widget's coordinates.
    QRect rowRect(qsizetype position) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Tab stays in the palette while it is open.
    bool focusNextPrevChild(bool next) override;

private:
    // Handles the palette's own keys; false for the keys it leaves to others.
    bool handleKey(QKeyEvent* event);
    void setIndex(qsizetype index);
    // Makes the rows again when the query, the library or what commands show changed.
    void refresh();
    void place();
    // The colours that are not read while painting: the panel's shadow and the list's scroll bar.
    void restyle();

    struct Made {
        qint64 version = -1;
        QString query;
        int lang = -1;
        bool marginHidden = false;
        bool operator==(const Made&) const = default;
    };

    AppState& app;
    std::optional<PaletteResults::Index> notes;
    Made made;
    QList<Item> items;
    qsizetype index_ = 0;
    bool closed = false;
    bool focusAsked = false;
    std::optional<ThemeID> styledFor;
    QPointer<QWidget> focusBefore; // given the focus back on closing

    PaletteCard* card;
    QLineEdit* field;
    QScrollArea* scroller;
    PaletteRows* rows;
    PaletteEmpty* empty;
};

// The palette the root view shows while AppState::paletteOpen is true.
QWidget* makePaletteOverlay(AppState& app, QWidget* parent);

/*
 * Finds the field's text in a QTextEdit and shows the matches there. find rebuilds matches_,
 * current_ and selected from the document and the caret; search then moves the selection through
 * showMatch, while refresh, run on edits, updates just the count and the tints. next and previous
 * step through matches_ and also end in showMatch. The bar filters its parent's events to stay in
 * its corner, and its field's events to catch Return and Esc.
 */
#include "FindBar.h"

#include "Fonts.h"
#include "Strings.h"
#include "Themed.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

namespace {
constexpr int barWidth = 330;
constexpr int barHeight = 40;
constexpr int inset = 14; // from the text view's top and trailing edges
constexpr qreal buttonSide = 26;
constexpr qreal buttonSymbolSize = 12;

QAbstractButton* plainButton(const QString& symbol, qreal side, qreal, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(symbol);
    button->setAutoRaise(true);
    button->setFixedSize(int(side), int(side));
    return button;
}
} // namespace

FindBar::FindBar(QTextEdit& text, const ButtonMaker& makeButton, QWidget* parent)
    : QWidget(parent), text(text), field_(new QLineEdit(this)), count(new QLabel(this)) {
    const ButtonMaker make = makeButton ? makeButton : ButtonMaker(plainButton);
    up = make(QStringLiteral("chevron.up"), buttonSide, buttonSymbolSize, this);
    down = make(QStringLiteral("chevron.down"), buttonSide, buttonSymbolSize, this);
    done = make(QStringLiteral("xmark"), buttonSide, buttonSymbolSize, this);
    setObjectName(QStringLiteral("findBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 6, 0);
    row->setSpacing(2);
    row->addWidget(field_, 1);
    row->addWidget(count);
    row->addSpacing(6);
    row->addWidget(up);
    row->addWidget(down);
    row->addWidget(done);
    field_->setFrame(false);
    field_->setFont(Fonts::text(14));
    field_->installEventFilter(this);
    count->setFont(Fonts::figures(12.5));
    connect(field_, &QLineEdit::textChanged, this, &FindBar::search);
    connect(up, &QAbstractButton::clicked, this, &FindBar::previous);
    connect(down, &QAbstractButton::clicked, this, &FindBar::next);
    connect(done, &QAbstractButton::clicked, this, &FindBar::close);
    // Matches move with the text and an edit may add or remove some; the caret and the selection stay
    // where the writer put them, or the next key typed would replace a match.
    connect(text.document(), &QTextDocument::contentsChanged, this, [this] {
        if (isVisible()) refresh();
    });
    // The parent must exist: the bar lies over it and follows its size.
    parent->installEventFilter(this);
    hide();
    retranslate();
}

QSize FindBar::sizeHint() const {
    return {barWidth, barHeight};
}

void FindBar::open(const QString& initial) {
    // setText searches by itself when the text differs; the search at the end covers a bar
    // reopened with the same words, whose matches close threw away.
    if (!initial.isEmpty()) field_->setText(initial);
    place();
    QWidget::show();
    raise();
    field_->setFocus(Qt::ShortcutFocusReason);
    field_->selectAll();
    search();
}

void FindBar::close() {
    hide();
    // The field keeps its text for the next open; with no matches left, tint clears the tints.
    matches_.clear();
    current_ = -1;
    tint();
    text.setFocus(Qt::OtherFocusReason);
}

void FindBar::find() {
    matches_.clear();
    const QString wanted = field_->text();
    // Each search starts at the end of the last match, so matches do not overlap: "aa" in "aaaa"
    // gives two. An empty field is not searched.
    if (!wanted.isEmpty())
        for (QTextCursor found = text.document()->find(wanted); !found.isNull();
             found = text.document()->find(wanted, found))
            matches_.append(found);
    // The match at or after the caret is current; it is selected only when the text's selection is it.
    const QTextCursor caret = text.textCursor();
    // Comparing with the selection's start keeps the same match current while the typed text grows
    // and still fits there. With matches at 3, 10 and 20 and the caret at 12, the third is
    // current; past 20 it wraps to the first.
    current_ = matches_.isEmpty() ? -1 : 0;
    for (int i = 0; i < matches_.size(); ++i)
        if (matches_[i].selectionStart() >= caret.selectionStart()) {
            current_ = i;
            break;
        }
    selected = current_ >= 0 && matches_[current_].selectionStart() == caret.selectionStart() &&
               matches_[current_].selectionEnd() == caret.selectionEnd();
}

void FindBar::search() {
    find();
    showMatch(current_);
}

void FindBar::refresh() {
    find();
    label();
    tint();
}

void FindBar::next() {
    if (matches_.isEmpty()) return;
    // A current match not yet selected (the text changed since) is the next one.
    showMatch(selected ? (current_ + 1) % int(matches_.size()) : current_);
}

void FindBar::previous() {
    // Adding size - 1 steps back without going negative: of three matches, index 0 goes to (0 + 2)
    // % 3 = 2. An unselected current match lies at or after the caret, or is the first after a
    // wrap, so the one before it is right in both cases.
    if (!matches_.isEmpty()) showMatch((current_ + int(matches_.size()) - 1) % int(matches_.size()));
}

// An index of -1, from a search without matches, updates only the label and the tints and leaves
// the caret alone.
void FindBar::showMatch(int index) {
    current_ = index;
    selected = current_ >= 0;
    label();
    if (selected) {
        // The caret goes to the match, so closing the bar leaves the reader there.
        QTextCursor found = matches_[current_];
        text.setTextCursor(found);
        text.ensureCursorVisible();
    }
    tint();
}

void FindBar::label() {
    const Lang lang = Strings::current();
    if (field_->text().isEmpty())
        count->clear();
    else if (matches_.isEmpty())
        count->setText(Strings::text(QStringLiteral("No results"), lang));
    else
        count->setText(Strings::text(QStringLiteral("%d of %d"), lang, {current_ + 1, int(matches_.size())}));
    // With a single match the arrows have nowhere to go; Return can still select it through next.
    up->setEnabled(matches_.size() > 1);
    down->setEnabled(matches_.size() > 1);
}

void FindBar::tint() {
    const Tokens t = Themed::tokens(&text);
    QList<QTextEdit::ExtraSelection> tints;
    for (int i = 0; i < matches_.size(); ++i) {
        if (selected && i == current_) continue; // the selection shows it
        QTextEdit::ExtraSelection tinted;
        tinted.cursor = matches_[i];
        tinted.format.setBackground(t.accentSoft());
        tints.append(tinted);
    }
    // This replaces the view's whole list of extra selections, so an empty list removes the tints.
    text.setExtraSelections(tints);
}

void FindBar::place() {
    const QWidget* over = parentWidget();
    const QSize size = sizeHint();
    // In a parent 800 wide the bar starts at 800 - 330 - 14 = 456; visualRect mirrors that to 14
    // in a right-to-left layout.
    const QRect at(over->width() - size.width() - inset, inset, size.width(), size.height());
    setGeometry(QStyle::visualRect(over->layoutDirection(), over->rect(), at));
}

// Sets colours as well as words, since changeEvent calls it for both palette and language changes.
void FindBar::retranslate() {
    const Lang lang = Strings::current();
    field_->setPlaceholderText(Strings::text(QStringLiteral("Find in note"), lang));
    field_->setAccessibleName(field_->placeholderText());
    // The buttons show only a symbol: their names are read and shown as tips.
    const std::pair<QAbstractButton*, const char*> named[] = {
        {up, "Previous match"}, {down, "Next match"}, {done, "Close"}};
    for (const auto& [button, key] : named) {
        const QString name = Strings::text(QString::fromUtf8(key), lang);
        button->setToolTip(name);
        button->setAccessibleName(name);
    }
    const Tokens t = Themed::tokens(&text);
    QPalette colours = field_->palette();
    colours.setColor(QPalette::Base, Qt::transparent);
    colours.setColor(QPalette::Text, t.ink());
    colours.setColor(QPalette::PlaceholderText, t.ink3());
    field_->setPalette(colours);
    QPalette quiet = count->palette();
    quiet.setColor(QPalette::WindowText, t.ink3());
    count->setPalette(quiet);
    if (!matches_.isEmpty() || !field_->text().isEmpty()) {
        label();
        tint();
    }
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutDirectionChange))
        place();
    if (watched == field_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            close();
            // Returning true ends the key here, so neither the field nor a widget around it acts
            // on it too.
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (key->modifiers() & Qt::ShiftModifier)
                previous();
            else
                next();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool FindBar::focusNextPrevChild(bool next) {
    QList<QWidget*> stops;
    // The arrows drop out while disabled, that is with fewer than two matches.
    for (QWidget* part : {static_cast<QWidget*>(field_), static_cast<QWidget*>(up),
                          static_cast<QWidget*>(down), static_cast<QWidget*>(done)})
        if (part->isVisibleTo(this) && part->isEnabled() && (part->focusPolicy() & Qt::TabFocus))
            stops << part;
    if (stops.isEmpty()) return false;
    const qsizetype at = stops.indexOf(focusWidget());
    const qsizetype count = stops.size();
    // Adding count before the second remainder keeps the index from going negative: from stop 0 of
    // 4 backwards, (-1 % 4 + 4) % 4 = 3. With the focus on none of the stops, Tab enters at the
    // first and Backtab at the last.
    const qsizetype to = at < 0 ? (next ? 0 : count - 1) : ((at + (next ? 1 : -1)) % count + count) % count;
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void FindBar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // retranslate sets palettes on the child widgets, not on the bar, so it does not bring this
    // event back.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LocaleChange) retranslate();
}

void FindBar::paintEvent(QPaintEvent*) {
    const Tokens t = Themed::tokens(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(t.lineStrong(), 1));
    painter.setBrush(t.raised());
    // Half a pixel inward puts the one-pixel outline on whole pixels, inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

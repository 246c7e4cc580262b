// The note text view's marks and pointer: bold, italic, underline and strikethrough from the keyboard and
// the Format menu, the marks typed text takes, check boxes and links under the pointer, the editor's own
// context menu and its find bar.

#include "NoteTextView.h"

#include "EditorText.h"
#include "FindBar.h"
#include "KeyText.h"
#include "Strings.h"
#include "Workspace.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

#include <array>

namespace {

// The run keys typed text carries on from the text before it.
constexpr std::array carried{Prop::bold,  Prop::italic,    Prop::underline, Prop::strike,
                             Prop::link,  Prop::color,     Prop::highlight, Prop::marks};

// The key of the mark a key press toggles; empty for any other key. Alt and Meta are not looked at.
QString markOf(const QKeyEvent* event) {
    if (!(event->modifiers() & Qt::ControlModifier)) return {};
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_B:
        return shift ? QString() : QStringLiteral("b");
    case Qt::Key_I:
        return shift ? QString() : QStringLiteral("i");
    case Qt::Key_U:
        return shift ? QString() : QStringLiteral("u");
    case Qt::Key_X:
        return shift ? QStringLiteral("s") : QString();
    default:
        return {};
    }
}

QTextCharFormat formatAt(const QTextDocument& document, int position) {
    const QTextBlock block = document.findBlock(position);
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it)
        if (it.fragment().contains(position)) return it.fragment().charFormat();
    return {};
}

// The character under a point of the document, if the point is on one.
std::optional<int> characterAt(const QTextDocument& document, const QPointF& at) {
    const int near = document.documentLayout()->hitTest(at, Qt::FuzzyHit);
    if (near < 0) return std::nullopt;
    const QTextBlock block = document.findBlock(near);
    const QTextLayout* layout = block.layout();
    if (!layout) return std::nullopt;
    const QPointF local = at - layout->position();
    for (int l = 0; l < layout->lineCount(); ++l) {
        const QTextLine line = layout->lineAt(l);
        if (!line.naturalTextRect().contains(local)) continue;
        const int index = line.xToCursor(local.x(), QTextLine::CursorOnCharacter);
        if (index < 0 || index >= block.length() - 1) return std::nullopt;
        return block.position() + index;
    }
    return std::nullopt;
}

} // namespace

void NoteTextView::followCaret() {
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) return;
    QTextCharFormat typing;
    if (!cursor.atBlockStart()) {
        const QTextCharFormat before = formatAt(*document(), cursor.position() - 1);
        for (const int property : carried)
            if (before.hasProperty(property)) typing.setProperty(property, before.property(property));
    }
    setCurrentCharFormat(typing);
}

void NoteTextView::toggle(const QString& key) {
    const int property = Keys::property(key);
    if (property < 0) return;
    const QTextCursor caret = textCursor();
    if (!caret.hasSelection()) {
        // The next typed characters take it; the text is left as it is. The title and code keep no marks.
        if (inTitle(caret.block()) || EditorText::kind(caret.block().blockFormat()) == Kind::mono) return;
        QTextCharFormat typing = currentCharFormat();
        typing.clearProperty(Prop::atom);
        typing.clearProperty(Prop::label);
        typing.clearProperty(QTextFormat::ObjectType);
        if (EditorText::flag(typing, property))
            typing.clearProperty(property);
        else
            typing.setProperty(property, true);
        setCurrentCharFormat(typing);
        return;
    }
    // The title keeps no marks, so it counts for nothing here.
    const int titleEnd = hasTitle_ ? document()->begin().length() : 0;
    const int from = qMax(caret.selectionStart(), titleEnd);
    const int to = caret.selectionEnd();
    if (from >= to) return;
    // The pieces of text in the range, each with its format. Object paragraphs, code lines and atoms carry
    // no marks: the note would not keep them.
    QList<std::tuple<int, int, QTextCharFormat>> pieces;
    bool on = true;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() < to;
         block = block.next()) {
        if (EditorText::kind(block.blockFormat()) == Kind::mono) continue;
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = qMax(from, fragment.position());
            const int end = qMin(to, fragment.position() + fragment.length());
            const QTextCharFormat format = fragment.charFormat();
            if (start >= end || format.objectType() != 0) continue;
            on = on && EditorText::flag(format, property);
            pieces.append({start, end, format});
        }
    }
    if (pieces.isEmpty()) return;
    edit(from, to, [&](QTextCursor& cursor) {
        for (auto [start, end, format] : pieces) {
            if (on)
                format.clearProperty(property);
            else
                format.setProperty(property, true);
            cursor.setPosition(start);
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            cursor.setCharFormat(format);
        }
    });
}

bool NoteTextView::handleMark(QKeyEvent* event) {
    const QString key = markOf(event);
    if (key.isEmpty()) return false;
    toggle(key);
    return true;
}

bool NoteTextView::event(QEvent* event) {
    // The view's own keys come before the menu's shortcuts for the same keys, so each acts once.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (!markOf(key).isEmpty() || key->matches(QKeySequence::Find)) {
            event->accept();
            return true;
        }
    }
    return QTextEdit::event(event);
}

std::optional<int> NoteTextView::checkBoxAt(const QPoint& viewportPoint) const {
    const QPointF at = toDocument(viewportPoint);
    const int near = document()->documentLayout()->hitTest(at, Qt::FuzzyHit);
    if (near < 0) return std::nullopt;
    const QTextBlock hit = document()->findBlock(near);
    // The click area reaches a little past its line.
    for (const QTextBlock& block : {hit, hit.previous(), hit.next()}) {
        if (!block.isValid()) continue;
        const std::optional<QRectF> area = decorations_.checkHitArea(*document(), block);
        if (area && area->contains(at)) return block.position();
    }
    return std::nullopt;
}

bool NoteTextView::toggleCheckBox(const QPoint& viewportPoint) {
    if (isReadOnly()) return false;
    const std::optional<int> box = checkBoxAt(viewportPoint);
    if (!box) return false;
    const QTextBlock block = document()->findBlock(*box);
    const bool ticked = EditorText::ticked(block.blockFormat());
    setBlock(block.position(), block.length(),
             {{QStringLiteral("c"), ticked ? std::nullopt : std::optional(AttrValue(true))}});
    return true;
}

bool NoteTextView::openLink(const QPoint& viewportPoint) {
    const std::optional<int> at = characterAt(*document(), toDocument(viewportPoint));
    if (!at) return false;
    const QVariant link = formatAt(*document(), *at).property(Prop::link);
    if (link.typeId() != QMetaType::QString) return false;
    const QString address = link.toString();
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    const QString scheme = colon < 0 ? QString() : address.left(colon);
    static const QStringList opened{QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto")};
    if (!opened.contains(scheme)) return false;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) return false;
    Workspace::open(url);
    return true;
}

void NoteTextView::mousePressEvent(QMouseEvent* event) {
    swallowRelease_ = false;
    if (event->button() == Qt::LeftButton) {
        const QPoint at = event->position().toPoint();
        // A check box ticks without moving the caret; Ctrl opens a link instead of placing it.
        if (toggleCheckBox(at) || ((event->modifiers() & Qt::ControlModifier) && openLink(at))) {
            swallowRelease_ = true;
            event->accept();
            return;
        }
    }
    QTextEdit::mousePressEvent(event);
}

void NoteTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click on a box is a click on the box, not a word to select.
    if (event->button() == Qt::LeftButton && toggleCheckBox(event->position().toPoint())) {
        swallowRelease_ = true;
        event->accept();
        return;
    }
    QTextEdit::mouseDoubleClickEvent(event);
}

void NoteTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (std::exchange(swallowRelease_, false)) {
        event->accept();
        return;
    }
    QTextEdit::mouseReleaseEvent(event);
}

void NoteTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const Lang lang = Strings::current();
    const bool editable = !isReadOnly();
    if (editable) {
        const bool byMouse = event->reason() == QContextMenuEvent::Mouse;
        addSpellingItems(
            menu, byMouse ? document()->documentLayout()->hitTest(toDocument(event->pos()), Qt::FuzzyHit)
                          : textCursor().position());
    }
    const bool selected = textCursor().hasSelection();
    const auto add = [&](const char* title, const QKeySequence& keys, bool enabled, auto action) {
        // The key shows in the menu's shortcut column; the view itself takes the key.
        QAction* item = menu.addAction(Strings::text(QString::fromUtf8(title), lang) + QLatin1Char('\t') +
                                       KeyText::of(keys));
        item->setEnabled(enabled);
        connect(item, &QAction::triggered, this, action);
    };
    add("Undo", QKeySequence::Undo, editable && document()->isUndoAvailable(), [this] { undo(); });
    add("Redo", QKeySequence::Redo, editable && document()->isRedoAvailable(), [this] { redo(); });
    menu.addSeparator();
    add("Cut", QKeySequence::Cut, editable && selected, [this] { cutSelection(); });
    add("Copy", QKeySequence::Copy, selected, [this] { copy(); });
    const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
    add("Paste", QKeySequence::Paste, editable && clipboard && clipboard->hasText(), [this] { paste(); });
    menu.addSeparator();
    add("Select All", QKeySequence::SelectAll, !document()->isEmpty(), [this] { selectAll(); });
    menu.exec(event->globalPos());
}

void NoteTextView::openFind() {
    if (!findBar_) findBar_ = new FindBar(*this, findButtons, this);
    const QString selected = textCursor().selectedText();
    const bool oneLine = !selected.contains(QChar::ParagraphSeparator) && !selected.contains(QChar::LineSeparator);
    findBar_->open(oneLine ? selected : QString());
}

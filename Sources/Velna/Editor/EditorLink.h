#pragma once
// The one link between the app and the note editor on screen: its save status, outline, word count, the
// reload counter and the body text it last loaded or saved. Main thread only.

#include "Codec.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextEdit>

#include <functional>
#include <optional>

class EditorLink : public QObject {
    Q_OBJECT
public:
    // failed: the store refused the last save; the text waits in the editor and is tried again.
    enum class Status { saved, saving, failed };

    // One outline entry.
    struct Heading {
        int id = 0;       // position in headings()
        QString text;     // spaces and tabs trimmed at both ends
        int level = 1;    // 1 title, 2 heading, 3 subheading, 4 to 6 h4 to h6
        int location = 0; // UTF-16 index where the paragraph starts
        bool operator==(const Heading&) const = default;
    };

    // A UTF-16 range of the editor's text.
    struct Range {
        int location = 0;
        int length = 0;
        bool operator==(const Range&) const = default;
    };

    explicit EditorLink(QObject* parent = nullptr);

    // saving from an edit of the open note until the debounced save has written it.
    Status status() const { return status_; }
    void setStatus(Status status);
    const QList<Heading>& headings() const { return headings_; }
    void setHeadings(const QList<Heading>& headings);
    // The id of the heading the reader is at.
    std::optional<int> current() const { return current_; }
    void setCurrent(std::optional<int> current);
    // The title line has scrolled out of view.
    bool pastTitle() const { return pastTitle_; }
    void setPastTitle(bool pastTitle);
    int words() const { return words_; }
    void setWords(int words);
    // Grows by one on every reload(); the note page rebuilds its editor when it changes.
    int epoch() const { return epoch_; }
    // The compact JSON text of the body the editor last loaded or saved; none when the note has no body.
    const std::optional<QString>& loadedJSON() const { return loadedJSON_; }
    void setLoadedJSON(const std::optional<QString>& loadedJSON);
    // The note's title as the editor last loaded or saved it.
    const std::optional<QString>& loadedTitle() const { return loadedTitle_; }
    void setLoadedTitle(const std::optional<QString>& loadedTitle);
    // The caret remembered by reload() for the next editor, which takes it and resets it.
    Range selection() const { return selection_; }
    void setSelection(Range selection);
    // The text view on screen; never kept alive by the link, so it reads null once the view is gone.
    QTextEdit* text() const { return text_; }
    void setText(QTextEdit* text);
    // The note the window shows, set by the app from its route (none on other pages). An editor of another
    // note writes what it holds at once: whatever shows next reads the stored note.
    const std::optional<QString>& shownNote() const { return shownNote_; }
    void setShownNote(const std::optional<QString>& noteId);

    // Remembers the caret of the open editor ((0, 0) without one) and asks for a new editor, which loads
    // the stored body again.
    void reload();
    // The outline and the word count of the open editor's text (its first paragraph, the title, is in
    // neither), then follow().
    void read();
    // The heading the reader is at, and whether the title line has scrolled out of view.
    void follow();
    // Scrolls the open editor so the heading stands 24 below the top, with the caret at its start and the
    // keyboard in the editor.
    void scroll(const Heading& heading);

    // Writes what the open editor has not saved yet, now. The editor on screen installs how; `owner` going
    // away removes it. False when something is left unsaved (the store refused it).
    void setFlusher(QObject* owner, std::function<bool()> flush);
    bool flush();

    // Text the store refused, by note, kept until a save of that note is stored: an editor opened on the
    // note starts from it, and quitting tries it once more.
    std::optional<Codec::NoteParts> unsaved(const QString& noteId) const;
    void keepUnsaved(const QString& noteId, const Codec::NoteParts& parts);
    void dropUnsaved(const QString& noteId);
    QStringList unsavedNotes() const { return unsaved_.keys(); }

    // How far past the visible top a heading still counts as reached, how far the text scrolls before the
    // title counts as gone, and how far below the top scroll(to:) puts a heading.
    static constexpr qreal reachedBelowTop = 80;
    static constexpr qreal titleGoneAfter = 70;
    static constexpr qreal headingRoom = 24;
    static constexpr int scrollMs = 280;

Q_SIGNALS:
    void changed();

private:
    Status status_ = Status::saved;
    QList<Heading> headings_;
    std::optional<int> current_;
    bool pastTitle_ = false;
    int words_ = 0;
    int epoch_ = 0;
    std::optional<QString> loadedJSON_;
    std::optional<QString> loadedTitle_;
    Range selection_;
    QPointer<QTextEdit> text_;
    std::optional<QString> shownNote_;
    QPointer<QObject> flushOwner;
    std::function<bool()> flush_;
    QHash<QString, Codec::NoteParts> unsaved_;
};

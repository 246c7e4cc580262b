#pragma once
// The preview of a note beside the library's list: its title, when it was edited and how many words it
// holds, up to six lines of its excerpt (the last of four or more faded), and "Open" with "Pin" or "Unpin".
// A note in the trash offers no pin.

#include "Library.h"
#include "Strings.h"

#include <QWidget>

#include <optional>

class AppState;
class PrimaryButton;
class QuietButton;

class NotePreview : public QWidget {
public:
    static constexpr qsizetype excerptMax = 6;

    NotePreview(AppState& app, QWidget* parent = nullptr);

    const Note& note() const { return note_; }
    void setNote(const Note& note);
    // Reads the texts again (the language or the time changed).
    void retranslate();

    // "Edited %@", with "  ·  " and the word count when there are words.
    static QString metaLine(const Note& note, double now, Lang lang);
    // The excerpt's non-empty lines, at most excerptMax.
    static QStringList excerpt(const QString& preview);
    // The opacity of line `index` of `count` shown lines.
    static qreal lineOpacity(qsizetype index, qsizetype count);

    PrimaryButton* openButton() const { return open; }
    QuietButton* pinButton() const { return pin; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Places {
        QRectF card, title, meta;
        QList<QRectF> lines;
        qreal buttonsTop = 0;
        qreal height = 0;
    };
    Places places(qreal width) const;
    void placeButtons();
    QString shownTitle() const;

    AppState& app;
    Note note_;
    // The last places worked out, for a width.
    mutable std::optional<std::pair<qreal, Places>> placed;
    QString meta;
    PrimaryButton* open;
    QuietButton* pin;
};

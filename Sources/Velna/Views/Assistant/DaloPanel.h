#pragma once
// The assistant's side panel, shown over the page while the app state's daloOpen is on: the header with the
// note it reads, the conversation with suggested first questions, and the question field. It keeps nothing
// but the text being typed; the conversation lives in the app's DaloChat, so closing and reopening shows it
// again.
//
// The conversation is redrawn at most once a frame, however fast the answer arrives, and only the bubbles
// whose text changed are touched.

#include "Model.h"

#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <optional>

class AppState;
class DaloBubble;
class DaloField;
class DaloText;
class IconButton;
class QLabel;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;
class RoundButton;
class SuggestionButton;

class DaloPanel : public QWidget {
    Q_OBJECT
public:
    // The panel's own width; the shell decides where it sits and how high it is.
    static constexpr int panelWidth = 360;
    // Room around the panel for its shadow, inside the widget.
    static QMargins shadowRoom();
    // The suggested first questions, in English (the keys of their translations).
    static const QStringList& suggestionKeys();

    explicit DaloPanel(AppState& app, QWidget* parent = nullptr);

    // The note the panel reads: the open note of a note route, deleted ones included; none elsewhere.
    std::optional<Note> note();

    // What the panel shows (tests and the shell).
    QString readingLine() const; // empty when there is no note
    DaloField* field() const { return field_; }
    RoundButton* actionButton() const { return action; } // send, or stop while answering
    IconButton* newConversationButton() const { return newConversation; }
    IconButton* closeButton() const { return close; }
    QWidget* intro() const { return introBox; }
    QList<SuggestionButton*> suggestions() const { return suggestions_; }
    QList<DaloBubble*> bubbles() const;
    DaloText* problemLine() const { return problem; }
    QScrollArea* conversation() const { return scroll; }

    // Brings the panel up to date now, rather than at the next frame.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeConversation();
    QWidget* makeInput();
    void scheduleFrame();
    void refreshHeader();
    void refreshConversation();
    void refreshInput();
    void send();
    void startNewConversation();

    AppState& app;
    QTimer frame; // the next redraw, once a frame at most

    QLabel* title;
    QWidget* reading;
    IconButton* newConversation;
    IconButton* close;

    QScrollArea* scroll;
    QScrollBar* indicator; // over the conversation's trailing padding
    QWidget* introBox;
    DaloText* introText;
    QWidget* suggestionsBox;
    QList<SuggestionButton*> suggestions_;
    QVBoxLayout* messagesLayout;
    QList<QUuid> shownIds;
    QList<DaloBubble*> bubbles_;
    DaloText* problem;
    std::optional<std::pair<QUuid, qsizetype>> lastShown; // the last message and the length of its text
    bool followEnd = false; // keep the end of the conversation in view as it grows

    QWidget* inputBox;
    DaloField* field_;
    RoundButton* action;
};

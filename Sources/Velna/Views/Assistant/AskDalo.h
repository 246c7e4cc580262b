#pragma once
// The home page's question field for the assistant. Signed in: a one-line field that opens the assistant's
// panel and asks the question there, about the given note if any. Signed out: what the assistant does, and a
// link to sign in. Keeps nothing but the text being typed.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class DaloText;
class LinkButton;
class QLineEdit;
class RoundButton;

class AskDalo : public QWidget {
    Q_OBJECT
public:
    // The note the questions are about, read when one is asked: a page whose note changes while it is shown
    // (the home page's continue note) gives a function.
    using NoteId = std::function<std::optional<QString>()>;
    AskDalo(AppState& app, NoteId noteId, QWidget* parent = nullptr);
    AskDalo(AppState& app, std::optional<QString> noteId = std::nullopt, QWidget* parent = nullptr);

    bool showsField() const; // signed in
    QLineEdit* field() const { return field_; }
    RoundButton* sendButton() const { return sendButton_; }
    LinkButton* signInLink() const { return signIn; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void send();

    AppState& app;
    const NoteId noteId;
    QWidget* askRow;
    QLineEdit* field_;
    RoundButton* sendButton_;
    QWidget* signedOut;
    DaloText* about;
    LinkButton* signIn;
};

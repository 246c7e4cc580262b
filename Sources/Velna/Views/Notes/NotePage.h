#pragma once
// The page of one note: "This note is gone." when there is no such note, the notebook viewer for handwriting
// notebooks, "This note is still downloading." while a sync has yet to bring its text, or the note's editor,
// under a banner while the note is in Recently deleted and beside the outline in a wide window. While it
// shows a live text note it publishes the note as the user's activity. Nothing here keeps model data: what
// shows follows the library and the editor link.

#include "Model.h"
#include "UserActivity.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class AppState;
class EditorHost;
class NoteOutline;
class PrimaryButton;
class QHBoxLayout;
class QVBoxLayout;

// "This note is in Recently deleted." with Put Back.
class DeletedBanner : public QWidget {
    Q_OBJECT
public:
    DeletedBanner(AppState& app, const QString& noteId, QWidget* parent = nullptr);
    PrimaryButton* putBackButton() const { return putBack; }
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    PrimaryButton* putBack;
};

class NotePage : public QWidget {
    Q_OBJECT
public:
    enum class Shows { missing, notebook, downloading, editor };
    // Wider than this, a note with two headings or more shows its outline beside the text.
    static constexpr int outlineFrom = 1020;
    static constexpr int outlineWidth = 220;

    NotePage(AppState& app, const QString& noteId, QWidget* parent = nullptr);
    ~NotePage() override;

    const QString& noteId() const { return noteId_; }
    Shows shows() const { return shows_; }
    // Present while the editor shows.
    EditorHost* host() const;
    DeletedBanner* banner() const { return banner_; }
    NoteOutline* outline() const;
    // The activity published for the note shown (the web address from the build's web host).
    static UserActivity activityFor(const Note& note);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void present(Shows what);
    void followNote(const Note& note);
    void followOutline();
    void buildHost(bool readOnly);
    void withdrawActivity();

    AppState& app;
    const QString noteId_;
    Shows shows_ = Shows::missing;
    QHBoxLayout* row = nullptr;
    QWidget* content = nullptr;
    QVBoxLayout* column = nullptr;
    QPointer<EditorHost> host_;
    QPointer<DeletedBanner> banner_;
    QPointer<NoteOutline> outline_;
    int hostEpoch = 0;
    // The epoch whose new editor waits while this one's text is not saved.
    std::optional<int> heldEpoch;
    std::optional<UserActivity> activity;
};

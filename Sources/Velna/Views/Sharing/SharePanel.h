#pragma once
// The panel in which a signed-in user shares one note: with people by e-mail, each with a role; with anyone
// who has an invitation link; and as a public page under an address of their choosing. Who the note is
// shared with, its link and its page live on the backend and are read afresh each time the panel opens.
// Before each load and each action the note's own unsent changes are synced, so that the backend knows the
// note; one action runs at a time. Replies that arrive after the panel has closed change nothing.

#include "BackendCall.h"
#include "JSON.h"
#include "Model.h"
#include "Strings.h"

#include <QWidget>

#include <functional>
#include <optional>

class AddressLine;
class AppState;
class QAbstractButton;
class PanelField;
class PrimaryButton;
class QComboBox;
class QuietButton;
class QVBoxLayout;
class SectionLabel;
class Sentence;
class TextLine;

class SharePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 380;

    SharePanel(AppState& app, const Note& note, QWidget* parent = nullptr);

    // ---- State, as the panel shows it.
    const JSONArray& people() const { return people_; }
    // The page record of "published:forNote"; absent when the note has none.
    const std::optional<JSON>& published() const { return published_; }
    // The page's address, when the note is published.
    std::optional<QString> publishedSlug() const;
    QString email() const;
    void setEmail(const QString& email);
    // "editor", "commenter" or "viewer".
    QString role() const { return role_; }
    void setRole(const QString& role);
    QString slug() const;
    void setSlug(const QString& slug);
    const std::optional<QString>& link() const { return link_; }
    // The action in flight: "invite", "revoke", "link", "publish" or "unpublish".
    const std::optional<QString>& busy() const { return busy_; }
    const std::optional<QString>& problem() const { return problem_; }

    // ---- What the panel does.
    // Reads the shares and the page record; signed out too, when the failed call says sign-in is needed.
    void load();
    // Runs `then` once the note's own unsent changes have reached the backend: at once when it has none, else
    // after a sync has run and the account is idle again. When changes still wait then, the panel shows why
    // instead and runs `otherwise`.
    void ready(std::function<void()> then, std::function<void()> otherwise = {});
    void invite();
    void revoke(const std::optional<QString>& shareId);
    void makeLink();
    // Publishes the note under the address given, exactly as typed; again, to update the page.
    void publish(const QString& slug);
    void unpublish();
    // Puts the text on the clipboard and says so.
    void copy(const QString& text);
    // Opens the page's address in the browser, when it is one of the pages domain.
    void openPage();

    // "Can edit", "Can comment" or "Can view".
    static QString roleName(const std::optional<QString>& role, Lang lang);
    // The page's address under the owner's public name on the pages domain; absent when it cannot be one.
    static std::optional<QString> pageURL(const QString& slug, const std::optional<QString>& handle);
    // An address long enough to ask for: 3 characters as typed, spaces included.
    static bool publishable(const QString& slug);
    // The address of the note's page now, when it is published.
    std::optional<QString> pageAddress() const;

    // ---- The parts, for tests.
    PanelField* emailField() const { return emailField_; }
    QComboBox* rolePicker() const { return rolePicker_; }
    PrimaryButton* inviteButton() const { return inviteButton_; }
    QuietButton* linkButton() const { return linkButton_; }
    PanelField* slugField() const { return slugField_; }
    PrimaryButton* publishButton() const { return publishButton_; }
    PrimaryButton* updateButton() const { return updateButton_; }
    QuietButton* unpublishButton() const { return unpublishButton_; }
    // Each person row's remove button, in the order of people().
    QList<QAbstractButton*> removeButtons() const;
    // The texts shown now, top to bottom, buttons and placeholders included.
    QStringList shownTexts() const;

Q_SIGNALS:
    void changed();

private:
    void build();
    QWidget* buildPeople();
    QWidget* buildLink();
    QWidget* buildPublish();
    void refresh();
    void refreshPeople();

    // Starts an action: refused while another runs or signed out; marks it busy and clears the problem.
    bool begin(const QString& action);
    void end();
    // The error of a call as the panel shows it.
    void fail(const BackendCall::Result& result);
    void setPeople(const JSON& reply);
    void setPublished(const JSON& reply);
    BackendCall::Args target() const;
    // The note has changes the backend has not had yet.
    bool unsent() const;
    // Runs `idle` once a sync asked for now has run and the account is idle.
    void waitForSync(std::function<void()> idle);
    bool signedIn() const;
    Lang lang() const;

    AppState& app;
    const Note note;
    JSONArray people_;
    std::optional<JSON> published_;
    QString role_ = QStringLiteral("editor");
    std::optional<QString> link_;
    std::optional<QString> busy_;
    std::optional<QString> problem_;
    std::optional<std::pair<JSONArray, Lang>> rowsShown; // what the person rows were made from

    TextLine* title = nullptr;
    Sentence* signedOutText = nullptr;
    PrimaryButton* signInButton = nullptr;
    Sentence* notebookText = nullptr;
    QWidget* sections = nullptr;
    SectionLabel* peopleLabel = nullptr;
    PanelField* emailField_ = nullptr;
    QComboBox* rolePicker_ = nullptr;
    PrimaryButton* inviteButton_ = nullptr;
    QVBoxLayout* peopleRows = nullptr;
    SectionLabel* linkLabel = nullptr;
    QWidget* linkRow = nullptr;
    AddressLine* linkText = nullptr;
    QuietButton* copyLinkButton = nullptr;
    Sentence* linkNote = nullptr;
    QuietButton* linkButton_ = nullptr;
    SectionLabel* publishLabel = nullptr;
    QWidget* unpublishedPart = nullptr;
    Sentence* publishIntro = nullptr;
    PanelField* slugField_ = nullptr;
    PrimaryButton* publishButton_ = nullptr;
    QWidget* publishedPart = nullptr;
    Sentence* publicText = nullptr;
    AddressLine* addressText = nullptr;
    QuietButton* copyAddressButton = nullptr;
    QuietButton* openButton = nullptr;
    PrimaryButton* updateButton_ = nullptr;
    QuietButton* unpublishButton_ = nullptr;
    Sentence* problemText = nullptr;
};

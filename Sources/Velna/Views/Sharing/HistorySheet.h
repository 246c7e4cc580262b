#pragma once
// The sheet in which a user browses the versions of one note that the backend keeps, reads any of them as
// plain text, and puts one back as the note's body. Only the version last clicked is ever shown or restored:
// replies for another one are dropped. Restoring keeps the text it replaces as a version on the backend
// first, and asks before going on when that fails. Signed out, nothing is fetched. Replies that arrive after
// the sheet has closed change nothing.

#include "BackendCall.h"
#include "JSON.h"
#include "Model.h"
#include "Strings.h"
#include "VersionRows.h"

#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class PrimaryButton;
class QTextEdit;
class QuietButton;
class QScrollArea;
class Sentence;
class Spinner;
class TextLine;

class HistorySheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int sheetWidth = 720;
    static constexpr int sheetHeight = 520;
    static constexpr int listWidth = 240;

    // `close` dismisses the sheet; the sheet calls it for Close, Escape and after a restore.
    HistorySheet(AppState& app, const Note& note, std::function<void()> close, QWidget* parent = nullptr);

    // A row of the list for one element of "versions:list".
    static VersionRows::Row rowOf(const JSON& version, double now, Lang lang);

    const JSONArray& versions() const { return versions_; }
    const std::optional<QString>& chosen() const { return chosen_; }
    const QString& preview() const { return preview_; }
    // The document restore would write: the chosen version's, once it has arrived.
    const std::optional<JSON>& chosenJSON() const { return chosenJSON_; }
    const std::optional<QString>& problem() const { return problem_; }
    bool loading() const { return loading_; }
    // A restore is waiting for the backend to keep the text it replaces.
    bool restoring() const { return restoring_; }

    // Fetches the version with this id and shows it.
    void open(const QString& id);
    void restore();

    // Asked when the replaced text could not be kept as a version: whether to restore all the same. A
    // question box by default; tests replace it.
    std::function<bool()> confirmOverwrite;

    // The parts, for tests.
    VersionRows* rows() const { return rows_; }
    PrimaryButton* restoreButton() const { return restoreButton_; }
    QuietButton* closeButton() const { return closeButton_; }
    // The texts shown now, top to bottom: title, Close, the list's message and rows, preview, problem,
    // Restore.
    QStringList shownTexts() const;

Q_SIGNALS:
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();
    void load();
    void refresh();
    // Writes the chosen document as the note's body and closes.
    void write(const JSON& document);

    AppState& app;
    const Note note;
    std::function<void()> close;
    JSONArray versions_;
    std::optional<QString> chosen_;
    QString preview_;
    std::optional<JSON> chosenJSON_;
    std::optional<QString> problem_;
    bool loading_ = true;
    bool restoring_ = false;

    TextLine* title = nullptr;
    QuietButton* closeButton_ = nullptr;
    Spinner* spinner = nullptr;
    Sentence* message = nullptr;
    VersionRows* rows_ = nullptr;
    QTextEdit* previewText = nullptr;
    Sentence* problemText = nullptr;
    PrimaryButton* restoreButton_ = nullptr;
};

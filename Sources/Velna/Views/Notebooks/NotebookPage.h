#pragma once
// The page of a handwriting notebook, shown in place of the editor: its title, a notice that handwriting is
// read-only here with a way to open the notebook on the web, the sign-in and failure sentences, and then
// every page of the notebook with its paper or PDF page, its strokes and its text boxes. The page list is
// the note's stored body; the ink and PDFs come through the notebook's model, loaded again whenever the note
// changes.

#include "InkManifest.h"
#include "Model.h"
#include "NotebookModel.h"

#include <QScrollArea>
#include <QUrl>

#include <optional>

class AppState;
class InkPageColumn;
class PageTitle;
class QuietButton;
class Sentence;
class Spinner;
class QVBoxLayout;

class NotebookPage : public QScrollArea {
    Q_OBJECT
public:
    NotebookPage(AppState& app, const Note& note, QWidget* parent = nullptr);

    const Note& note() const { return note_; }
    NotebookModel& model() { return model_; }
    InkPageColumn* pages() const { return column; }
    QuietButton* webButton() const { return openOnWeb; }
    QWidget* spinner() const;
    // The texts shown now, in order (title, notice, sign-in and problem sentences, "not reached"); for tests.
    QStringList shownTexts() const;

    // The note's page list from its stored body: nothing without a body, for text that is not JSON or JSON
    // that is not a page list.
    static std::optional<InkManifest> manifestOf(AppState& app, const QString& noteId);
    // Where "Open on the web" goes: the notebook in the web application.
    static QUrl webAddress(const QString& noteId);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // Reads the note and its manifest again; loads the ink when the note changed since the last load.
    void follow();
    // Brings the texts and what is shown in line with the model, the account and the language.
    void refresh();
    void load();
    void placeSpinner();

    AppState& app;
    Note note_;
    std::optional<InkManifest> manifest;
    std::optional<double> loadedAt; // the note's updatedAt at the last load
    bool wasSignedIn = false;
    NotebookModel model_;

    PageTitle* title;
    QWidget* notice;
    Sentence* noticeText;
    QuietButton* openOnWeb;
    Sentence* signInText;
    Sentence* problemText;
    Sentence* notReachedText;
    InkPageColumn* column;
    Spinner* spinner_;
};

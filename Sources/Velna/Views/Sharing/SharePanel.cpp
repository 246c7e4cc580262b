// The share panel's views: what it shows for the state it holds. Its actions are in ShareActions.cpp.
#include "SharePanel.h"

#include "Access.h"
#include "AppState.h"
#include "BuildSettings.h"
#include "Divider.h"
#include "Fonts.h"
#include "Initials.h"
#include "Kit.h"
#include "PanelField.h"
#include "Sentence.h"
#include "TextLine.h"
#include "Themed.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int padding = 20;

// The English wording itself is handed to Strings::text along with the language, so editing a
// literal in this file also changes what is asked for there.
QString say(const char* english, Lang lang) {
    return Strings::text(QString::fromUtf8(english), lang);
}

// A missing key and a value that yields no string both come back as absent, so callers need one
// fallback for the two cases.
std::optional<QString> member(const JSON& row, const char* key) {
    const std::optional<JSON> value = row[QString::fromLatin1(key)];
    return value ? value->string() : std::nullopt;
}

// Hands back two things: the widget, for the caller to place in its own layout, and through
// `layout` the line to fill. The widget owns the line. Margins are zero so that the distance
// between parts comes from the surrounding column alone.
QWidget* row(QWidget* parent, int spacing, QHBoxLayout** layout) {
    auto* widget = new QWidget(parent);
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(spacing);
    *layout = line;
    return widget;
}

// The widget must not have a layout yet, because Qt does not replace one that is already set.
QVBoxLayout* column(QWidget* widget, int spacing) {
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

} // namespace

// An address on one line, cut in the middle when it does not fit; addresses read left to right.
class AddressLine : public QWidget {
public:
    // The ignored horizontal policy keeps a long address from widening the panel, whose width is
    // fixed: the line takes the width it is given and cuts its text to that.
    AddressLine(TextLine::Color color, QWidget* parent) : QWidget(parent), color(color) {
        setFont(Fonts::text(12.5));
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    const QString& text() const { return text_; }
    // The tooltip carries the whole address, since the painted one may be cut. The size hint does
    // not depend on the text, so a repaint is enough and no new layout is needed.
    void setText(const QString& text) {
        text_ = text;
        setToolTip(text);
        update();
    }
    // Only the height matters to the layout, which disregards the 120 under the ignored policy.
    // Rounding up keeps a fractional font height from being clipped.
    QSize sizeHint() const override { return {120, int(std::ceil(QFontMetricsF(font()).height()))}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        // `color` points to a member function of Tokens and is called at each paint, so the pen
        // follows the tokens in force at that moment.
        painter.setPen((Themed::tokens(this).*color)());
        const QString shown = QFontMetricsF(font()).elidedText(text_, Qt::ElideMiddle, width());
        // The side follows the interface direction while the text direction stays left to right.
        // In a right-to-left layout the address sits at the right edge, but its dots and slashes
        // are not reordered.
        QTextOption option(Qt::AlignVCenter |
                           (layoutDirection() == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft));
        option.setTextDirection(Qt::LeftToRight);
        option.setWrapMode(QTextOption::NoWrap);
        painter.drawText(QRectF(rect()), shown, option);
    }

private:
    QString text_;
    TextLine::Color color;
};

// The order matters: refresh() writes to the child widgets without checking for null, so build()
// has to come before it and before the connections that can call it. The panel is filled from its
// initial state before load() starts. `note` is a copy, so later edits to the caller's note do not
// reach it.
SharePanel::SharePanel(AppState& app, const Note& note, QWidget* parent)
    : QWidget(parent), app(app), note(note) {
    setObjectName(QStringLiteral("sharePanel"));
    setFixedWidth(panelWidth);
    build();
    connect(&app.account(), &Account::changed, this, &SharePanel::refresh);
    connect(&app, &AppState::changed, this, &SharePanel::refresh);
    refresh();
    load();
}

// Creates each fixed part once, mostly without text. Wording, visibility and enabled state are
// left to refresh(), which is why a change of language needs no rebuilding here.
void SharePanel::build() {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(padding, padding, padding, padding);
    stack->setSpacing(16);

    title = new TextLine(Fonts::display(22, 600), &Tokens::ink, this);
    stack->addWidget(title);

    signedOutText = new Sentence(
        Fonts::text(14), [](const Tokens& t) { return t.ink2(); }, this);
    stack->addWidget(signedOutText);
    signInButton = new PrimaryButton(QString(), true, this);
    stack->addWidget(signInButton, 0, Qt::AlignLeading);
    connect(signInButton, &QAbstractButton::clicked, this, [this] {
        this->app.account().signIn();
        this->app.router().go(Route::settings());
    });

    notebookText = new Sentence(
        Fonts::text(14), [](const Tokens& t) { return t.ink2(); }, this);
    stack->addWidget(notebookText);

    // One widget around the three sections lets refresh() hide or show them together. Each section
    // is made as a child of the panel and moves under `sections` when the column takes it in.
    sections = new QWidget(this);
    QVBoxLayout* parts = column(sections, 16);
    parts->addWidget(buildPeople());
    parts->addWidget(new Divider(Qt::Horizontal, sections));
    parts->addWidget(buildLink());
    parts->addWidget(new Divider(Qt::Horizontal, sections));
    parts->addWidget(buildPublish());
    stack->addWidget(sections);

    problemText = new Sentence(
        Fonts::text(13), [](const Tokens&) { return Sentence::problemColor(); }, this);
    stack->addWidget(problemText);
}

QWidget* SharePanel::buildPeople() {
    auto* section = new QWidget(this);
    QVBoxLayout* stack = column(section, 10);
    peopleLabel = new SectionLabel(QString(), section);
    stack->addWidget(peopleLabel);

    QHBoxLayout* line = nullptr;
    stack->addWidget(row(section, 8, &line));
    emailField_ = new PanelField(section);
    line->addWidget(emailField_, 1);
    rolePicker_ = new QComboBox(section);
    rolePicker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    line->addWidget(rolePicker_, 0, Qt::AlignVCenter);
    // Typing has to run refresh(), because the invite button is enabled only while the field holds
    // more than spaces.
    connect(emailField_, &QLineEdit::textChanged, this, &SharePanel::refresh);
    // Return goes to invite() directly, so the enabled state of the button plays no part on this
    // path.
    connect(emailField_, &QLineEdit::returnPressed, this, &SharePanel::invite);
    // `activated` is emitted only when the user picks an item, so the setCurrentIndex() in
    // refresh() does not come back here as a new choice. The role is read from the item's data, as
    // its text is translated.
    connect(rolePicker_, &QComboBox::activated, this,
            [this](int index) { setRole(rolePicker_->itemData(index).toString()); });

    inviteButton_ = new PrimaryButton(QString(), true, section);
    stack->addWidget(inviteButton_, 0, Qt::AlignLeading);
    connect(inviteButton_, &QAbstractButton::clicked, this, &SharePanel::invite);

    // The person rows get a column of their own, so that refreshPeople() can empty it without
    // touching the label, the field or the invite button.
    auto* rows = new QWidget(section);
    peopleRows = column(rows, 10);
    stack->addWidget(rows);
    return section;
}

QWidget* SharePanel::buildLink() {
    auto* section = new QWidget(this);
    QVBoxLayout* stack = column(section, 8);
    linkLabel = new SectionLabel(QString(), section);
    stack->addWidget(linkLabel);

    QHBoxLayout* line = nullptr;
    linkRow = row(section, 8, &line);
    linkText = new AddressLine(&Tokens::ink2, linkRow);
    line->addWidget(linkText, 1);
    copyLinkButton = new QuietButton(QString(), true, linkRow);
    line->addWidget(copyLinkButton);
    // The link is read when the button is clicked, not when it is connected, since none exists
    // while the panel is being built.
    connect(copyLinkButton, &QAbstractButton::clicked, this, [this] {
        if (link_) copy(*link_);
    });
    stack->addWidget(linkRow);
    linkNote = new Sentence(
        Fonts::text(12), [](const Tokens& t) { return t.ink3(); }, section);
    stack->addWidget(linkNote);

    linkButton_ = new QuietButton(QString(), true, section);
    stack->addWidget(linkButton_, 0, Qt::AlignLeading);
    connect(linkButton_, &QAbstractButton::clicked, this, &SharePanel::makeLink);
    return section;
}

// Builds two alternatives in one section: the form for a note without a page, and the address with
// its actions for a published one. refresh() shows exactly one of them, depending on
// publishedSlug().
QWidget* SharePanel::buildPublish() {
    auto* section = new QWidget(this);
    QVBoxLayout* stack = column(section, 8);
    publishLabel = new SectionLabel(QString(), section);
    stack->addWidget(publishLabel);

    unpublishedPart = new QWidget(section);
    QVBoxLayout* before = column(unpublishedPart, 8);
    publishIntro = new Sentence(
        Fonts::text(13), [](const Tokens& t) { return t.ink3(); }, unpublishedPart);
    before->addWidget(publishIntro);
    slugField_ = new PanelField(unpublishedPart);
    before->addWidget(slugField_);
    connect(slugField_, &QLineEdit::textChanged, this, &SharePanel::refresh);
    publishButton_ = new PrimaryButton(QString(), true, unpublishedPart);
    before->addWidget(publishButton_, 0, Qt::AlignLeading);
    connect(publishButton_, &QAbstractButton::clicked, this, [this] { publish(slug()); });
    stack->addWidget(unpublishedPart);

    publishedPart = new QWidget(section);
    QVBoxLayout* after = column(publishedPart, 8);
    publicText = new Sentence(
        Fonts::text(13.5), [](const Tokens& t) { return t.ink2(); }, publishedPart);
    after->addWidget(publicText);
    QHBoxLayout* line = nullptr;
    after->addWidget(row(publishedPart, 8, &line));
    addressText = new AddressLine(&Tokens::accent, publishedPart);
    line->addWidget(addressText, 1);
    copyAddressButton = new QuietButton(QString(), true, publishedPart);
    line->addWidget(copyAddressButton);
    // Asks for the address again at the click and does nothing when there is none, so an empty
    // text is not copied.
    connect(copyAddressButton, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<QString> address = pageAddress()) copy(*address);
    });
    openButton = new QuietButton(QString(), true, publishedPart);
    line->addWidget(openButton);
    connect(openButton, &QAbstractButton::clicked, this, &SharePanel::openPage);
    QHBoxLayout* buttons = nullptr;
    after->addWidget(row(publishedPart, 8, &buttons));
    updateButton_ = new PrimaryButton(QString(), true, publishedPart);
    buttons->addWidget(updateButton_);
    unpublishButton_ = new QuietButton(QString(), true, publishedPart);
    buttons->addWidget(unpublishButton_);
    buttons->addStretch(1);
    // Updating is publishing again under the slug the page already has. The slug field is not
    // consulted, so text left in it cannot move the page.
    connect(updateButton_, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<QString> current = publishedSlug()) publish(*current);
    });
    connect(unpublishButton_, &QAbstractButton::clicked, this, &SharePanel::unpublish);
    stack->addWidget(publishedPart);
    return section;
}

// Carries state one way, from the members to the widgets, and can be run at any time after
// build(). It is also the handler of both fields' textChanged, so it must not set their text
// unconditionally; placeholders are fine, as they do not emit that signal.
void SharePanel::refresh() {
    const Lang lang = this->lang();
    const bool in = signedIn();
    const bool notebook = note.kind == NoteKind::notebook;
    // A single busy_ covers all actions, so while one runs the buttons that start the others are
    // disabled too.
    const bool idle = !busy_;

    title->setText(say("Share", lang));
    signedOutText->setText(say("Sign in to share notes with people and publish them as pages.", lang));
    signInButton->setText(say("Sign in", lang));
    // Three exclusive states follow from two flags: signed out, signed in on a notebook, signed in
    // on another note. A notebook seen while signed out shows only the sign-in part, because `in`
    // is required for the other two.
    signedOutText->setVisible(!in);
    signInButton->setVisible(!in);
    notebookText->setText(say("Notebooks are shared from " VELNA_WEB_HOST " for now.", lang));
    notebookText->setVisible(in && notebook);
    sections->setVisible(in && !notebook);

    peopleLabel->setText(say("People", lang));
    emailField_->setPlaceholderText(say("Email address", lang));
    Access::setName(emailField_, emailField_->placeholderText());
    const QStringList roles{QStringLiteral("editor"), QStringLiteral("commenter"), QStringLiteral("viewer")};
    // The items are added on the first pass, when the count is 0 and not 3. Later passes only
    // rename them, so the list is not rebuilt at every keystroke.
    if (rolePicker_->count() != roles.size()) {
        rolePicker_->clear();
        for (const QString& value : roles)
            rolePicker_->addItem(QString(), value);
    }
    for (int i = 0; i < roles.size(); ++i)
        rolePicker_->setItemText(i, roleName(roles[i], lang));
    // A role outside the list gives -1 from indexOf(), which is raised to 0, so the picker shows
    // the first entry; role_ itself is left as it is.
    rolePicker_->setCurrentIndex(std::max<qsizetype>(0, roles.indexOf(role_)));
    inviteButton_->setText(say(busy_ == u"invite" ? "Inviting" : "Invite", lang));
    inviteButton_->setEnabled(idle && !email().trimmed().isEmpty());
    emailField_->setReadOnly(!idle);
    refreshPeople();

    linkLabel->setText(say("Link", lang));
    // Either the link row or the button that makes a link is visible, never both: once link_ is
    // set the button goes away.
    linkRow->setVisible(link_.has_value());
    linkNote->setVisible(link_.has_value());
    linkButton_->setVisible(!link_);
    linkText->setText(link_.value_or(QString()));
    copyLinkButton->setText(say("Copy", lang));
    linkNote->setText(say("Anyone with this link can open the note after signing in.", lang));
    linkButton_->setText(say(busy_ == u"link" ? "Making a link" : "Make a link that lets people edit", lang));
    linkButton_->setEnabled(idle);

    const std::optional<QString> current = publishedSlug();
    publishLabel->setText(say("Publish", lang));
    unpublishedPart->setVisible(!current);
    publishedPart->setVisible(current.has_value());
    publishIntro->setText(say("Anyone can read a published page. You choose its address.", lang));
    slugField_->setPlaceholderText(say("address", lang));
    Access::setName(slugField_, slugField_->placeholderText());
    // This button and the update button share the action name "publish". Both change their wording
    // while it runs, but only the one in the visible part is seen.
    publishButton_->setText(say(busy_ == u"publish" ? "Publishing" : "Publish", lang));
    publishButton_->setEnabled(idle && publishable(slug()));
    publicText->setText(say("This note is a public page.", lang));
    // A published note can still lack an address, as pageAddress() is optional. The line is then
    // empty and Copy and Open are disabled, while updating and unpublishing stay possible.
    const std::optional<QString> address = pageAddress();
    addressText->setText(address.value_or(QString()));
    copyAddressButton->setText(say("Copy", lang));
    openButton->setText(say("Open", lang));
    copyAddressButton->setEnabled(address.has_value());
    openButton->setEnabled(address.has_value());
    updateButton_->setText(say(busy_ == u"publish" ? "Updating" : "Update the page", lang));
    updateButton_->setEnabled(idle);
    unpublishButton_->setText(say("Unpublish", lang));
    unpublishButton_->setEnabled(idle);

    problemText->setText(problem_.value_or(QString()));
    problemText->setVisible(problem_.has_value());
    // The popup it hangs in follows what it shows, once the layout has taken it in.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Queued, so it runs from the event loop after this refresh has returned, and is
            // dropped if the panel is destroyed first. A panel that is its own window, or sits in
            // a window that is not a popup, keeps its size.
            if (QWidget* frame = window(); frame != this && frame->windowFlags().testFlag(Qt::Popup))
                frame->adjustSize();
        },
        Qt::QueuedConnection);
}

void SharePanel::refreshPeople() {
    const Lang lang = this->lang();
    // The enabled state is not part of what rowsShown compares, so it is set before the early
    // return. Otherwise the buttons of an unchanged list would stay clickable during an action.
    for (QAbstractButton* remove : removeButtons())
        remove->setEnabled(!busy_);
    // rowsShown is empty at first, so the first call gets past this check. Afterwards refreshes
    // with the same list and language, such as those from typing, leave the rows and any focus in
    // them alone.
    if (rowsShown && rowsShown->first == people_ && rowsShown->second == lang) return;
    rowsShown.emplace(people_, lang);
    // Rows are few; they are made again whenever the list or the language changes.
    while (QLayoutItem* item = peopleRows->takeAt(0)) {
        // takeAt() passes the item to the caller, and deleting an item does not delete its widget,
        // so both are deleted. The entry takes its labels and button with it.
        delete item->widget();
        delete item;
    }
    for (const JSON& person : people_) {
        const std::optional<QString> name = member(person, "name");
        const std::optional<QString> email = member(person, "email");
        QString second = roleName(member(person, "role"), lang);
        // A viewer who has not accepted yet reads "Can view · invited" in English; with any other
        // status, or none, the role stands alone.
        if (member(person, "status") == u"pending") second += QStringLiteral(" · ") + say("invited", lang);

        QHBoxLayout* line = nullptr;
        QWidget* entry = row(peopleRows->parentWidget(), 10, &line);
        line->addWidget(new Initials(name ? *name : email ? *email : QStringLiteral("?"), 24, entry), 0,
                        Qt::AlignVCenter);
        auto* lines = new QWidget(entry);
        QVBoxLayout* texts = column(lines, 1);
        auto* first = new TextLine(Fonts::text(13.5, QFont::Medium), &Tokens::ink, lines);
        // Falls back from name to e-mail to a general wording; the initials follow the same order
        // and end in "?".
        first->setText(name ? *name : email ? *email : say("Someone with the link", lang));
        auto* detail = new TextLine(Fonts::text(12), &Tokens::ink3, lines);
        detail->setText(second);
        texts->addWidget(first);
        texts->addWidget(detail);
        line->addWidget(lines, 1);
        auto* remove = new IconButton(QStringLiteral("xmark"), 24, entry);
        remove->setObjectName(QStringLiteral("removeShare"));
        Access::setTip(remove, say("Remove", lang));
        // The tip is the same on each row, so the description carries the person's shown name to
        // tell the buttons apart for assistive technology.
        remove->setAccessibleDescription(first->text());
        // The loop at the top saw only the old rows, so a row made during an action has to take
        // its state here.
        remove->setEnabled(!busy_);
        // The id is captured by value, because `person` refers into people_, which may have been
        // replaced by the time of the click. It is absent when the record has no id.
        connect(remove, &QAbstractButton::clicked, this, [this, id = member(person, "id")] { revoke(id); });
        line->addWidget(remove, 0, Qt::AlignVCenter);
        peopleRows->addWidget(entry);
        // A child added to a parent that is already visible starts hidden in Qt, so the entry is
        // shown explicitly.
        entry->show();
    }
}

// Finds the buttons by the object name given in refreshPeople(). That name has to stay the same in
// both places, or the list would hold null pointers.
QList<QAbstractButton*> SharePanel::removeButtons() const {
    QList<QAbstractButton*> found;
    for (int i = 0; i < peopleRows->count(); ++i)
        if (QWidget* entry = peopleRows->itemAt(i)->widget())
            found << entry->findChild<QAbstractButton*>(QStringLiteral("removeShare"));
    return found;
}

// The order is that of the child tree, hence of creating and adding parts in the build methods;
// positions on screen are not compared.
QStringList SharePanel::shownTexts() const {
    QStringList shown;
    for (const QWidget* widget : findChildren<QWidget*>()) {
        // Visibility is judged relative to the panel, so this works before the panel itself is on
        // screen, and parts inside a hidden section are left out.
        if (!widget->isVisibleTo(this)) continue;
        // The first matching type decides which text counts. Input fields contribute their
        // placeholder and not what was typed, the picker its current item.
        if (const auto* line = dynamic_cast<const TextLine*>(widget))
            shown << line->text();
        else if (const auto* sentence = dynamic_cast<const Sentence*>(widget))
            shown << sentence->text();
        else if (const auto* label = dynamic_cast<const SectionLabel*>(widget))
            shown << label->text();
        else if (const auto* address = dynamic_cast<const AddressLine*>(widget))
            shown << address->text();
        else if (const auto* button = dynamic_cast<const QAbstractButton*>(widget))
            shown << button->text();
        else if (const auto* field = dynamic_cast<const QLineEdit*>(widget))
            shown << field->placeholderText();
        else if (const auto* picker = dynamic_cast<const QComboBox*>(widget))
            shown << picker->currentText();
    }
    // Parts without any text would leave empty strings in the list, so these are dropped.
    shown.removeAll(QString());
    return shown;
}

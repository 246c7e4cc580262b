#pragma once
// The account row at the foot of the margin: who is signed in and how syncing goes, or an invitation to sign
// in. A click starts the browser sign-in when nobody is signed in and none is under way, then opens the
// settings page, where the account panel shows the next steps.

#include "Account.h"

#include <QAbstractButton>

class AppState;
class HoverFade;
class QPainter;
struct Tokens;
class Initials;
class SyncDot;

class AccountRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int height = 46;

    explicit AccountRow(AppState& app, QWidget* parent = nullptr);

    // The person's name, or the e-mail when the name is empty.
    static QString displayName(const Person& person);
    // The status line under the name, in the interface language.
    static QString syncLine(const Account& account, double now);

    // What the row shows now (for tests): the two lines.
    QString title() const { return title_; }
    QString detail() const { return detail_; }
    bool isHovered() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void place();
    void paintLines(QPainter& painter, qreal x, qreal w, const Tokens& t);

    AppState& app;
    Initials* avatar;
    SyncDot* dot;
    QString title_;
    QString detail_;
    HoverFade* hoverFade;
};

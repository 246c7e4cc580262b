/*
 * Paints a page that is nothing but its own name: the route kind fixed at construction picks an
 * English name, and each paint looks that name up in the current language, so a repaint is enough
 * to follow a language change.
 */
#include "PagePlaceholder.h"

#include "AppState.h"
#include "Fonts.h"
#include "Themed.h"

#include <QPainter>

PagePlaceholder::PagePlaceholder(AppState& app, Route::Kind kind, QWidget* parent)
    : QWidget(parent), app(app), kind_(kind) {
    setObjectName(QStringLiteral("page"));
}

QString PagePlaceholder::name(Route::Kind kind) {
    switch (kind) {
    case Route::Kind::home:
        return QStringLiteral("Home");
    case Route::Kind::library:
        return QStringLiteral("Library");
    case Route::Kind::cards:
        return QStringLiteral("Flashcards");
    case Route::Kind::deck:
        return QStringLiteral("Deck");
    case Route::Kind::review:
        return QStringLiteral("Review");
    case Route::Kind::note:
        return QStringLiteral("Note");
    case Route::Kind::trash:
        return QStringLiteral("Recently deleted");
    case Route::Kind::settings:
        return QStringLiteral("Settings");
    }
    // Only a kind with no case above gets here and has an empty name; leaving out a default lets
    // compilers warn when a new kind is missing.
    return {};
}

QString PagePlaceholder::text() const {
    return Strings::text(name(kind_), app.lang());
}

void PagePlaceholder::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Themed::tokens(this).ink3());
    painter.setFont(Fonts::text(15));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

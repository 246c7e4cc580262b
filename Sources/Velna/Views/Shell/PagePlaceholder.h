#pragma once
// The page shown in the page card for a route whose page has not been built yet: the page's name, plainly.

#include "Router.h"

#include <QWidget>

class AppState;

class PagePlaceholder : public QWidget {
    Q_OBJECT
public:
    PagePlaceholder(AppState& app, Route::Kind kind, QWidget* parent = nullptr);

    Route::Kind kind() const { return kind_; }
    // The English name of the page of a route kind; also the key of its translation.
    static QString name(Route::Kind kind);
    // The name in the interface language.
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppState& app;
    Route::Kind kind_;
};

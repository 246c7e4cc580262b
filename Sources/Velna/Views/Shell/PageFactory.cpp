/*
 * Maps each kind of route to a newly built page, and fits the home and settings pages with a part
 * they do not make themselves.
 */
#include "PageFactory.h"

#include "AccountPanel.h"
#include "AppState.h"
#include "AskDalo.h"
#include "CardsPage.h"
#include "DeckPage.h"
#include "HomePage.h"
#include "LibraryPage.h"
#include "NotePage.h"
#include "ReviewPage.h"
#include "SettingsPage.h"
#include "TrashPage.h"

QWidget* makePage(AppState& app, const Route& route, QWidget* parent) {
    switch (route.kind()) {
    case Route::Kind::home: {
        auto* home = new HomePage(app, parent);
        // The field asks about the note the page offers to continue, whichever that is when asked.
        home->setAskField(new AskDalo(app, AskDalo::NoteId([home] { return home->continueNoteId(); })));
        return home;
    }
    case Route::Kind::library:
        // The optional id is passed on as it is, so the page can tell no folder from a given one.
        return new LibraryPage(app, route.id(), parent);
    case Route::Kind::trash:
        return new TrashPage(app, parent);
    case Route::Kind::settings: {
        auto* settings = new SettingsPage(app, parent);
        settings->setAccountPanel(new AccountPanel(app));
        return settings;
    }
    case Route::Kind::cards:
        return new CardsPage(app, parent);
    case Route::Kind::deck:
        // This page takes a plain string, so a route without an id arrives as an empty one.
        return new DeckPage(app, route.id().value_or(QString()), parent);
    case Route::Kind::review:
        return new ReviewPage(app, route.id(), parent);
    case Route::Kind::note:
        // The note page shows handwriting notebooks in their own viewer.
        return new NotePage(app, route.id().value_or(QString()), parent);
    }
    // Reaching this is undefined behaviour, so a new route kind needs its own case above.
    Q_UNREACHABLE();
    return nullptr;
}

#pragma once
// Which page the main window shows, with browser-like back and forward history.

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

// A page and the record it shows, by id only (the record may no longer exist).
class Route {
public:
    enum class Kind : quint8 { home, library, cards, deck, review, note, trash, settings };

    Route() = default; // home
    static Route home() { return Route(Kind::home, std::nullopt); }
    // No folder is the top level of the library; an empty id is a different route.
    static Route library(std::optional<QString> folderId = std::nullopt) {
        return Route(Kind::library, std::move(folderId));
    }
    static Route cards() { return Route(Kind::cards, std::nullopt); }
    static Route deck(const QString& deckId) { return Route(Kind::deck, deckId); }
    // No deck reviews the due cards of all decks.
    static Route review(std::optional<QString> deckId = std::nullopt) {
        return Route(Kind::review, std::move(deckId));
    }
    static Route note(const QString& noteId) { return Route(Kind::note, noteId); }
    static Route trash() { return Route(Kind::trash, std::nullopt); }
    static Route settings() { return Route(Kind::settings, std::nullopt); }

    Kind kind() const { return kind_; }
    // The folder, deck or note id; absent for pages without a record and for the optional ones left out.
    const std::optional<QString>& id() const { return id_; }

    bool operator==(const Route&) const = default;

private:
    Route(Kind kind, std::optional<QString> id) : kind_(kind), id_(std::move(id)) {}

    Kind kind_ = Kind::home;
    std::optional<QString> id_;
};

size_t qHash(const Route& route, size_t seed = 0);

// The one navigation state of the window. Only the operations below change it; `changed()` is emitted
// once per operation that changed the route or either stack.
class Router : public QObject {
    Q_OBJECT
public:
    // The two stacks together never hold more routes than this.
    static constexpr qsizetype historyLimit = 60;

    explicit Router(QObject* parent = nullptr);

    const Route& route() const { return state_.route; }
    // Oldest first, newest last.
    const QList<Route>& backStack() const { return state_.backStack; }
    // The route left most recently is last.
    const QList<Route>& forwardStack() const { return state_.forwardStack; }

    // Shows `to`, remembering the current page; going to the page already shown changes nothing.
    void go(const Route& to);
    void goBack();
    void goForward();
    // Shows `to`, or goes back from it when it is already shown.
    void toggle(const Route& to);
    // Forgets the route of a deleted record; when it is shown, shows the previous page, else `fallback`.
    void leave(const Route& gone, const Route& fallback);

Q_SIGNALS:
    void changed();

private:
    struct State {
        Route route;
        QList<Route> backStack;
        QList<Route> forwardStack;
        bool operator==(const State&) const = default;
    };
    // Stores `next`, notifying only when it differs from the state held.
    void apply(State next);
    // Shows the newest route of the stack `from`, putting the current one on the stack `keep`.
    void showNewest(QList<Route> State::*from, QList<Route> State::*keep);

    State state_;
};

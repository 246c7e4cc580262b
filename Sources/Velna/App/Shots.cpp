#include "Shots.h"

#include "AppState.h"
#include "InkPageColumn.h"
#include "Margin.h"
#include "Shell.h"
#include "Themed.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

namespace {

// How long each shot's window is left to lay out, load and paint before it is captured.
constexpr int settleMs = 900;
// Notebook pages are drawn on workers: a busy machine may need longer, up to this much more.
constexpr int drawingsMs = 10'000;

const QString lastShot = QStringLiteral("palette-paper");

// What is left of a run: the shots still to take, in order.
struct Run {
    QList<Shots::Shot> shots;
    qsizetype next = 0;
    QString dir;
    AppState* app = nullptr;
};

void takeNext(const std::shared_ptr<Run>& run) {
    if (run->next == run->shots.size()) {
        QCoreApplication::quit();
        return;
    }
    const Shots::Shot& shot = run->shots[run->next++];
    AppState& app = *run->app;
    if (shot.name == lastShot) {
        app.setPaletteOpen(true);
        app.router().go(shot.route);
        app.setThemeChoice(shot.theme);
        app.setLang(shot.lang);
    } else {
        app.setThemeChoice(shot.theme);
        app.setLang(shot.lang);
        app.router().go(shot.route);
        app.setPaletteOpen(shot.palette);
    }
    Shots::shoot(new RootView(app), shot.name, run->dir, app, shot.size, [run] {
        run->app->setPaletteOpen(false);
        takeNext(run);
    });
}

} // namespace

QList<Shots::Shot> Shots::list(const SampleIds& ids, const Library& library,
                               const std::optional<QString>& only) {
    const QSize standard(1280, 820);
    const QList<Deck> decks = library.liveDecks();
    const QString deck = decks.isEmpty() ? QString() : decks.first().id;
    const QList<Shot> all = {
        {"home-paper", ThemeID::paper, Lang::en, Route::home(), standard},
        {"home-dusk", ThemeID::dusk, Lang::en, Route::home(), standard},
        {"home-ar-ink", ThemeID::ink, Lang::ar, Route::home(), standard},
        {"library-paper", ThemeID::paper, Lang::en, Route::library(), standard, true},
        {"folder-sepia", ThemeID::sepia, Lang::en, Route::library(ids.folder), standard},
        {"note-paper", ThemeID::paper, Lang::en, Route::note(ids.en), standard},
        {"note-wide-oasis", ThemeID::oasis, Lang::en, Route::note(ids.en), QSize(1500, 900)},
        {"note-ar-paper", ThemeID::paper, Lang::ar, Route::note(ids.ar), standard},
        {"cards-paper", ThemeID::paper, Lang::en, Route::cards(), standard},
        {"review-midnight", ThemeID::midnight, Lang::en, Route::review(), standard},
        {"trash-dune", ThemeID::dune, Lang::en, Route::trash(), standard},
        {"settings-mono", ThemeID::mono, Lang::en, Route::settings(), standard},
        {"settings-ar-dusk", ThemeID::dusk, Lang::ar, Route::settings(), standard},
        {"narrow-paper", ThemeID::paper, Lang::en, Route::home(), QSize(900, 700)},
        {"notebook-paper", ThemeID::paper, Lang::en, Route::note(ids.notebook), QSize(1280, 900)},
        {"notebook-ink", ThemeID::ink, Lang::en, Route::note(ids.notebook), QSize(1280, 900)},
        {"deck-paper", ThemeID::paper, Lang::en, Route::deck(deck), standard},
    };
    QList<Shot> chosen;
    for (const Shot& shot : all)
        if (!only || shot.name.startsWith(*only)) chosen.append(shot);
    chosen.append({lastShot, ThemeID::paper, Lang::en, Route::home(), QSize(1180, 760), true});
    return chosen;
}

void Shots::shoot(QWidget* view, const QString& name, const QString& dir, AppState& app, QSize size,
                  std::function<void()> done) {
    auto* window = new Themed(app, view);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowTitle(name);
    window->setFixedSize(size);
    window->move(0, 0);
    window->show();

    const auto capture = [window, name, dir, size, done = std::move(done)] {
        QPixmap pixmap = window->grab();
        // One image pixel per point, whatever the screen's scale.
        if (!pixmap.isNull() && pixmap.size() != size)
            pixmap = pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!pixmap.isNull()) pixmap.save(QDir(dir).filePath(name + QStringLiteral(".png")), "PNG");
        window->hide();
        window->deleteLater();
        done();
    };
    // Captured once no notebook page is still being drawn, so the shot shows the finished pages.
    QTimer::singleShot(settleMs, window, [window, capture] {
        auto* wait = new QTimer(window);
        const QDeadlineTimer deadline(drawingsMs);
        const auto check = [window, capture, wait, deadline] {
            bool drawing = false;
            for (InkPageColumn* column : window->findChildren<InkPageColumn*>())
                drawing = drawing || column->images().waiting() > 0;
            if (drawing && !deadline.hasExpired()) return;
            wait->stop();
            capture();
        };
        QObject::connect(wait, &QTimer::timeout, window, check);
        wait->start(50);
        check();
    });
}

void Shots::run() {
    if (!qEnvironmentVariableIsSet("VELNA_SHOTS")) return;
    const QString dir = qEnvironmentVariable("VELNA_SHOTS");
    QDir().mkpath(dir);

    // Every shot sets a theme and a language, which the app state stores as preferences: the run keeps its
    // preferences in a folder of its own, so the user's stay exactly as they were.
    static QTemporaryDir preferences;
    if (preferences.isValid()) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, preferences.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, preferences.path());
    }

    AppState& app = AppState::shared();
    // The sample must never reach an account: nothing written from here on schedules a sync.
    app.library().setAfterWrite({});
    const SampleIds ids = seed(app.library());

    std::optional<QString> only;
    if (qEnvironmentVariableIsSet("VELNA_SHOTS_ONLY")) only = qEnvironmentVariable("VELNA_SHOTS_ONLY");

    // The shot windows come and go; only the end of the run quits.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    auto shots = std::make_shared<Run>(Run{{}, 0, dir, &app});
    QTimer::singleShot(0, qApp, [shots, ids, only] {
        shots->shots = list(ids, shots->app->library(), only);
        takeNext(shots);
    });
}

#pragma once
// An app state over a fresh library, with the clock fixed, the after-write hook counted and every seam that
// leaves the program captured, for driving one page at a time on screen.

#include "AppFixture.h"
#include "PaintedText.h"
#include "QtPrint.h"

#include <QTest>
#include <QWidget>

#include <memory>

class PageFixture : public AppFixture {
protected:
    // 2024-03-05 14:00 UTC (the tests run in UTC).
    static constexpr double start = 1'709'647'200'000;
    static constexpr double day = 86'400'000;

    void SetUp() override {
        AppFixture::SetUp();
        Clock::setSource([this] { return clock; });
        library->setAfterWrite([this] { ++writes; });
    }

    void TearDown() override {
        page.reset();
        AppFixture::TearDown();
    }

    // Shows a page made now, laid out at a size.
    template <typename Page, typename... Args> Page& show(Args&&... args) {
        page.reset();
        auto made = std::make_unique<Page>(*app, std::forward<Args>(args)...);
        Page& shown = *made;
        page = std::move(made);
        shown.resize(1180, 900);
        shown.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&shown));
        settle();
        return shown;
    }

    // Lets posted layout requests run.
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // A note stored as a sync would store it (so its fields are exactly these), then read back.
    Note stored(Note note) {
        if (note.id.isEmpty()) note.id = newId();
        if (note.rank.isEmpty()) note.rank = QStringLiteral("a");
        if (note.createdAt == 0) note.createdAt = clock;
        if (note.updatedAt == 0) note.updatedAt = clock;
        store->put(note, std::nullopt, std::nullopt, false);
        library->reload(false);
        return note;
    }

    Note titled(const QString& title, const std::optional<QString>& folder = std::nullopt) {
        Note note;
        note.title = title;
        note.folderId = folder;
        return stored(note);
    }

    // Whether a widget shows on its page (it and its ancestors are not hidden).
    bool shown(const QWidget* widget) const { return widget && page && widget->isVisibleTo(page.get()); }

    double clock = start;
    int writes = 0;
    std::unique_ptr<QWidget> page;
};

#pragma once
// An app state over a fresh library in a temporary folder, with its own preferences file and every seam
// that leaves the program captured.

#include "AppState.h"
#include "Ids.h"
#include "StandardTexts.h"
#include "Store.h"
#include "Strings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

class AppFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.filePath("config"));
        store = std::make_shared<Store>(dir.filePath("library.sqlite"));
        library = std::make_unique<Library>(store);
        makeApp();
    }

    void TearDown() override {
        app.reset();
        Strings::setCurrent(Lang::en);
        StandardTexts::follow(Lang::en);
        Clock::setSource({});
    }

    // A new state over the same library, reading the preferences afresh (a restart).
    void makeApp() {
        app.reset();
        app = std::make_unique<AppState>(*library);
        app->openPanel = [this](const QString& prompt) {
            prompts << prompt;
            return chosenFiles;
        };
        app->savePanel = [this](const QString& name) {
            proposedNames << name;
            return saveTarget;
        };
        app->pasteboard = [this](const QString& text) { pasteboard << text; };
    }

    static QSettings preferences() { return QSettings("Velna", "Velna"); }

    QTemporaryDir dir;
    std::shared_ptr<Store> store;
    std::unique_ptr<Library> library;
    std::unique_ptr<AppState> app;

    QStringList chosenFiles;           // what the open panel answers
    std::optional<QString> saveTarget; // what the save panel answers
    QStringList prompts, proposedNames, pasteboard;
};

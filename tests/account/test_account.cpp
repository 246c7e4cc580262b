/*
 * Checks how an account ties itself to a library, and when it tells its observers of a change.
 * Attaching puts the account's hook in the library's after-write slot; a write then starts the
 * debounce timer, provided a person is set. The two objects are also destroyed in either order, to
 * show that neither keeps the other alive or calls into it afterwards. The tests set person, phase
 * and sync state by hand, so no sign-in is needed.
 */
#include "Account.h"
#include "Library.h"
#include "Store.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

class AccountAttach : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        library = std::make_unique<Library>(std::make_shared<Store>(dir.filePath("library.sqlite")));
    }

    // Finds the timer by its object name among the account's children; under another name this
    // gives null, which the test asserts against.
    QTimer* debounce(Account& account) { return account.findChild<QTimer*>("soon"); }

    QTemporaryDir dir;
    std::unique_ptr<Library> library;
};

TEST_F(AccountAttach, LocalWritesScheduleASyncOnlyWhileSignedIn) {
    int earlierHook = 0;
    library->setAfterWrite([&earlierHook] { ++earlierHook; });
    Account account;
    account.attach(*library);
    EXPECT_EQ(account.library(), library.get());
    EXPECT_EQ(account.person(), std::nullopt); // no stored session
    QTimer* soon = debounce(account);
    ASSERT_NE(soon, nullptr);

    library->newNote(std::nullopt, "while signed out");
    EXPECT_EQ(earlierHook, 0); // replaced, not chained
    EXPECT_FALSE(soon->isActive());

    account.setPerson(Person{"Ada", "ada@example.com", std::nullopt});
    library->newNote(std::nullopt, "first");
    EXPECT_TRUE(soon->isActive());
    EXPECT_EQ(soon->interval(), 1500);
    soon->stop(); // every later write arms it again
    library->newNote(std::nullopt, "second");
    EXPECT_TRUE(soon->isActive());
    EXPECT_EQ(soon->interval(), 1500);
}

TEST_F(AccountAttach, KeepsNeitherTheLibraryNorItselfAlive) {
    auto account = std::make_unique<Account>();
    account->attach(*library);
    account->setPerson(Person{"Ada", "", std::nullopt});
    account.reset();
    library->newNote(std::nullopt, "after the account is gone"); // the hook finds nothing to call

    Account other;
    other.attach(*library);
    library.reset();
    EXPECT_EQ(other.library(), nullptr);
    other.syncNow(); // no library: nothing to do
}

TEST(Account, ObservableFieldsNotifyOnlyOnChange) {
    Account account;
    int changes = 0;
    QObject::connect(&account, &Account::changed, [&changes] { ++changes; });
    account.setPhase(Account::Phase::idle());
    account.setSync(Account::SyncState::idle());
    EXPECT_EQ(changes, 0);
    account.setPhase(Account::Phase::failed("That sign-in link is old. Start again from Velna."));
    account.setPhase(Account::Phase::failed("That sign-in link is old. Start again from Velna."));
    account.setSync(Account::SyncState::failed("PLAN_LIMIT"));
    account.setSync(Account::SyncState::failed("STORAGE_LIMIT"));
    // The first failed phase counts one, its repetition none, and the two sync failures one each,
    // as their codes differ: 1 + 0 + 1 + 1 = 3.
    EXPECT_EQ(changes, 3);
}

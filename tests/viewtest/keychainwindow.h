#pragma once

#include "async/waitfortask.h"
#include "keychain/keychain.h"
#include "store/storetestsupport.h"
#include "viewtest/viewharness.h"

#include <QTest>

// The window of a view test that runs as a child program on a Secret Service fixture's
// bus, over the fake cloud's demo account: the cloud, the window, and the keychain scope
// that the parent's other children store in ("user", the programs' own).
struct KeychainWindow {
    storetest::DemoCloud cloud;
    ViewHarness view;

    // In initTestCase; `tag` names the settings and the running instance.
    void start(const QString& tag)
    {
        QVERIFY(cloud.root.isValid());
        cloud.start(QStringLiteral("test-") + tag);
        Keychain::setScope(QStringLiteral("user"));
        ViewHarness::prepareProcess(tag);
    }

    // In cleanupTestCase.
    void end()
    {
        view.close();
        cloud.fixture.reset();
    }

    // Opens the window and signs in with the demo account's SMS code, as the login page
    // does; the notice a login may leave (it would lie over the page's buttons) goes.
    void openSignedIn()
    {
        view.open();
        AppStore* store = view.store();
        QCOMPARE(waitForTask(store->requestSmsCode(cloud.account.phone)), QStringLiteral("验证码已发送"));
        waitForTask(store->login(cloud.account.phone, cloud.account.smsCode));
        QVERIFY(store->hasSession());
        store->clearNotice();
    }
};

/*
 * Checks the search for a newer version: the static newerVersion, which compares a fetched
 * document with the running version, and a background check that asks the local storage server for
 * the document. The server is given a reply and status for the update endpoint before each check
 * and records every request it receives. One UpdateCheck object serves all the background cases,
 * so what it remembers between checks is tested as well.
 */
#include "UpdateCheck.h"
#include "LocalStorage.h"
#include "ServiceRunSupport.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

// The look-up of a newer version: what counts as newer, and the request to
// the web host of the local storage.

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(UpdateCheckTest, OnlyANewerWellFormedVersionCounts)
{
    // Each case holds the fetched body, the running version and the version expected back, empty
    // when nothing counts: a trailing newline is accepted, while any other text around or inside
    // the version makes the document count for nothing.
    const QList<std::tuple<QByteArray, QString, QString>> cases = {
        {"1.2.0\n", u"1.0.0"_s, u"1.2.0"_s},
        {"1.0.1", u"1.0.0"_s, u"1.0.1"_s},
        {"1.10.0", u"1.9.0"_s, u"1.10.0"_s}, // numbers, not text
        {"2", u"1.9.9"_s, u"2"_s},
        {"1.0.0", u"1.0.0"_s, QString()},
        {"0.9.9", u"1.0.0"_s, QString()},
        {"", u"1.0.0"_s, QString()},
        {"<html>1.2.0</html>", u"1.0.0"_s, QString()},
        {"1.2.0-beta", u"1.0.0"_s, QString()},
        {"version 9", u"1.0.0"_s, QString()},
    };
    for (const auto &[document, current, expected] : cases) {
        EXPECT_EQ(UpdateCheck::newerVersion(document, current), expected) << document.toStdString();
    }
}

TEST(UpdateCheckTest, AsksTheWebHostAndTellsOnceOfANewerVersion)
{
    ASSERT_TRUE(useLocalStorage());
    // Endpoint begins with a slash; setReply is given the path without it, while receivedRequests
    // below is given it whole.
    const QString endpoint = UpdateCheck::Endpoint.mid(1);
    struct Case {
        const char *what;
        QByteArray reply;
        int status;
        QString found;
    };
    const QList<Case> cases = {
        {"newer", "9.1.0\n", 200, u"9.1.0"_s},
        {"same again: not told twice", "9.1.0\n", 200, QString()},
        {"malformed", "<error/>", 200, QString()},
        {"missing", "not found", 404, QString()},
    };
    // Because one object runs all the cases, the second 9.1.0 reply shows a version already
    // announced is not announced again, and availableVersion keeps 9.1.0 through the failures that
    // follow.
    UpdateCheck check(u"1.0.0"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(localStorage().setReply(endpoint, c.reply, c.status));
        QSignalSpy available(&check, &UpdateCheck::updateAvailable);
        QSignalSpy finished(&check, &UpdateCheck::finished);
        check.checkForUpdatesInBackground();
        ASSERT_TRUE(finished.wait(30000));
        EXPECT_EQ(available.size(), c.found.isEmpty() ? 0 : 1);
        if (!c.found.isEmpty()) {
            EXPECT_EQ(available.first().first().toString(), c.found);
        }
    }
    EXPECT_EQ(check.availableVersion(), u"9.1.0"_s);
    EXPECT_EQ(localStorage().receivedRequests(UpdateCheck::Endpoint).size(), cases.size());
    // Leaves the endpoint answering 404 once the cases are done.
    ASSERT_TRUE(localStorage().setReply(endpoint, "not found", 404));
}

} // namespace

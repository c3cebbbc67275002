#include "ServiceProcess.h"

#include <gtest/gtest.h>

#include <csignal>

// What the real program says about its status icon when it cannot show one.

using namespace Qt::Literals::StringLiterals;

namespace {

TEST(ProgramWithoutStatusIconTest, SaysOnceThatItRunsWithoutAStatusIcon)
{
    struct Case {
        const char *what;
        bool headless;
        QString line;
    };
    const QList<Case> cases = {
        // The tests' offscreen platform has no tray.
        {"no tray", false, u"norvi Backup Service runs without a status icon (no system tray)"_s},
        {"--headless", true, u"norvi Backup Service runs without a status icon (--headless)"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ServiceProcess service;
        service.setHeadless(c.headless);
        ASSERT_TRUE(service.start()) << service.output().toStdString();
        service.sendSignal(SIGTERM);
        ASSERT_TRUE(service.waitForExit());
        EXPECT_EQ(service.exitCode(), 0);
        EXPECT_EQ(service.output().count(u"runs without a status icon"_s), 1) << service.output().toStdString();
        EXPECT_TRUE(service.output().contains(c.line)) << service.output().toStdString();
    }
}

} // namespace

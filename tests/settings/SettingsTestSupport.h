#pragma once

#include "InstalledPrograms.h"
#include "ScriptedPanels.h"

#include <gtest/gtest.h>

#include <QString>

// Every notification posted so far has been delivered when this returns.
bool deliverNotifications();

// Each test of the settings program starts without preferences, tasks,
// autostart entry or running service, and answers the panels from a script.
class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // The programs of the build tree, with the service's own version.
    static InstalledPrograms buildPrograms();

    // Stops a running service and waits until it has let go of its name.
    static bool stopService();
    // The process that holds the service's bus name; 0 for none.
    static uint servicePid();

    ScriptedPanels panels;
};

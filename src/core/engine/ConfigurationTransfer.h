#pragma once

#include <QVariantMap>

// A whole configuration as one property-list dictionary, for "norvi export"
// and "norvi import": the preferences' exported keys, and under "Tasks" the
// bytes of the task list file.
namespace ConfigurationTransfer {

// The preferences' keys that have a value, and the task list file's bytes
// when it can be read.
QVariantMap exportConfiguration();
// Takes the preferences' keys (removing those the configuration lacks), then
// replaces the task list file with the bytes under "Tasks" when they are a
// task list, and reloads the tasks.
void importConfiguration(const QVariantMap &configuration);

} // namespace ConfigurationTransfer

#pragma once

#include <QLoggingCategory>

// The service's own lines (a run started or ended, a stop, a quit): the only
// informational lines it writes without --verbose; the core's lines about
// each listing and transfer come with --verbose only.
Q_DECLARE_LOGGING_CATEGORY(serviceLog)

/*
 * Defines serviceLog, the category that logging rules select by the name "norvi.service".
 */
#include "ServiceLog.h"

Q_LOGGING_CATEGORY(serviceLog, "norvi.service")

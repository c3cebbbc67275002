/*
 * Scales every named delay by one process-wide factor. The factor is read once from the
 * environment when first needed, and setScale can replace it later.
 */
#include "Timers.h"

#include <QString>

#include <atomic>
#include <cmath>

namespace {

double scaleFromEnvironment()
{
    bool ok = false;
    const double value = qEnvironmentVariable("NORVI_TIMER_SCALE").toDouble(&ok);
    return ok && value > 0 ? value : 1.0;
}

std::atomic<double> &currentScale()
{
    // A function-local static, so the environment is read on the first call only.
    static std::atomic<double> value{scaleFromEnvironment()};
    return value;
}

} // namespace

namespace Timers {

int interval(std::chrono::milliseconds delay)
{
    // At scale 0.001, a delay of 60000 ms gives llround(60.0), which is 60.
    return static_cast<int>(std::llround(static_cast<double>(delay.count()) * currentScale()));
}

void setScale(double value)
{
    // A zero or negative scale falls back to 1.0.
    currentScale() = value > 0 ? value : 1.0;
}

double scale()
{
    return currentScale();
}

} // namespace Timers

#include "FakeLogind.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

const QString Login1Service = QStringLiteral("org.freedesktop.login1");
const QString Login1Path = QStringLiteral("/org/freedesktop/login1");

} // namespace

FakeLogind::FakeLogind() = default;

FakeLogind::~FakeLogind()
{
    stop();
}

bool FakeLogind::start(const QString &busAddress)
{
    m_connectionName = QStringLiteral("fake-logind");
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, m_connectionName);
    return bus.isConnected() && bus.registerObject(Login1Path, this, QDBusConnection::ExportScriptableSlots) &&
           bus.registerService(Login1Service);
}

void FakeLogind::stop()
{
    for (Inhibitor &inhibitor : m_inhibitors) {
        if (inhibitor.readEnd >= 0) {
            ::close(inhibitor.readEnd);
            inhibitor.readEnd = -1;
        }
    }
    if (!m_connectionName.isEmpty()) {
        QDBusConnection bus(m_connectionName);
        bus.unregisterService(Login1Service);
        bus.unregisterObject(Login1Path);
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName.clear();
    }
}

int FakeLogind::held(const QString &what, const QString &mode) const
{
    int count = 0;
    for (const Inhibitor &inhibitor : m_inhibitors) {
        count += inhibitor.what == what && inhibitor.mode == mode && isOpen(inhibitor);
    }
    return count;
}

bool FakeLogind::isOpen(const Inhibitor &inhibitor)
{
    if (inhibitor.readEnd < 0) {
        return false;
    }
    // Readable only at the end of the pipe, once every write end is closed;
    // asked at this very moment, not at some later turn of the event loop.
    pollfd poll = {inhibitor.readEnd, POLLIN, 0};
    return ::poll(&poll, 1, 0) == 0;
}

QDBusUnixFileDescriptor FakeLogind::Inhibit(const QString &what, const QString & /*who*/, const QString & /*why*/,
                                            const QString &mode)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return {};
    }
    // The descriptor object keeps a copy of its own; ours goes, so that the
    // caller's copies alone keep the inhibitor.
    const QDBusUnixFileDescriptor handedOut(ends[1]);
    ::close(ends[1]);
    m_inhibitors.append({what, mode, ends[0]});
    return handedOut;
}

void FakeLogind::PowerOff(bool interactive)
{
    m_powerOffCalls.append(interactive);
}

void FakeLogind::emitPrepareForSleep(bool start)
{
    QDBusMessage signal = QDBusMessage::createSignal(Login1Path, QStringLiteral("org.freedesktop.login1.Manager"),
                                                     QStringLiteral("PrepareForSleep"));
    signal << start;
    QDBusConnection(m_connectionName).send(signal);
}

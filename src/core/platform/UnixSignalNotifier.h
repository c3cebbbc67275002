#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

// Turns Unix signals into a Qt signal on the event loop. The handler only
// writes the signal number into a pipe; everything else runs later, on the
// thread of this object, where it is safe. One instance per process.
class UnixSignalNotifier : public QObject
{
    Q_OBJECT

public:
    explicit UnixSignalNotifier(const QList<int> &signalNumbers, QObject *parent = nullptr);
    ~UnixSignalNotifier() override;

    // False when the pipe or a handler could not be set up.
    bool isValid() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void activated(int signalNumber);

private:
    void readSignals();

    QList<int> m_signalNumbers;
    QSocketNotifier *m_notifier = nullptr;
};

#pragma once

#include <QStringList>
#include <QtMessageHandler>

// Collects the lines written to the system log (Qt's message handlers) while
// it lives, instead of printing them. One at a time, on the main thread.
class SystemLogCapture
{
public:
    SystemLogCapture();
    ~SystemLogCapture();
    SystemLogCapture(const SystemLogCapture &) = delete;
    SystemLogCapture &operator=(const SystemLogCapture &) = delete;

    QStringList lines() const;
    void clear();

private:
    QtMessageHandler m_previousHandler;
};

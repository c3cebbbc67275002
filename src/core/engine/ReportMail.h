#pragma once

#include "web/URLConnectionDelegate.h"

#include <QString>

#include <memory>

class XMLConnection;

// One report mail on its way through the service's mail relay. It lives on
// its own until the relay has answered, so the run that sent it may end and
// go away first; a refusal is written to the system log.
class ReportMail : public URLConnectionDelegate
{
public:
    // Sends the report of a run; account is the account name, report the
    // run's report text.
    static void send(const QString &account, const QString &taskName, const QString &report);

    // The relay's answer: "document/send" is "1" when the mail went out.
    void connectionDidFinishWithError(URLConnection *connection, bool error) override;

private:
    ReportMail() = default;

    std::unique_ptr<XMLConnection> m_connection;
};

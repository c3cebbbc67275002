#pragma once

#include "logs/LogElement.h"
#include "web/URLConnectionDelegate.h"

#include <QObject>
#include <QString>

#include <memory>

class XMLConnection;

// One report mail on its way through the service's mail relay. It lives on
// its own until the relay has answered, so the run that sent it may end and
// go away first; a refusal is written to the system log. Whoever must not
// leave before the mail is out waits for it to be destroyed, and may delete
// it to give up (the request is then cancelled).
class ReportMail : public QObject, public URLConnectionDelegate
{
    Q_OBJECT

public:
    // Sends the report of a run's record; account is the account name. The
    // report is written into the request's body as it goes, never held
    // whole. The mail deletes itself once answered.
    static ReportMail *send(const QString &account, const QString &taskName, const LogElement &record);
    ~ReportMail() override;

    // The relay's answer: "document/send" is "1" when the mail went out.
    void connectionDidFinishWithError(URLConnection *connection, bool error) override;

private:
    ReportMail() = default;

    std::unique_ptr<XMLConnection> m_connection;
};

#pragma once

#include <QString>

// A user name and password answering an authentication challenge.
class CKCredential
{
public:
    CKCredential(const QString &user, const QString &password) : m_user(user), m_password(password) {}

    QString user() const { return m_user; }
    QString password() const { return m_password; }

private:
    QString m_user;
    QString m_password;
};

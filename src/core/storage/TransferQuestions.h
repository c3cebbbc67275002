#pragma once

#include <QString>

#include <optional>

// The two questions a restore may have to put to the user. Each program
// answers them its own way (dialogs, a terminal prompt, a fixed answer, a
// script in tests). A session asks them on the main thread while its
// unpacking worker waits for the answer.
class TransferQuestions
{
public:
    virtual ~TransferQuestions() = default;

    // Something exists at path: true replaces it ("OK"), false keeps it ("Cancel").
    virtual bool askOverwrite(const QString &path) = 0;
    // The download for path could not be unpacked: the PIN code to try next
    // ("OK"), or none to give up ("Cancel").
    virtual std::optional<QString> askPinCode(const QString &path) = 0;

    // The wording of both questions, for whoever shows them.
    static QString title();
    static QString overwriteMessage(const QString &path);
    static QString pinCodeMessage(const QString &path);
};

/*
 * Builds a non-modal message box bound to one countdown: it copies the countdown's text on each
 * tick, closes when the countdown finishes, and turns the user's answer into shutdownNow or
 * cancel.
 */
#include "ShutdownAlert.h"

#include "platform/Localization.h"
#include "power/ShutdownCountdown.h"

#include <QPushButton>

ShutdownAlert::ShutdownAlert(ShutdownCountdown *countdown)
{
    // Deletes itself once closed, which is why ServiceDesktop holds it through a QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setIcon(QMessageBox::Warning);
    setWindowTitle(QStringLiteral("norvi Backup Service"));
    setText(localized("Task done"));
    setInformativeText(countdown->informativeText());
    m_shutdown = addButton(localized("Shutdown now"), QMessageBox::AcceptRole);
    m_cancel = addButton(localized("Cancel"), QMessageBox::RejectRole);
    // Enter confirms the shut-down and Escape cancels.
    setDefaultButton(static_cast<QPushButton *>(m_shutdown));
    setEscapeButton(m_cancel);

    connect(countdown, &ShutdownCountdown::ticked, this,
            [this, countdown] { setInformativeText(countdown->informativeText()); });
    // Run out (or answered elsewhere): the alert goes.
    connect(countdown, &ShutdownCountdown::finished, this, &QWidget::close);
    // With countdown as the context object, these connections end when either the countdown or the
    // alert is destroyed.
    connect(this, &QMessageBox::buttonClicked, countdown, [this, countdown](QAbstractButton *button) {
        if (button == m_shutdown) {
            countdown->shutdownNow();
        } else {
            countdown->cancel();
        }
    });
    // Closed by its window frame: as "Cancel".
    connect(this, &QMessageBox::finished, countdown, [countdown] { countdown->cancel(); });
}

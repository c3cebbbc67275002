/*
 * Lays out one window for a backup run: the action line, a progress bar, a form of figures and a
 * right-aligned Stop button. showProgress refreshes every widget from a single RunProgress
 * snapshot and keeps a copy for progress(). The constructor shows a default snapshot so the fields
 * hold their empty state before the first real update. Stop only emits stopRequested; whoever
 * listens decides what stopping does.
 */
#include "ProgressWindow.h"

#include "platform/StringAdditionsSizes.h"
#include "platform/Localization.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Bar resolution: a fraction of 0.4567 becomes 456, the cast truncating.
constexpr int BarSteps = 1000;

// Selectable so the user can copy a figure.
QLabel *valueLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Shown for any figure that is not known yet.
QString unknown()
{
    return QStringLiteral("–");
}

} // namespace

ProgressWindow::ProgressWindow(QWidget *parent)
    : QWidget(parent, Qt::Window), m_action(new QLabel(this)), m_bar(new QProgressBar(this)), m_files(valueLabel(this)),
      m_bytes(valueLabel(this)), m_speed(valueLabel(this)), m_timeLeft(valueLabel(this)),
      m_stop(new QPushButton(localized("Stop"), this))
{
    setObjectName(QStringLiteral("progressWindow"));
    // Long paths are cut in the middle by the label's width, not by the window.
    m_action->setMinimumWidth(420);
    // Plain text, so a path containing markup-like characters shows literally.
    m_action->setTextFormat(Qt::PlainText);
    m_bar->setTextVisible(false);

    auto *figures = new QFormLayout;
    figures->setLabelAlignment(Qt::AlignRight);
    figures->addRow(localized("Files:"), m_files);
    figures->addRow(localized("Sent:"), m_bytes);
    figures->addRow(localized("Speed:"), m_speed);
    figures->addRow(localized("Time left:"), m_timeLeft);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_stop);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_action);
    layout->addWidget(m_bar);
    layout->addLayout(figures);
    layout->addSpacing(6);
    layout->addLayout(buttons);

    connect(m_stop, &QPushButton::clicked, this, &ProgressWindow::stopRequested);
    showProgress(RunProgress());
}

void ProgressWindow::setTaskName(const QString &name)
{
    setWindowTitle(localized("Task in progress", name));
}

void ProgressWindow::showProgress(const RunProgress &progress)
{
    m_progress = progress;
    const QFontMetrics metrics(m_action->font());
    // Elided to the label's width at this moment; a resize only takes effect at the next update.
    // The tooltip keeps the full action.
    m_action->setText(metrics.elidedText(progress.action, Qt::ElideMiddle, m_action->width()));
    m_action->setToolTip(progress.action);

    if (progress.determinate) {
        m_bar->setRange(0, BarSteps);
        // Out-of-range fractions are clamped: 1.2 fills the bar (1000) and -0.1 empties it.
        m_bar->setValue(int(qBound(0.0, progress.fraction, 1.0) * BarSteps));
    } else {
        // A range of 0..0 is Qt's busy bar.
        m_bar->setRange(0, 0);
    }

    // With no file total, a dash shows rather than "0 of 0".
    m_files->setText(progress.filesToBackup > 0
                         ? localized("%1 of %2").arg(progress.filesDone).arg(progress.filesToBackup)
                         : unknown());
    // Without a byte total only the bytes done are shown, which are known even then.
    m_bytes->setText(progress.bytesToSend > 0 ? localized("%1 of %2")
                                                    .arg(StringAdditions::byteSizeWithULongLong(progress.bytesDone),
                                                         StringAdditions::byteSizeWithULongLong(progress.bytesToSend))
                                              : StringAdditions::byteSizeWithULongLong(progress.bytesDone));
    m_speed->setText(progress.bytesPerSecond > 0 ? localized("%1/s").arg(StringAdditions::byteSizeWithULongLong(
                                                       quint64(progress.bytesPerSecond)))
                                                 : unknown());
    // A negative count means unknown; zero still shows as a duration.
    m_timeLeft->setText(progress.secondsLeft >= 0
                            ? StringAdditions::durationWithTimeInterval(double(progress.secondsLeft))
                            : unknown());
    // Stop is usable in every phase but Ended and Idle.
    m_stop->setEnabled(progress.phase != RunProgress::Phase::Ended && progress.phase != RunProgress::Phase::Idle);
}

void ProgressWindow::bringForward()
{
    // Shown before raising and activating, which need a visible window.
    show();
    raise();
    activateWindow();
}

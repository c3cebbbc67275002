#pragma once

#include <QObject>

// The state of a small spinning activity indicator. The core has no widgets:
// a view that shows the indicator follows animatingChanged() and lets go of
// it when the indicator is destroyed.
class ProgressIndicator : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool animating READ isAnimating NOTIFY animatingChanged)

public:
    using QObject::QObject;

    bool isAnimating() const { return m_animating; }
    void startAnimation();
    void stopAnimation();

Q_SIGNALS:
    void animatingChanged(bool animating);

private:
    void setAnimating(bool animating);

    bool m_animating = false;
};

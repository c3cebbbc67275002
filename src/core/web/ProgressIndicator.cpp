/*
 * Both public calls go through setAnimating, which emits animatingChanged only when the state
 * actually flips.
 */
#include "ProgressIndicator.h"

void ProgressIndicator::startAnimation()
{
    setAnimating(true);
}

void ProgressIndicator::stopAnimation()
{
    setAnimating(false);
}

void ProgressIndicator::setAnimating(bool animating)
{
    if (m_animating == animating) {
        return;
    }
    m_animating = animating;
    Q_EMIT animatingChanged(animating);
}

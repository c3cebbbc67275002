/*
 * Slides one child view of a content widget out while another slides in. transitionFrames computes
 * the three rectangles from geometry alone. makeTransitionToView records the incoming view as the
 * shown one in a dynamic property on the content, places it at the start frame and animates both
 * views in parallel. Because the view is recorded before the animation runs, a second transition
 * started mid-slide treats the incoming view as the old one.
 */
#include "WindowAdditions.h"

#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace WindowAdditions {

namespace {

// The view a content shows, kept on the content itself.
constexpr char ShownViewProperty[] = "norviShownView";

} // namespace

TransitionFrames transitionFrames(const QRect &bounds, const QSize &viewSize, const QRect &oldFrame, int direction)
{
    // Halves away from zero, so that a slide ends on the same point whichever way it came.
    const int x = int(std::lround(bounds.x() + bounds.width() * 0.5 - viewSize.width() * 0.5));
    const int y = int(std::lround(bounds.y() + bounds.height() * 0.5 - viewSize.height() * 0.5));
    TransitionFrames frames;
    // With bounds at (0,0), 401 by 300, and a 200 by 100 view, x is lround(100.5) = 101 and y is
    // 100.
    frames.viewEnd = QRect(QPoint(x, y), viewSize);
    frames.viewStart = frames.viewEnd;
    frames.oldEnd = oldFrame;
    const int right = bounds.x() + bounds.width();
    const int bottom = bounds.y() + bounds.height();
    switch (direction) {
    case Next:
        // With bounds from 0 to 400 wide, the new view starts at x = 400, and an old view 400 wide
        // ends at x = -400, fully out of sight.
        frames.viewStart.moveLeft(right);
        frames.oldEnd.moveLeft(bounds.x() - oldFrame.width());
        break;
    case Previous:
        frames.viewStart.moveLeft(bounds.x() - viewSize.width());
        frames.oldEnd.moveLeft(right);
        break;
    case Down:
        frames.viewStart.moveTop(bounds.y() - viewSize.height());
        frames.oldEnd.moveTop(bottom);
        break;
    case Up:
        frames.viewStart.moveTop(bottom);
        frames.oldEnd.moveTop(bounds.y() - oldFrame.height());
        break;
    default:
        break;
    }
    return frames;
}

QWidget *shownView(QWidget *content)
{
    // A QPointer reads back as null once the view has been deleted, so a destroyed view is never
    // returned.
    return content->property(ShownViewProperty).value<QPointer<QWidget>>();
}

void makeTransitionToView(QWidget *content, QWidget *view, int direction)
{
    QWidget *old = shownView(content);
    if (old == view) {
        return;
    }
    const QRect bounds = content->rect();
    QSize size = view->size();
    // Only a Fixed policy keeps the view's own size along that axis; any other policy stretches it
    // to the content.
    if (view->sizePolicy().horizontalPolicy() != QSizePolicy::Fixed) {
        size.setWidth(bounds.width());
    }
    if (view->sizePolicy().verticalPolicy() != QSizePolicy::Fixed) {
        size.setHeight(bounds.height());
    }
    const TransitionFrames frames = transitionFrames(bounds, size, old ? old->geometry() : QRect(), direction);
    // Recorded before animating, so that shownView and any later call already see the new view.
    content->setProperty(ShownViewProperty, QVariant::fromValue(QPointer<QWidget>(view)));
    view->setParent(content);
    // The first view has nothing to replace, so it is placed at once, without a slide.
    if (!old) {
        view->setGeometry(frames.viewEnd);
        view->show();
        return;
    }
    view->setGeometry(frames.viewStart);
    view->show();
    // Kept above the old view for the length of the slide.
    view->raise();

    // Parented to content so that it goes with the content; DeleteWhenStopped frees it once the
    // slide ends.
    auto *group = new QParallelAnimationGroup(content);
    auto *viewAnimation = new QPropertyAnimation(view, "geometry", group);
    viewAnimation->setDuration(TransitionMilliseconds);
    viewAnimation->setEndValue(frames.viewEnd);
    auto *oldAnimation = new QPropertyAnimation(old, "geometry", group);
    oldAnimation->setDuration(TransitionMilliseconds);
    oldAnimation->setEndValue(frames.oldEnd);
    // old is the context object, so the lambda does not run if old has been deleted first.
    QObject::connect(group, &QAbstractAnimation::finished, old, [content, old] {
        // A quick second slide may have brought the old view back meanwhile.
        if (shownView(content) != old) {
            old->hide();
        }
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
    // Keyboard focus moves with the view: the hidden one leaves the tab order.
    if (QWidget *first = view->nextInFocusChain(); first && view->isAncestorOf(first)) {
        first->setFocus(Qt::TabFocusReason);
    }
}

} // namespace WindowAdditions

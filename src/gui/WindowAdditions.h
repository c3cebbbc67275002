#pragma once

#include <QRect>
#include <QSize>

class QWidget;

namespace WindowAdditions {

// Where a view slides to make way for another one.
enum Direction {
    Previous = 0, // the new view comes in from the left, the old one leaves to the right
    Next = 1,     // the new view comes in from the right, the old one leaves to the left
    Down = 2,     // the new view comes down from above, the old one leaves at the bottom
    Up = 3,       // the new view comes up from below, the old one leaves at the top
};

struct TransitionFrames {
    QRect viewStart; // where the new view appears
    QRect viewEnd;   // where it stays: centred in the bounds
    QRect oldEnd;    // where the old view goes, out of the bounds
};

// The frames of a slide inside bounds (the content's rectangle) of a view of
// viewSize replacing the view at oldFrame. Any other direction puts the new
// view in place at once and leaves the old one where it is.
TransitionFrames transitionFrames(const QRect &bounds, const QSize &viewSize, const QRect &oldFrame, int direction);

constexpr int TransitionMilliseconds = 300;

// Slides view into content (whose children are placed by hand, without a
// layout) and the view shown so far out of it; the old view is hidden once
// the slide is over. Nothing happens when view is the one shown. A view that
// is not of fixed size takes the content's width or height.
void makeTransitionToView(QWidget *content, QWidget *view, int direction);

// The view that content shows, or will show once a slide is over.
QWidget *shownView(QWidget *content);

} // namespace WindowAdditions

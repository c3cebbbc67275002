#pragma once

#include <QIcon>
#include <QString>

class Task;

// The images of the status icon, our own SVG artwork drawn at every size a
// tray asks for: "Status1" to "Status6" (the running animation), "StatusOK",
// "StatusKO" and "ErrorStatus".
namespace StatusImages {

QIcon image(const QString &name);

// The frame that follows the given image: "Status1" after "Status6", after
// any image whose name does not end in a frame number, and after "ErrorStatus".
QString nextFrame(const QString &name);

// The image that tells how the ended run went: "StatusOK" for a run that went
// through and saved everything; "ErrorStatus" for a failed connection, a
// failed key escrow, the stop time, or a completed run that left files out;
// "StatusKO" for the rest (stopped by the user among them).
QString imageForEndedRun(int runState, const Task *task);

// The run went through and saved everything.
bool runSucceeded(int runState, const Task *task);

} // namespace StatusImages

#pragma once

#include <QtGlobal>

// Descriptors this process holds open on files of the program's scratch
// folder, named or not.
qsizetype openScratchFiles();

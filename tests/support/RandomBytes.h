#pragma once

#include <QByteArray>

// Reproducible incompressible test data: the same series gives the same bytes.
QByteArray randomBytes(qsizetype size, quint32 series);

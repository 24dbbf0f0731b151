// The jobs' log: every failure a job catches is written once to standard
// error, with the paths, the step and the system's cause. Warnings are on by
// default; QT_LOGGING_RULES can turn a category off ("farvelo.copy=false").
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCopy)
Q_DECLARE_LOGGING_CATEGORY(lcExpand)

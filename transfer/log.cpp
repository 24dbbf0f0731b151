#include "transfer/log.h"

Q_LOGGING_CATEGORY(lcCopy, "farvelo.copy", QtWarningMsg)
Q_LOGGING_CATEGORY(lcExpand, "farvelo.expand", QtWarningMsg)

#include "platform/events.h"

#include <QCoreApplication>

#include "platform/close_requests.h"

namespace platform {

void DoEvents() {
    if (!displayLost()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace platform

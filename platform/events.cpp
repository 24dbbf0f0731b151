#include "platform/events.h"

#include <QCoreApplication>

#include "desktop/close_requests.h"

namespace platform {

void DoEvents() {
    if (!displayLost()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace platform

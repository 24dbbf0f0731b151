// Collects the program's own warnings, as the log shows them, for a test to
// check what a failure wrote.
#pragma once

#include <QtGlobal>
#include <string>
#include <vector>

namespace testsupport {

// Collects the warnings of the program's own categories written while it
// lives, each as "category: message".
class LogCapture {
public:
    explicit LogCapture(std::vector<std::string>& lines)
        : previous_(qInstallMessageHandler(&LogCapture::handle)) {
        target() = &lines;
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        target() = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

private:
    static std::vector<std::string>*& target() {
        static std::vector<std::string>* lines = nullptr;
        return lines;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (target() && type >= QtWarningMsg && context.category &&
            std::string(context.category) != "default" && !std::string(context.category).starts_with("qt.")) {
            target()->push_back(std::string(context.category) + ": " + message.toStdString());
        }
    }
    QtMessageHandler previous_;
};

}  // namespace testsupport

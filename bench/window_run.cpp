#include "bench/window_run.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "app/appicon.h"
#include "app/farvelo.h"
#include "platform/screen.h"

namespace fs = std::filesystem;

namespace bench {
namespace {

const char* jobName(Job job) { return job == Job::Copy ? "copy" : "expand"; }

// The window's inputs as the pickers would leave them; gives the button
// that starts the job. The expansion's hidden file list shows the
// destination's folder, as after the folder picker.
QAbstractButton* prepare(Farvelo& window, Job job, const std::string& source,
                         const std::string& destination) {
    window.Filepath->setText(source);
    window.Destinationpath->setText(destination);
    if (job == Job::Expand) {
        window.File1->setPath(fs::path(destination).parent_path().string());
        return window.Command3;
    }
    return window.Copy;
}

// What is wrong with the job's end, or the empty text.
std::string checkEnd(const Farvelo& window, Job job) {
    const QString expected = job == Job::Copy ? QStringLiteral("Fine Copia del file...")
                                              : QStringLiteral("Fine Decompressione del file");
    if (window.Label3->text() != expected) {
        return "the job ended with the status \"" + window.Label3->text().toStdString() + "\"";
    }
    return {};
}

// The text of a message box that is open, else the empty text.
std::string openBoxText() {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        return box->text().toStdString();
    }
    return {};
}

// Opens the account when the button receives the release that clicks it:
// the moment the command starts for the user. Notes the peak memory and the
// X server's processor time (when its process is known) at that moment.
class ClickWatch : public QObject {
public:
    ClickWatch(QAbstractButton* button, pid_t server) : button_(button), server_(server) {
        button->installEventFilter(this);
    }
    long peakBeforeKiB = 0;
    std::optional<double> serverAtClick;
    bool opened = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!opened && watched == button_ && event->type() == QEvent::MouseButtonRelease) {
            opened = true;
            peakBeforeKiB = peakResidentKiB();
            if (server_ > 0) {
                serverAtClick = processSeconds(server_);
            }
            openAccount();
        }
        return false;
    }

private:
    QAbstractButton* button_;
    pid_t server_;
};

// Counts the paints a widget receives: the pictures of the bar put on the
// screen.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    long paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

}  // namespace

long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

struct WindowInProcess::State {
    Farvelo window;
    QTimer answerer;
    std::vector<std::string> shown;
    long barPaints = 0;
};

WindowInProcess::WindowInProcess() : state_(new State) {
    state_->window.Form_Load();
    state_->window.show();
    QObject::connect(&state_->answerer, &QTimer::timeout, [this] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            state_->shown.push_back(box->text().toStdString());
            if (QAbstractButton* b = box->defaultButton()) {
                b->click();
            } else {
                box->reject();
            }
        }
    });
    state_->answerer.start(10);
    QApplication::processEvents();
}

WindowInProcess::~WindowInProcess() {
    state_->window.close();
    delete state_;
}

JobAccount WindowInProcess::run(Job job, const std::string& source, const std::string& destination) {
    QAbstractButton* button = prepare(state_->window, job, source, destination);
    QApplication::processEvents();
    PaintCount bar(state_->window.Picture1->drawingArea());
    openAccount();
    button->click();
    const JobAccount account = closeAccount();
    state_->barPaints = bar.paints;
    QApplication::processEvents();
    if (!state_->shown.empty()) {
        die(std::string("the ") + jobName(job) + " showed a message box: " + state_->shown.front());
    }
    if (const std::string wrong = checkEnd(state_->window, job); !wrong.empty()) {
        die(wrong);
    }
    return account;
}

long WindowInProcess::lastBarPaints() const { return state_->barPaints; }

WindowRun runInFreshWindow(const std::string& self, const XServer& display, Job job,
                           const std::string& source, const std::string& destination) {
    std::vector<std::string> argv = {self, "--window", jobName(job), source, destination};
    if (display.serverPid() > 0) {
        argv.push_back(std::to_string(display.serverPid()));
    }
    Child child(argv, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display.name()});
    const std::optional<std::string> ready = child.readLine(60);
    int x = 0;
    int y = 0;
    if (!ready || std::sscanf(ready->c_str(), "ready %d %d", &x, &y) != 2) {
        die(std::string("the window for the ") + jobName(job) + " did not become ready" +
            (ready ? ": " + *ready : ""));
    }
    if (run({"xdotool", "mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}) != 0) {
        die("xdotool failed to click");
    }
    const std::optional<std::string> done = child.readLine(900);
    const int status = child.wait();
    if (!done || done->rfind("done ", 0) != 0 || status != 0) {
        die(std::string("the ") + jobName(job) + " in a fresh window failed" + (done ? ": " + *done : ""));
    }
    WindowRun result;
    std::istringstream fields(done->substr(5));
    double server = -1;
    fields >> result.peakBeforeKiB >> result.peakAfterKiB >> server >> result.barPaints;
    std::string rest;
    std::getline(fields, rest);
    result.account = fromLine(rest);
    if (server >= 0) {
        result.serverSeconds = server;
    }
    return result;
}

std::optional<int> windowChild(int argc, char** argv) {
    if ((argc != 5 && argc != 6) || std::string(argv[1]) != "--window") {
        return std::nullopt;
    }
    const std::string name = argv[2];
    if (name != "copy" && name != "expand") {
        die("unknown job " + name);
    }
    const Job job = name == "copy" ? Job::Copy : Job::Expand;
    const std::string source = argv[3];
    const std::string destination = argv[4];
    const pid_t server = argc == 6 ? static_cast<pid_t>(std::stol(argv[5])) : 0;

    // Start-up as the program's own.
    platform::prepareDisplay();
    QApplication app(argc, argv);
    setUpApplication(app);
    Farvelo window;
    window.Form_Load();
    window.show();

    QAbstractButton* button = prepare(window, job, source, destination);
    ClickWatch watch(button, server);
    PaintCount bar(window.Picture1->drawingArea());
    long barPaintsAtClick = 0;
    QObject::connect(button, &QAbstractButton::pressed, &app, [&] { barPaintsAtClick = bar.paints; });
    QObject::connect(button, &QAbstractButton::clicked, &app, [&] {
        if (!watch.opened) {
            return;
        }
        const JobAccount account = closeAccount();
        const long peakAfter = peakResidentKiB();
        if (const std::string wrong = checkEnd(window, job); !wrong.empty()) {
            std::printf("failed %s\n", wrong.c_str());
            std::fflush(stdout);
            std::exit(1);
        }
        const std::optional<double> serverAtEnd = server > 0 ? processSeconds(server) : std::nullopt;
        const double serverSeconds =
            serverAtEnd && watch.serverAtClick ? *serverAtEnd - *watch.serverAtClick : -1.0;
        std::printf("done %ld %ld %.9f %ld %s\n", watch.peakBeforeKiB, peakAfter, serverSeconds,
                    bar.paints - barPaintsAtClick, toLine(account).c_str());
        std::fflush(stdout);
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });

    // Ready once the window has been on the screen, and still, for a while:
    // the window manager has framed it and its first paints are done.
    QElapsedTimer sinceExposed;
    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, &app, [&] {
        if (!window.windowHandle() || !window.windowHandle()->isExposed()) {
            return;
        }
        if (!sinceExposed.isValid()) {
            sinceExposed.start();
            return;
        }
        if (sinceExposed.elapsed() < 300) {
            return;
        }
        readiness.stop();
        const QPoint centre = button->mapToGlobal(button->rect().center());
        std::printf("ready %d %d\n", centre.x(), centre.y());
        std::fflush(stdout);
    });
    readiness.start(10);

    // No job of the benchmarks shows a message box; one that does ends the
    // run with its text. A click that never comes ends it too.
    QTimer boxWatch;
    QObject::connect(&boxWatch, &QTimer::timeout, &app, [&] {
        if (const std::string text = openBoxText(); !text.empty()) {
            std::printf("failed the %s showed a message box: %s\n", name.c_str(), text.c_str());
            std::fflush(stdout);
            std::exit(1);
        }
    });
    boxWatch.start(50);
    QTimer::singleShot(60000, &app, [&] {
        if (!watch.opened) {
            std::printf("failed no click arrived\n");
            std::fflush(stdout);
            std::exit(1);
        }
    });
    return app.exec();
}

}  // namespace bench

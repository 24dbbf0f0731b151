// A window that a test drags files from, as a file manager would: a press
// of the left button anywhere in it starts a drag of the files named on the
// command line (as file: URLs), offering to copy, move or link them. It says
// on standard output, a line each, what a script waits for before its next
// step: "dragging" once the press has started the drag, "answered" each time
// a target has told whether it would take the drop where the pointer is,
// and at the end "result " followed by what the target did ("copy", "move",
// "link" or "ignore").
//
// QDrag::exec returns on X11 when the button is released, before the target
// has fetched the data and handled the drop; the target tells the source
// that it has, and what it did, in an XdndFinished message. So a drop that
// was sent is reported from that message, and the source is still there to
// hand over the data when the target asks for it.
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/x11_atom.h"

namespace {

using testsupport::internAtom;

void report(const char* word) {
    std::printf("%s\n", word);
    std::fflush(stdout);
}

// Reports each XdndStatus, a target's answer to where the pointer is, and
// the first XdndFinished: whether the target took the drop (bit 0 of the
// second word) and the action it performed (the third).
class FinishedWatch : public QAbstractNativeEventFilter {
public:
    explicit FinishedWatch(xcb_connection_t* connection)
        : status_(internAtom(connection, "XdndStatus")),
          finished_(internAtom(connection, "XdndFinished")),
          copy_(internAtom(connection, "XdndActionCopy")),
          move_(internAtom(connection, "XdndActionMove")),
          link_(internAtom(connection, "XdndActionLink")) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (reported_ || type != "xcb_generic_event_t") {
            return false;
        }
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) {
            return false;
        }
        const auto* client = static_cast<const xcb_client_message_event_t*>(message);
        if (client->format != 32) {
            return false;
        }
        if (client->type == status_) {
            report("answered");
            return false;
        }
        if (client->type != finished_) {
            return false;
        }
        const bool taken = client->data.data32[1] & 1;
        const xcb_atom_t action = client->data.data32[2];
        reported_ = true;
        report(!taken            ? "result ignore"
               : action == copy_ ? "result copy"
               : action == move_ ? "result move"
               : action == link_ ? "result link"
                                 : "result ignore");
        return false;
    }

    // No drop was sent (the target never accepted the drag): nothing will
    // finish.
    void notSent() {
        if (!reported_) {
            reported_ = true;
            report("result ignore");
        }
    }

private:
    xcb_atom_t status_;
    xcb_atom_t finished_;
    xcb_atom_t copy_;
    xcb_atom_t move_;
    xcb_atom_t link_;
    bool reported_ = false;
};

class DragSource : public QWidget {
public:
    DragSource(QList<QUrl> urls, FinishedWatch& watch) : urls_(std::move(urls)), watch_(watch) {}

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            return;
        }
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setUrls(urls_);
        drag->setMimeData(data);
        // The button's press holds the pointer for this window until its
        // release: every move from here on reaches the drag.
        report("dragging");
        if (drag->exec(Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) == Qt::IgnoreAction) {
            watch_.notSent();
        }
    }

private:
    QList<QUrl> urls_;
    FinishedWatch& watch_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) {
        std::fprintf(stderr, "drag_source: needs an X server\n");
        return 1;
    }
    FinishedWatch watch(x11->connection());
    app.installNativeEventFilter(&watch);
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i) {
        urls.append(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i])));
    }
    DragSource window(urls, watch);
    window.setWindowTitle(QStringLiteral("drag source"));
    window.setGeometry(0, 0, 200, 200);
    window.show();
    return app.exec();
}

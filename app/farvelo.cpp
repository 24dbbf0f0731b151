#include "app/farvelo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "accessibility/accessibility.h"
#include "app/appicon.h"
#include "app/filedrop.h"
#include "app/pictures.h"
#include "app/version.h"
#include "pickers/pickers.h"
#include "platform/held_input.h"
#include "platform/msgbox.h"
#include "platform/screen.h"
#include "platform/start_ahead.h"
#include "progress/progress.h"
#include "rt/runtime.h"
#include "sys/path_name.h"
#include "sys/path_query.h"
#include "transfer/copy.h"
#include "transfer/expand.h"

using namespace std::string_literals;
using platform::twipsRect;

namespace {

const QString MissingParameters = QStringLiteral("Mancano Dei Parametri...");

// A failure that no handler on the way has caught: the run time reports it
// and the program ends.
template <typename Handler>
void runHandler(Handler&& handler) {
    try {
        handler();
    } catch (const std::exception& failure) {
        platform::MsgBox(failure.what());
        QCoreApplication::exit(1);
    }
}

// The kinds of control the window is made of.
enum class Kind {
    Frame,
    FileList,
    GraphicalButton,
    PictureBox,
    Button,
    TextBox,
    Animation,
    Label,
    StatusLine
};

// How a control starts, besides what its kind gives it.
enum Setting : unsigned {
    Plain = 0,
    Disabled = 1u << 0,    // until the source path first changes
    Condensed = 1u << 1,   // in the condensed cut of the family (see setUpWindow)
    SeeThrough = 1u << 2,  // with a transparent background
    Bordered = 1u << 3,    // with a sunken border
};

struct Control {
    const char* name;  // also its object name
    Kind kind;
    // In twips: the frame's place in the window, every other's in the frame.
    int left;
    int top;
    int width;
    int height;
    int tab;                    // its place in the tab order
    const char* caption = "";   // an '&' marks the access key
    char accessKey = 0;         // the letter after the '&' (Alt with it)
    const char* picture = "";   // a graphical button's, above its caption
    unsigned settings = Plain;  // Setting values
};

// The window's controls, in the order they are made: where two overlap, the
// later lies on top (Label2 over Label1). The frame comes first and holds
// all the others.
// clang-format off
constexpr Control Controls[] = {
    // name               kind                   left   top width height tab
    //     caption, access key, picture, settings
    {"Frame",             Kind::Frame,             60,   30, 4575, 3735,  0},
    {"File1",             Kind::FileList,         420, 3840, 2055, 2040, 13},
    {"Command3",          Kind::GraphicalButton, 1410, 2790, 1005,  825,  9,
         "&Decomprimi", 'D', "decomprimi", Condensed},
    {"Picture1",          Kind::PictureBox,        90, 2340, 4365,  345,  8},
    {"Browsedestination", Kind::Button,           150,  930, 2175,  315,  4,
         "Ca&rtella Di Destinazione...", 'r', "", Disabled | Condensed},
    {"Destinationpath",   Kind::TextBox,          120, 1290, 4335,  285,  3,
         "", 0, "", Disabled},
    {"Browsefile",        Kind::Button,           120,  210, 1275,  315,  2,
         "A&pri File..", 'p'},
    {"Filepath",          Kind::TextBox,          120,  570, 4335,  285,  1},
    {"Cancel",            Kind::GraphicalButton, 3450, 2790, 1005,  825,  7,
         "&Annulla", 'A', "annulla", Condensed},
    {"Copy",              Kind::GraphicalButton, 2430, 2790, 1005,  825,  6,
         "&Copia File", 'C', "copia", Condensed},
    {"Animation1",        Kind::Animation,         90,  180, 4395, 1485, 10},
    {"Label1",            Kind::Label,            150, 1590, 1515,  195, 11},
    {"Label2",            Kind::Label,            120, 1680, 1845,  195, 14,
         "Status:", 0, "", SeeThrough},
    {"Label3",            Kind::StatusLine,        90, 1860, 4335,  255, 12,
         "", 0, "", Bordered},
    {"Percentlabel",      Kind::Label,             90, 2130, 2655,  255,  5,
         "Percentuale Copia Completato:"},
};
// clang-format on

static_assert(Controls[0].kind == Kind::Frame, "the frame is made first, to hold the others");

// The letter after a caption's '&', or none.
constexpr char accessKeyOf(std::string_view caption) {
    const std::size_t mark = caption.find('&');
    return mark == std::string_view::npos || mark + 1 == caption.size() ? 0 : caption[mark + 1];
}
static_assert(std::ranges::all_of(Controls,
                                  [](const Control& c) { return accessKeyOf(c.caption) == c.accessKey; }),
              "every access key is the letter after its caption's '&'");

// Only the buttons and the text boxes stop the tab key; the other controls
// count in the tab order without stopping it, and never take the focus.
constexpr bool isButton(Kind kind) { return kind == Kind::Button || kind == Kind::GraphicalButton; }
constexpr bool takesFocus(Kind kind) { return isButton(kind) || kind == Kind::TextBox; }

// The picture `name` as an icon, with the same drawing at twice the size
// ("name@2x"), which the toolkit takes on screens scaled by two or more.
QIcon buttonIcon(std::string_view name) {
    QIcon icon;
    for (const std::string& drawing : {std::string(name), std::string(name) + "@2x"}) {
        const Picture* picture = pictureNamed(drawing);
        if (!picture) {
            throw std::logic_error("no picture named " + drawing);
        }
        icon.addPixmap(QPixmap::fromImage(imageOf(*picture)));
    }
    return icon;
}

// A large button with its picture above the caption.
QToolButton* graphicalButton(QWidget* parent, const char* picture) {
    auto* button = new QToolButton(parent);
    button->setIcon(buttonIcon(picture));
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    return button;
}

QWidget* makeControl(const Control& c, QWidget* parent) {
    switch (c.kind) {
    case Kind::Frame:
        return new QGroupBox(parent);
    case Kind::FileList:
        return new platform::FileListBox(parent);
    case Kind::GraphicalButton:
        return graphicalButton(parent, c.picture);
    case Kind::PictureBox:
        return new platform::PictureBox(parent);
    case Kind::Button:
        return new QPushButton(parent);
    case Kind::TextBox:
        return new platform::TextBox(parent);
    case Kind::Animation:
        return new platform::AnimationControl(parent);
    case Kind::Label:
        return new QLabel(parent);
    case Kind::StatusLine:
        return new platform::StatusLine(parent);
    }
    throw std::logic_error("a control of no known kind");
}

void setCaption(QWidget& control, const QString& caption) {
    if (auto* button = qobject_cast<QAbstractButton*>(&control)) {
        button->setText(caption);
    } else if (auto* label = qobject_cast<QLabel*>(&control)) {
        label->setText(caption);
    }
}

// The condensed cut of the control's family at the control's size, for a
// caption too long for its button at the normal width.
void useCondensedCut(QWidget& control) {
    QFont narrow = control.font();
    narrow.setStretch(QFont::Condensed);
    control.setFont(narrow);
}

void applySettings(QWidget& control, unsigned settings) {
    if (settings & Disabled) {
        control.setEnabled(false);
    }
    if (settings & Condensed) {
        useCondensedCut(control);
    }
    if (settings & SeeThrough) {
        control.setAttribute(Qt::WA_TranslucentBackground);
    }
    if (auto* frame = qobject_cast<QFrame*>(&control); frame && (settings & Bordered)) {
        frame->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    }
}

// The window itself: its caption, border and size, and the font that its
// controls take. (Its icon comes once the controls are made.)
void setUpWindow(QWidget& window) {
    window.setObjectName(QStringLiteral("Farvelo"));
    // The title begins with a blank, kept on purpose as the program's own.
    window.setWindowTitle(QStringLiteral(" Farvelo V " FARVELO_VERSION " di Zembrano"));
    // Fixed single border with minimise and close but no maximise button.
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint);
    window.setFixedSize(platform::px(4695), platform::px(3855));
    // Fonts. The layout was drawn for an 8-point dialog font, so every
    // control of this window shows the desktop's default family at 8 points;
    // Qt's default size (9 or 10 points) would cut captions and labels. The
    // boxes and dialogs are windows of their own and keep the desktop's size
    // (no Qt::WA_WindowPropagation), since their layouts grow. Two captions are
    // still too long for their buttons at 8 points: "&Decomprimi" (its 67 px
    // less the margins) and "Ca&rtella Di Destinazione..." (143 px of text in
    // 145 px). They, and the two large buttons beside "&Decomprimi" for the
    // same look, take the condensed cut of the family, which leaves
    // "Ca&rtella Di Destinazione..." the margins of "A&pri File.." above it.
    QFont small = window.font();
    small.setPointSizeF(8);
    window.setFont(small);
    platform::matchFontAhead(small);
}

// Loads the font that the controls take, as the first text box would. Done
// before the controls are made, it runs while the first of them waits for
// the session bus's connection (begun with the application), not after.
void loadControlsFont(const QWidget& window) { QFontMetrics(window.font()).height(); }

// Every control of the table, in its order, in its place, with its caption
// and settings.
void buildControls(QWidget& window) {
    QWidget* frame = nullptr;
    for (const Control& c : Controls) {
        QWidget* control = makeControl(c, frame ? frame : &window);
        control->setObjectName(QLatin1String(c.name));
        control->setGeometry(twipsRect(c.left, c.top, c.width, c.height));
        if (*c.caption) {
            setCaption(*control, QString::fromUtf8(c.caption));
        }
        if (!takesFocus(c.kind)) {
            control->setFocusPolicy(Qt::NoFocus);
        }
        applySettings(*control, c.settings);
        if (c.kind == Kind::Frame) {
            frame = control;
        }
    }
}

// The control of the table named `name`, as the type its member has.
template <typename T>
T* control(QWidget& window, const char* name) {
    T* found = window.findChild<T*>(QLatin1String(name));
    if (!found) {
        throw std::logic_error("the window has no control "s + name + " of its kind");
    }
    return found;
}

// The window's members, one per control, through which the handlers and the
// jobs reach the controls.
void bindMembers(Farvelo& w) {
    w.Frame = control<QGroupBox>(w, "Frame");
    w.File1 = control<platform::FileListBox>(w, "File1");
    w.Command3 = control<QToolButton>(w, "Command3");
    w.Picture1 = control<platform::PictureBox>(w, "Picture1");
    w.Browsedestination = control<QPushButton>(w, "Browsedestination");
    w.Destinationpath = control<platform::TextBox>(w, "Destinationpath");
    w.Browsefile = control<QPushButton>(w, "Browsefile");
    w.Filepath = control<platform::TextBox>(w, "Filepath");
    w.Cancel = control<QToolButton>(w, "Cancel");
    w.Copy = control<QToolButton>(w, "Copy");
    w.Animation1 = control<platform::AnimationControl>(w, "Animation1");
    w.Label2 = control<QLabel>(w, "Label2");
    w.Label3 = control<platform::StatusLine>(w, "Label3");
    w.Label1 = control<QLabel>(w, "Label1");
    w.Percentlabel = control<QLabel>(w, "Percentlabel");
}

// The tab key goes through the controls that take the focus in the order of
// their tab places.
void followTabPlaces(QWidget& window) {
    std::vector<const Control*> stops;
    for (const Control& c : Controls) {
        if (takesFocus(c.kind)) {
            stops.push_back(&c);
        }
    }
    std::ranges::sort(stops, {}, &Control::tab);
    for (std::size_t i = 1; i < stops.size(); ++i) {
        QWidget::setTabOrder(control<QWidget>(window, stops[i - 1]->name),
                             control<QWidget>(window, stops[i]->name));
    }
}

// What a screen reader finds: the window as a frame, a name for each input
// and for the bar (its caption's text, with the percentage drawn as its
// value, and no action), the status line announced as it changes, the
// animation, and neither the hidden list nor the empty label.
void describeForScreenReaders(Farvelo& w) {
    platform::exposeAs(w, QAccessible::Window);
    platform::hideFromAccessibility(*w.File1);
    platform::hideFromAccessibility(*w.Label1);
    w.Filepath->setAccessibleName(QStringLiteral("File Da Copiare"));
    w.Filepath->setAccessibleDescription(QStringLiteral("Percorso del file da copiare o da decomprimere"));
    w.Destinationpath->setAccessibleName(QStringLiteral("Cartella Di Destinazione"));
    w.Destinationpath->setAccessibleDescription(QStringLiteral("Percorso del file da scrivere"));
    platform::exposeAs(*w.Picture1, QAccessible::ProgressBar);
    w.Picture1->setAccessibleName(w.Percentlabel->text());
    w.Percentlabel->setBuddy(w.Picture1);
    QObject::connect(w.Picture1, &platform::PictureBox::printed, platform::progressValueOf(*w.Picture1),
                     &platform::ProgressValue::setShown);
    platform::exposeAs(*w.Label3, QAccessible::StatusBar);
    w.Label3->setAccessibleDescription(w.Label2->text());
    w.Label2->setBuddy(w.Label3);
    platform::exposeAs(*w.Animation1, QAccessible::Animation);
    w.Animation1->setAccessibleName(QStringLiteral("Animazione"));
    w.Animation1->setAccessibleDescription(
        QStringLiteral("In movimento mentre il file viene copiato o decompresso"));
}

// Enter presses the focused button, as Space does.
void pressButtonsOnEnter(QWidget& window) {
    for (const Control& c : Controls) {
        if (isButton(c.kind)) {
            platform::pressOnEnter(*control<QAbstractButton>(window, c.name));
        }
    }
}

// One handler per event; a failure none of them catches ends the program.
void connectHandlers(Farvelo& w) {
    auto handle = [&w](void (Farvelo::*handler)()) {
        return [&w, handler] { runHandler([&w, handler] { (w.*handler)(); }); };
    };
    QObject::connect(w.Browsefile, &QPushButton::clicked, &w, handle(&Farvelo::Browsefile_Click));
    QObject::connect(w.Browsedestination, &QPushButton::clicked, &w,
                     handle(&Farvelo::Browsedestination_Click));
    QObject::connect(w.Copy, &QToolButton::clicked, &w, handle(&Farvelo::Copy_Click));
    QObject::connect(w.Command3, &QToolButton::clicked, &w, handle(&Farvelo::Command3_Click));
    QObject::connect(w.Cancel, &QToolButton::clicked, &w, handle(&Farvelo::Cancel_Click));
    QObject::connect(w.Filepath, &QLineEdit::textChanged, &w, handle(&Farvelo::filepath_Change));
}

}  // namespace

Farvelo::Farvelo(QWidget* parent) : QWidget(parent) {
    platform::setMainWindow(this);
    setUpWindow(*this);
    // The window manager works out the frame for Form_Load's placement
    // while the controls are made.
    platform::askFrameAhead(*this);
    loadControlsFont(*this);
    buildControls(*this);
    bindMembers(*this);
    followTabPlaces(*this);
    Filepath->setFocus();
    platform::setCloseControl(Cancel);
    pressButtonsOnEnter(*this);
    describeForScreenReaders(*this);
    connectHandlers(*this);
    new FileDrop(*this);
    takeApplicationIcon(*this);
}

Placement CentredPlacement(double screenWidth, double screenHeight, double windowWidth, double windowHeight) {
    return Placement{rt::IntDiv(rt::CLng(screenWidth - windowWidth), 2),
                     rt::IntDiv(rt::CLng(screenHeight - windowHeight), 2)};
}

void Farvelo::Form_Load() {
    // The outer frame, title bar included, is what is centred; a window
    // manager that frames the window only once shown has it placed again then.
    platform::placeFramed(*this, [](const QSize& outer) {
        const Placement at =
            CentredPlacement(platform::ScreenWidth(), platform::ScreenHeight(),
                             platform::twips(outer.width()), platform::twips(outer.height()));
        return QPoint(platform::px(at.left), platform::px(at.top));
    });
    Animation1->Close();
    Animation1->Open(platform::AppPath() + "/Farvelo.avi");
    Animation1->setVisible(false);
}

void Farvelo::Cancel_Click() { close(); }

void Farvelo::closeEvent(QCloseEvent* event) {
    // A box or dialog open over the window (only a close from outside the
    // window's own events reaches it then) goes first, answered as its own
    // close answers it.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        modal->close();
    }
    if (jobRunning_) {
        // The running job sees the request after its current block, stops
        // cleanly, and the window closes once it has returned.
        closeRequested_ = true;
        event->ignore();
        return;
    }
    event->accept();
}

void Farvelo::filepath_Change() {
    Destinationpath->setEnabled(true);
    Browsedestination->setEnabled(true);
    Destinationpath->setFocus();
}

// The span of one job. A close asked for meanwhile is carried out once the
// job has returned.
class Farvelo::JobRun {
public:
    JobRun(Farvelo& window, QAbstractButton& button) : window_(window) {
        window_.jobRunning_ = true;
        window_.jobButton_ = &button;
    }
    ~JobRun() {
        window_.jobRunning_ = false;
        window_.jobButton_ = nullptr;
        if (window_.closeRequested_) {
            window_.closeRequested_ = false;
            QMetaObject::invokeMethod(&window_, &QWidget::close, Qt::QueuedConnection);
        }
    }
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

private:
    Farvelo& window_;
};

void Farvelo::Browsefile_Click() {
    // "files", English in the Italian filter's name, is the program's own text: kept on purpose.
    const std::string chosen =
        General::ShowOpenDialog(this, qApp, "Tutti i files *.*\0*.*\0\0"s, "/", "File Da Copiare", 0);
    if (chosen != General::CancelMarker) {
        Filepath->setText(chosen);
    }
}

void Farvelo::Browsedestination_Click() {
    if (Filepath->Text().empty()) {
        return;
    }
    // "Desyinazione" is the browser's title as the program has always had it: kept on purpose, not fixed.
    const std::optional<std::string> folder = General::ShowFolderDialog(this, "Cartella Di Desyinazione...");
    // Cancelling or closing the browser changes nothing.
    if (!folder) {
        return;
    }
    const std::string name = General::FileNameOf(Filepath->Text());
    Destinationpath->setText(*folder + name);
    File1->setPath(*folder);
}

namespace {

// Each step of the copy command that fails is skipped, and the next one
// runs. A failure is anything the steps throw, as for the jobs' own handlers.
template <typename Step>
void skipOnFailure(Step&& step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

bool listed(const platform::FileListBox& list, std::string_view name) {
    for (int index = 0; index < list.ListCount(); ++index) {
        if (list.List(index) == name) {
            return true;
        }
    }
    return false;
}

// Anything at the path: a file, hidden or not, a link (even a broken one), a
// folder or a special file.
bool existsOnDisk(const std::string& path) { return sys::whatIsAt(path, sys::Links::DoNotFollow).found(); }

}  // namespace

void Farvelo::Copy_Click() {
    // One job at a time: a click while a job runs starts nothing.
    if (jobRunning_) {
        return;
    }
    if (Filepath->Text().empty() || Destinationpath->Text().empty()) {
        Label3->setText(MissingParameters);
        platform::Beep();
        return;
    }
    const JobRun job(*this, *Copy);
    skipOnFailure([&] { Label3->setText(QStringLiteral("Copia del file...")); });
    General::CopyEnd end = General::CopyEnd::Failed;
    skipOnFailure([&] {
        end = General::BlockCopy(Filepath->Text(), Destinationpath->Text(), *Animation1, *Picture1, *this);
    });
    // The status claims the end only for a copy that is on the disk, or that
    // the user declined; after a failure it reads as the box did, without
    // the retry part.
    if (end == General::CopyEnd::Finished || end == General::CopyEnd::Declined) {
        skipOnFailure([&] { Label3->setText(QStringLiteral("Fine Copia del file...")); });
    } else if (end == General::CopyEnd::Failed) {
        skipOnFailure([&] { Label3->setText(QStringLiteral("Errore Di Copia!")); });
    }
    skipOnFailure([&] { General::DrawProgress(*Picture1, 0); });
}

void Farvelo::Command3_Click() {
    if (jobRunning_) {
        return;
    }
    std::string source = Filepath->Text();
    std::string destination = Destinationpath->Text();
    if (source.empty() || destination.empty()) {
        Label3->setText(MissingParameters);
        platform::Beep();
        return;
    }
    // A name that the chosen folder listed, or anything already at the path,
    // would be overwritten: refused.
    if (listed(*File1, sys::nameAfterLastSeparator(destination)) || existsOnDisk(destination)) {
        Label3->setText(QStringLiteral("Il file esiste già! Inserire un nome di file inesistente."));
        platform::Beep();
        return;
    }
    Label3->setText(QStringLiteral("Fase di Decompressione del file..."));
    const JobRun job(*this, *Command3);
    Modulo1::ExpandFile(source, destination, *Animation1, *Picture1, *this);
}

void Farvelo::ShowInputs(const bool& show) { ::ShowInputs(*this, show); }

void Farvelo::setStatus(const std::string& text) { Label3->setText(QString::fromStdString(text)); }

void ShowInputs(Farvelo& window, const bool& show) {
    // Entering busy mode: the focus is remembered, and a focused input that
    // is about to be hidden hands it to the job's button, where Qt would
    // move it to the next control (another command).
    const bool entering = !show && window.Animation1->isHidden();
    const bool leaving = show && !window.Animation1->isHidden();
    if (entering) {
        window.focusBeforeBusy_ = window.focusWidget();
        const QWidget* inputs[] = {window.Browsefile, window.Browsedestination, window.Destinationpath,
                                   window.Filepath};
        if (window.jobButton_ &&
            std::ranges::find(inputs, window.focusBeforeBusy_.data()) != std::end(inputs)) {
            window.jobButton_->setFocus(Qt::OtherFocusReason);
        }
    }
    window.Animation1->setVisible(!show);
    window.Browsefile->setVisible(show);
    window.Browsedestination->setVisible(show);
    window.Destinationpath->setVisible(show);
    window.Filepath->setVisible(show);
    if (leaving) {
        QWidget* back = window.focusBeforeBusy_;
        if (!qobject_cast<QLineEdit*>(back) && window.jobButton_) {
            back = window.jobButton_;
        }
        if (back && back->isEnabled() && !back->isHidden()) {
            back->setFocus(Qt::OtherFocusReason);
        }
        window.focusBeforeBusy_ = nullptr;
    }
}

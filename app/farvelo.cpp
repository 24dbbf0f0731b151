#include "app/farvelo.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QIcon>
#include <QLineEdit>
#include <algorithm>
#include <iterator>

#include "app/appicon.h"
#include "app/filedrop.h"
#include "app/version.h"
#include "pickers/pickers.h"
#include "platform/accessibility.h"
#include "platform/held_input.h"
#include "platform/msgbox.h"
#include "platform/screen.h"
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

// The condensed cut of the control's family at the control's size, for a
// caption too long for its button at the normal width.
void useCondensedCut(QWidget& control) {
    QFont narrow = control.font();
    narrow.setStretch(QFont::Condensed);
    control.setFont(narrow);
}

// A large button with its 32 x 32 picture above the caption. Each picture
// comes drawn at twice the size as well ("name@2x.xpm", the same drawing),
// which the toolkit takes on screens scaled by two or more.
QToolButton* graphicalButton(QWidget* parent, const QString& caption, const QString& picture) {
    auto* button = new QToolButton(parent);
    button->setText(caption);
    QIcon icon(QStringLiteral(":/icons/%1.xpm").arg(picture));
    icon.addFile(QStringLiteral(":/icons/%1@2x.xpm").arg(picture));
    button->setIcon(icon);
    button->setIconSize(QSize(32, 32));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    useCondensedCut(*button);
    return button;
}

}  // namespace

// The pictures are compiled into this library; a static library's resources
// are registered by hand.
static void loadPictures() { Q_INIT_RESOURCE(farvelo); }

Farvelo::Farvelo(QWidget* parent) : QWidget(parent) {
    loadPictures();
    platform::setMainWindow(this);
    setObjectName(QStringLiteral("Farvelo"));
    setWindowTitle(QStringLiteral(" Farvelo V " FARVELO_VERSION " di Zembrano"));
    setWindowIcon(applicationIcon());
    // Fixed single border with minimise and close but no maximise button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(platform::px(4695), platform::px(3855));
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
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);

    Frame = new QGroupBox(this);
    Frame->setGeometry(twipsRect(60, 30, 4575, 3735));

    // The file list lies wholly below the frame's lower edge, so it is clipped
    // away: it exists for the expansion's name test, never to be seen.
    File1 = new platform::FileListBox(Frame);
    File1->setGeometry(twipsRect(420, 3840, 2055, 2040));
    File1->setFocusPolicy(Qt::NoFocus);

    Command3 = graphicalButton(Frame, QStringLiteral("&Decomprimi"), QStringLiteral("decomprimi"));
    Command3->setGeometry(twipsRect(1410, 2790, 1005, 825));

    Picture1 = new platform::PictureBox(Frame);
    Picture1->setGeometry(twipsRect(90, 2340, 4365, 345));
    Picture1->setFocusPolicy(Qt::NoFocus);

    Browsedestination = new QPushButton(QStringLiteral("Ca&rtella Di Destinazione..."), Frame);
    Browsedestination->setGeometry(twipsRect(150, 930, 2175, 315));
    Browsedestination->setEnabled(false);
    useCondensedCut(*Browsedestination);

    Destinationpath = new platform::TextBox(Frame);
    Destinationpath->setGeometry(twipsRect(120, 1290, 4335, 285));
    Destinationpath->setEnabled(false);

    Browsefile = new QPushButton(QStringLiteral("A&pri File.."), Frame);
    Browsefile->setGeometry(twipsRect(120, 210, 1275, 315));

    Filepath = new platform::TextBox(Frame);
    Filepath->setGeometry(twipsRect(120, 570, 4335, 285));

    Cancel = graphicalButton(Frame, QStringLiteral("&Annulla"), QStringLiteral("annulla"));
    Cancel->setGeometry(twipsRect(3450, 2790, 1005, 825));

    Copy = graphicalButton(Frame, QStringLiteral("&Copia File"), QStringLiteral("copia"));
    Copy->setGeometry(twipsRect(2430, 2790, 1005, 825));

    Animation1 = new platform::AnimationControl(Frame);
    Animation1->setGeometry(twipsRect(90, 180, 4395, 1485));
    Animation1->setFocusPolicy(Qt::NoFocus);

    Label1 = new QLabel(Frame);
    Label1->setGeometry(twipsRect(150, 1590, 1515, 195));

    Label2 = new QLabel(QStringLiteral("Status:"), Frame);
    Label2->setGeometry(twipsRect(120, 1680, 1845, 195));
    Label2->setAttribute(Qt::WA_TranslucentBackground);

    Label3 = new platform::StatusLine(Frame);
    Label3->setGeometry(twipsRect(90, 1860, 4335, 255));
    Label3->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);

    Percentlabel = new QLabel(QStringLiteral("Percentuale Copia Completato:"), Frame);
    Percentlabel->setGeometry(twipsRect(90, 2130, 2655, 255));

    const std::pair<QWidget*, const char*> names[] = {
        {Frame, "Frame"},
        {File1, "File1"},
        {Command3, "Command3"},
        {Picture1, "Picture1"},
        {Browsedestination, "Browsedestination"},
        {Destinationpath, "Destinationpath"},
        {Browsefile, "Browsefile"},
        {Filepath, "Filepath"},
        {Cancel, "Cancel"},
        {Copy, "Copy"},
        {Animation1, "Animation1"},
        {Label2, "Label2"},
        {Label3, "Label3"},
        {Label1, "Label1"},
        {Percentlabel, "Percentlabel"},
    };
    for (const auto& [widget, name] : names) {
        widget->setObjectName(QString::fromLatin1(name));
    }

    // Tab order of the controls that can take the focus.
    QWidget::setTabOrder(Filepath, Browsefile);
    QWidget::setTabOrder(Browsefile, Destinationpath);
    QWidget::setTabOrder(Destinationpath, Browsedestination);
    QWidget::setTabOrder(Browsedestination, Copy);
    QWidget::setTabOrder(Copy, Cancel);
    QWidget::setTabOrder(Cancel, Command3);
    Filepath->setFocus();
    platform::setCloseControl(Cancel);

    // Enter presses the focused button, as Space does.
    for (QAbstractButton* button :
         std::initializer_list<QAbstractButton*>{Browsefile, Browsedestination, Copy, Cancel, Command3}) {
        platform::pressOnEnter(*button);
    }

    // What a screen reader finds: the window as a frame, a name for each
    // input and for the bar (its caption's text, with the percentage drawn as
    // its value, and no action), the status line announced as it changes,
    // the animation, and neither the hidden list nor the empty label.
    platform::exposeAs(*this, QAccessible::Window);
    platform::hideFromAccessibility(*File1);
    platform::hideFromAccessibility(*Label1);
    Filepath->setAccessibleName(QStringLiteral("File Da Copiare"));
    Filepath->setAccessibleDescription(QStringLiteral("Percorso del file da copiare o da decomprimere"));
    Destinationpath->setAccessibleName(QStringLiteral("Cartella Di Destinazione"));
    Destinationpath->setAccessibleDescription(QStringLiteral("Percorso del file da scrivere"));
    platform::exposeAs(*Picture1, QAccessible::ProgressBar);
    Picture1->setAccessibleName(Percentlabel->text());
    Percentlabel->setBuddy(Picture1);
    connect(Picture1, &platform::PictureBox::printed, this,
            [this](const QString& shown) { platform::setAccessibleProgress(*Picture1, shown); });
    platform::exposeAs(*Label3, QAccessible::StatusBar);
    Label3->setAccessibleDescription(Label2->text());
    Label2->setBuddy(Label3);
    platform::exposeAs(*Animation1, QAccessible::Animation);
    Animation1->setAccessibleName(QStringLiteral("Animazione"));
    Animation1->setAccessibleDescription(
        QStringLiteral("In movimento mentre il file viene copiato o decompresso"));

    connect(Browsefile, &QPushButton::clicked, this, [this] { runHandler([this] { Browsefile_Click(); }); });
    connect(Browsedestination, &QPushButton::clicked, this,
            [this] { runHandler([this] { Browsedestination_Click(); }); });
    connect(Copy, &QToolButton::clicked, this, [this] { runHandler([this] { Copy_Click(); }); });
    connect(Command3, &QToolButton::clicked, this, [this] { runHandler([this] { Command3_Click(); }); });
    connect(Cancel, &QToolButton::clicked, this, [this] { runHandler([this] { Cancel_Click(); }); });
    connect(Filepath, &QLineEdit::textChanged, this, [this] { runHandler([this] { filepath_Change(); }); });
    new FileDrop(*this);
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

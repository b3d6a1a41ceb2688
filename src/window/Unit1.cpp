#include "Unit1.h"

#include "Anchors.h"
#include "Pipe_ctrls.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <span>

TForm1* Form1 = nullptr;

namespace {

constexpr QSize clientSize{701, 580};
// A send that lasts longer than this shows its progress.
constexpr std::chrono::milliseconds progressDelay{500};
constexpr int progressSteps = 1000;
// How often ended children are looked for, so that none stays a zombie for long.
constexpr std::chrono::milliseconds reapInterval{500};
// The narrowest outer width is 497; the frame of the platform it was measured on took 8.
constexpr int minimumClientWidth = 489;

#ifdef Q_OS_WIN
constexpr const char* defaultExecutable = "C:\\Windows\\System32\\cmd.exe";
#else
constexpr const char* defaultExecutable = "/bin/sh";
#endif

std::string toBytes(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

// The controller's messages are UTF-8 on every system.
QString fromMessage(const std::string& message) {
    return QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
}

// The layout was drawn for an 11 px font. A label's text may reach from its field back to the
// window's left margin; a button's caption has the button less the style's margins.
constexpr int designPixelSize = 11;
constexpr int smallestPixelSize = 6;
constexpr int leftMargin = 12;

// A control at its place in the design, and the edges it follows.
struct Placement {
    QWidget* control;
    QRect geometry;
    int edges;
};

int textWidth(const QFontMetrics& metrics, const QString& text) {
    return std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).width());
}

// The room a control gives its text, or an empty size for a control without a caption.
QSize captionRoom(const Placement& placement, QSize buttonMargins) {
    if (qobject_cast<QLabel*>(placement.control) != nullptr) {
        return {placement.geometry.right() + 1 - leftMargin, placement.geometry.height()};
    }
    if (qobject_cast<QPushButton*>(placement.control) != nullptr) {
        return placement.geometry.size() - buttonMargins;
    }
    return {};
}

QString caption(const QWidget* control) {
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        return label->text();
    }
    return static_cast<const QPushButton*>(control)->text();
}

bool captionsFit(const QFont& font, std::span<const Placement> placements, QSize buttonMargins) {
    const QFontMetrics metrics(font);
    return std::all_of(placements.begin(), placements.end(), [&](const Placement& placement) {
        const QSize room = captionRoom(placement, buttonMargins);
        return room.isEmpty() || (textWidth(metrics, caption(placement.control)) <= room.width() &&
                                  metrics.height() <= room.height());
    });
}

// The design's size where every caption fits at it, otherwise the largest size that fits.
int fittingPixelSize(QFont font, std::span<const Placement> placements, const QStyle* style) {
    QStyleOptionButton option;
    option.text = QStringLiteral("x");
    const int frames = 2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option);
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, &option) + frames;
    for (int size = designPixelSize; size > smallestPixelSize; --size) {
        font.setPixelSize(size);
        if (captionsFit(font, placements, {margin, margin})) {
            return size;
        }
    }
    return smallestPixelSize;
}

// A label keeps its right end, next to its field, and its text runs to the left from there.
QRect fitText(const QLabel* label, QRect geometry) {
    const int width = std::clamp(label->fontMetrics().horizontalAdvance(label->text()),
                                 geometry.width(), geometry.right() + 1 - leftMargin);
    return {geometry.right() + 1 - width, geometry.y(), width, geometry.height()};
}

class NormalCursor {
  public:
    NormalCursor() : busy(QGuiApplication::overrideCursor() != nullptr) {
        if (busy) {
            QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
        }
    }
    ~NormalCursor() {
        if (busy) {
            QGuiApplication::restoreOverrideCursor();
        }
    }
    NormalCursor(const NormalCursor&) = delete;
    NormalCursor& operator=(const NormalCursor&) = delete;

  private:
    bool busy;
};

// Digits grouped by three with a space, as the controller's messages write byte counts.
QString grouped(std::uint64_t number) {
    QString digits = QString::number(number);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3) {
        digits.insert(at, u' ');
    }
    return digits;
}

template <typename Control> Control* named(Control* control, const char* name) {
    control->setObjectName(QLatin1String(name));
    return control;
}

} // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    Form1 = this;
    setWindowTitle(QStringLiteral("Pipe control"));
    // The design's font where it is installed, otherwise the desktop's own.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("MS Sans Serif"), QApplication::font().family()});
    font.setPixelSize(designPixelSize);
    setFont(font);
    setMinimumWidth(minimumClientWidth);
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, clientSize,
                                    screen()->availableGeometry()));
    createControls();
    connectCommands();
    // Typing starts in the input line, not in the read-only view.
    Edit1->setFocus();
    reaper.setInterval(reapInterval);
    // While a command runs (a send lets the timer fire) its controller is left alone.
    connect(&reaper, &QTimer::timeout, this, [this] {
        if (!commandRunning) {
            watchChildren();
        }
    });
}

TForm1::Running::Running(TForm1& window) : window(window), outermost(!window.commandRunning) {
    window.commandRunning = true;
    QGuiApplication::setOverrideCursor(Qt::BusyCursor);
}

TForm1::Running::~Running() {
    QGuiApplication::restoreOverrideCursor();
    if (outermost) {
        window.commandRunning = false;
        if (window.closeRequested) {
            QTimer::singleShot(0, &window, &QWidget::close);
        }
    }
}

TForm1::~TForm1() {
    pipe.reset();
    if (Form1 == this) {
        Form1 = nullptr;
    }
}

void TForm1::createControls() {
    auto label = [this](const char* name, const char* text) {
        auto* l = named(new QLabel(QString::fromLatin1(text), this), name);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    auto button = [this](const char* name, const char* text) {
        return named(new QPushButton(QString::fromLatin1(text), this), name);
    };
    auto edit = [this](const char* name) {
        auto* e = named(new QLineEdit(this), name);
        // As long as the user likes, not Qt's 32767 characters.
        e->setMaxLength(std::numeric_limits<int>::max());
        return e;
    };

    Label1 = label("Label1", "Sciezka do procesu:");
    Label2 = label("Label2", "Przeslij plik:");
    Label3 = label("Label3", "Parametry wywolania:");
    Memo1 = named(new OutputView(this), "Memo1");
    Edit1 = named(new InputLine(this), "Edit1");
    Edit1->setMaxLength(std::numeric_limits<int>::max());
    Button1 = button("Button1", "Wyslij");
    Edit2 = edit("Edit2");
    Edit2->setText(QString::fromLocal8Bit(defaultExecutable));
    Button2 = button("Button2", "Uruchom");
    Button3 = button("Button3", "Zabij proces");
    Edit3 = edit("Edit3");
    Button4 = button("Button4", "Wybierz plik...");
    Button5 = button("Button5", "Przeslij");
    Button6 = button("Button6", "Wybierz...");
    Edit4 = edit("Edit4");
    Button7 = button("Button7", "Odczytaj");
    // Drawn as the default button; Enter in the fields reaches it through connectCommands.
    Button1->setDefault(true);

    placeControls();

    QWidget* tabOrder[] = {Memo1, Edit1,   Button1, Edit2,   Button2, Button3,
                           Edit3, Button4, Button5, Button6, Edit4,   Button7};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i) {
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    }
}

// The geometry stays the design's whatever the font; the font's size gives way instead, so that
// no caption is clipped or runs under its field.
void TForm1::placeControls() {
    using E = Anchors::Edge;
    const Placement placements[] = {
        {Label1, {12, 16, 97, 13}, E::Left | E::Top},
        {Label2, {56, 72, 54, 13}, E::Left | E::Top},
        {Label3, {12, 44, 102, 13}, E::Left | E::Top},
        {Memo1, {12, 96, 604, 455}, E::Left | E::Top | E::Right | E::Bottom},
        {Edit1, {12, 554, 604, 21}, E::Left | E::Right | E::Bottom},
        {Button1, {621, 554, 75, 24}, E::Right | E::Bottom},
        {Edit2, {116, 12, 333, 21}, E::Left | E::Top | E::Right},
        {Button2, {536, 12, 75, 53}, E::Top | E::Right},
        {Button3, {616, 12, 75, 53}, E::Top | E::Right},
        {Edit3, {116, 68, 333, 21}, E::Left | E::Top | E::Right},
        {Button4, {456, 68, 75, 25}, E::Top | E::Right},
        {Button5, {536, 68, 75, 25}, E::Top | E::Right},
        {Button6, {456, 12, 75, 25}, E::Top | E::Right},
        {Edit4, {116, 40, 333, 21}, E::Left | E::Top | E::Right},
        {Button7, {621, 527, 75, 25}, E::Right | E::Bottom},
    };
    QFont fitted = font();
    fitted.setPixelSize(fittingPixelSize(fitted, placements, style()));
    setFont(fitted);

    auto* anchors = new Anchors(this, clientSize);
    for (const Placement& placement : placements) {
        const auto* label = qobject_cast<const QLabel*>(placement.control);
        anchors->add(placement.control,
                     label != nullptr ? fitText(label, placement.geometry) : placement.geometry,
                     placement.edges);
    }
}

void TForm1::connectCommands() {
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    // "Wyslij" is the window's default button: Enter in any single-line field runs it.
    for (QLineEdit* field : std::initializer_list<QLineEdit*>{Edit1, Edit2, Edit3, Edit4}) {
        connect(field, &QLineEdit::returnPressed, this, &TForm1::Button1Click);
    }
}

void TForm1::Button6Click() {
    if (std::optional<QString> name = chooseFile()) {
        Edit2->setText(*name);
    }
}

void TForm1::Button4Click() {
    if (std::optional<QString> name = chooseFile()) {
        Edit3->setText(*name);
    }
}

void TForm1::Button2Click() {
    const Running command(*this);
    deletePipe();
    pipe =
        std::make_unique<pipeCtrl>(toBytes(Edit2->text()), toBytes(Edit4->text()), CaptureToMemo);
    if (succeeded(pipe->start())) {
        pipe->readOutput();
    }
    watchChildren();
}

void TForm1::Button3Click() {
    const Running command(*this);
    deletePipe();
    watchChildren();
}

void TForm1::Button5Click() {
    const Running command(*this);
    if (pipe && succeeded(sendFileShowingProgress(toBytes(Edit3->text())))) {
        pipe->readOutput();
    }
}

void TForm1::Button1Click() {
    const Running command(*this);
    Edit1->remember(Edit1->text());
    const std::string line = toBytes(Edit1->text());
    Edit1->clear();
    if (pipe && succeeded(pipe->sendLine(line))) {
        pipe->readOutput();
    }
}

// readOutput fails only without a capture function, and every controller here has one.
void TForm1::Button7Click() {
    const Running command(*this);
    if (pipe) {
        pipe->readOutput();
    }
}

// Made when it is first needed: building a file dialog would take the first window a third of
// the time it needs to show.
QFileDialog& TForm1::openDialog() {
    if (OpenDialog1 == nullptr) {
        OpenDialog1 = named(new QFileDialog(this), "OpenDialog1");
        OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
        // A typed name of a file that does not exist is taken; the command that uses it reports
        // it.
        OpenDialog1->setFileMode(QFileDialog::AnyFile);
    }
    return *OpenDialog1;
}

// Both choose commands share the dialog, which starts at the file chosen last through either.
std::optional<QString> TForm1::chooseFile() {
    QFileDialog& dialog = openDialog();
    if (!chosenFile.isEmpty()) {
        dialog.selectFile(chosenFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    chosenFile = dialog.selectedFiles().constFirst();
    return chosenFile;
}

bool TForm1::succeeded(int result) {
    if (result == 0) {
        return true;
    }
    showError(fromMessage(pipe->getLastError()));
    return false;
}

// A file name inside a message comes from outside: the text is never read as markup.
void TForm1::showError(const QString& message) {
    const NormalCursor normal;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), message, QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

// Runs `operation` on the controller while its progress shows, after progressDelay, in a dialog
// whose "Anuluj" cancels it; the window stays painted meanwhile. Until the dialog shows, the
// user's input waits, so that no other command starts in the meantime.
int TForm1::withProgress(const QString& caption, const std::function<int()>& operation) {
    QProgressDialog progress(caption, QStringLiteral("Anuluj"), 0, progressSteps, this);
    progress.setWindowTitle(windowTitle());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(static_cast<int>(progressDelay.count()));
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setValue(0);
    pipe->setProgress([&progress, &caption](std::uint64_t done, std::uint64_t total) {
        if (total == 0) {
            // How much will come is not known: the bar only shows that something happens.
            progress.setRange(0, 0);
            progress.setLabelText(QString::fromUtf8("%1\n%2 bajtów").arg(caption, grouped(done)));
        } else {
            progress.setLabelText(QString::fromUtf8("%1\n%2 z %3 bajtów")
                                      .arg(caption, grouped(done), grouped(total)));
            progress.setValue(static_cast<int>(done * progressSteps / total));
        }
        QCoreApplication::processEvents(progress.isVisible() ? QEventLoop::AllEvents
                                                             : QEventLoop::ExcludeUserInputEvents);
        return !progress.wasCanceled();
    });
    const int result = operation();
    pipe->setProgress(nullptr);
    return result;
}

int TForm1::sendFileShowingProgress(const std::string& name) {
    return withProgress(QString::fromUtf8("Przesyłanie pliku..."),
                        [this, &name] { return pipe->sendFile(name); });
}

// The child's last words reach the view before its controller goes; a child that does not stop
// talking is cut short by "Anuluj". A closing window waits for them no longer than a read would.
void TForm1::deletePipe() {
    if (!pipe) {
        return;
    }
    if (isVisible()) {
        withProgress(QString::fromUtf8("Odbieranie wyjścia procesu..."),
                     [this] { return pipe->stop(); });
    } else {
        const auto until = std::chrono::steady_clock::now() + pipeCtrl::defaultReadDelay;
        pipe->setProgress([until](std::uint64_t, std::uint64_t) {
            return std::chrono::steady_clock::now() < until;
        });
        pipe->stop();
    }
    pipe.reset();
    Memo1->endLine();
}

// Looks again every reapInterval while a child, or one whose controller has gone, may still end.
void TForm1::watchChildren() {
    const bool childRuns = pipe && pipe->reapChildUnlessRunning();
    const bool orphansRun = pipeCtrl::reapOrphans();
    if (childRuns || orphansRun) {
        if (!reaper.isActive()) {
            reaper.start();
        }
    } else {
        reaper.stop();
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (commandRunning) {
        closeRequested = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void CaptureToMemo(const char* chunk) {
    Form1->Memo1->appendOutput(chunk);
}

/*
 * Builds the main window with Qt: a menu bar whose items are wired to the click handlers, an input
 * box with a default Ping button, a read-only results pane and a status bar. All of these are
 * placed by hand at their designed coordinates and moved again on every resize. The constructor
 * fills in any service the caller left out, creates the window's echo client and its command
 * thread, sizes and centres the window, then runs FormCreate. An event filter on the client area,
 * status bar, input box and results pane routes resizes and typed characters to the handlers, and
 * FormShow runs queued after a programmatic show.
 */
#include "sdMainForm.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>

#include <algorithm>
#include <limits>

#include "LineMemo.h"
#include "SoundModule.h"
#include "WindowFonts.h"

// Global pointer to the live main window; the constructor sets it and the destructor clears it
// only if it still points to that window.
TsdMainForm* sdMainForm = nullptr;

namespace {

// The layout is drawn for a client area of this size (96 dots per inch).
constexpr int kClientWidth = 396;
constexpr int kClientHeight = 320;
constexpr int kStatusBarHeight = 19;

QString WithoutMnemonic(QString caption) {
    // Removes each & not followed by another &, so "&File" gives "File" and "A&&B" gives "A&B":
    // the first & of the pair is kept because the next character is &, the second is removed.
    caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    return caption;
}

// A menu, on the menu bar or as a submenu; the menu and the item that opens it share the name.
template <class Parent> QMenu* AddMenu(Parent* parent, const char* name, const QString& caption) {
    // The menu and the action that opens it get the same object name, so either can be found under
    // it; the accessible name drops the mnemonic marker.
    QMenu* menu = parent->addMenu(caption);
    menu->setObjectName(QLatin1String(name));
    menu->menuAction()->setObjectName(QLatin1String(name));
    menu->setAccessibleName(WithoutMnemonic(caption));
    return menu;
}

QAction* AddItem(QMenu* menu, const char* name, const QString& caption, bool check = false) {
    QAction* item = menu->addAction(caption);
    item->setObjectName(QLatin1String(name));
    // Checkable only for option switches such as Fast scan; the other items stay plain commands.
    item->setCheckable(check);
    return item;
}

QAction* AddMenuSeparator(QMenu* menu, const char* name) {
    QAction* separator = menu->addSeparator();
    separator->setObjectName(QLatin1String(name));
    return separator;
}

} // namespace

// Delegates with empty services; the main constructor fills each missing one with its default.
TsdMainForm::TsdMainForm() : TsdMainForm(Services{}) {}

TsdMainForm::TsdMainForm(Services services)
    : IPWatch(std::move(services.AddressSource)), gate_(this), sound_(std::move(services.Sound)),
      opener_(std::move(services.Opener)), executable_file_(std::move(services.ExecutableFile)),
      settings_(std::move(services.Settings)) {
    sdMainForm = this;
    // Missing services get defaults: a new sound player, the desktop opener and the running
    // program's own path.
    if (!sound_)
        sound_ = std::make_shared<ModuleSoundPlayer>();
    if (!opener_)
        opener_ = SystemDesktopOpener();
    if (executable_file_.isEmpty())
        executable_file_ = QCoreApplication::applicationFilePath();

    setObjectName(QStringLiteral("sdMainForm"));
    setWindowTitle(QStringLiteral("Sondrel"));
    setAccessibleName(QStringLiteral("Sondrel"));

    BuildMenu();
    BuildControls();

    // The window's echo client starts with a 4000 ms receive timeout, and its replies go to
    // ICMPReply.
    ICMP = NewIcmpClient();
    ICMP->ReceiveTimeout = 4000;
    commands_ = std::make_unique<CommandThread>(this, *this);
    IPWatch.OnStatusChanged = [this](TComponent*) { IPWatchStatusChanged(); };

    SaveDialog.DefaultExt = QStringLiteral("txt");
    SaveDialog.FileName = QStringLiteral("Sondrel.txt");
    SaveDialog.Filter = QStringLiteral("Text Document [*.txt]|*.txt");
    SaveDialog.InitialDir = QStringLiteral(".");
    SaveDialog.Title = QStringLiteral("Save ping results as");

    // The client area below the menu bar gets the designed size.
    resize(kClientWidth, kClientHeight + MainMenu->sizeHint().height());
    // Restoring the saved size comes before centring, so the window is centred at the size it will
    // show with.
    RestoreSize();
    CentreOnDesktop();

    // FormCreate runs last, once menus, controls, echo client and command thread exist, and goes
    // through RunHandler like the other handlers.
    RunHandler([this] { FormCreate(); });
}

TsdMainForm::~TsdMainForm() {
    // The size is saved first, while the widgets still hold it.
    SaveSize();
    // A command still running is told to stop and left to end on its own; what it posts
    // from now on is dropped.
    commands_.reset();
    // The gate is opened only after the command thread has been released.
    gate_.Open();
    if (sdMainForm == this)
        sdMainForm = nullptr;
}

void TsdMainForm::BuildMenu() {
    MainMenu = menuBar();
    MainMenu->setObjectName(QStringLiteral("MainMenu"));
    MainMenu->setAccessibleName(QStringLiteral("Main menu"));
    // A native or global menu bar lives in another process, out of the busy gate's reach.
    MainMenu->setNativeMenuBar(false);

    File1 = AddMenu(MainMenu, "File1", QStringLiteral("&File"));
    Saveas1 = AddItem(File1, "Saveas1", QStringLiteral("&Save as..."));
    N1 = AddMenuSeparator(File1, "N1");
    Exit1 = AddItem(File1, "Exit1", QStringLiteral("&Exit"));

    Results1 = AddMenu(MainMenu, "Results1", QStringLiteral("&Results"));
    Clear1 = AddItem(Results1, "Clear1", QStringLiteral("&Clear"));
    CopytoClipboard1 = AddItem(Results1, "CopytoClipboard1", QStringLiteral("Copy t&o Clipboard"));

    Tools1 = AddMenu(MainMenu, "Tools1", QStringLiteral("&Tools"));
    Ping1 = AddItem(Tools1, "Ping1", QStringLiteral("&Ping"));
    TraceRoute1 = AddItem(Tools1, "TraceRoute1", QStringLiteral("&Trace Route"));
    WatchRoute1 = AddItem(Tools1, "WatchRoute1", QStringLiteral("&Watch Route..."));
    MonitorHosts1 = AddItem(Tools1, "MonitorHosts1", QStringLiteral("&Monitor Hosts..."));
    WhoIs1 = AddItem(Tools1, "WhoIs1", QStringLiteral("W&HOIS"));
    WHOISWEB = AddItem(Tools1, "WHOISWEB", QStringLiteral("WHOIS (W&EB)"));
    RdapLookup1 = AddItem(Tools1, "RdapLookup1", QStringLiteral("&RDAP Lookup"));
    N4 = AddMenuSeparator(Tools1, "N4");
    Respawn1 = AddItem(Tools1, "Respawn1", QStringLiteral("&Spawn Sondrel"));
    WebBrowser1 = AddItem(Tools1, "WebBrowser1", QStringLiteral("We&b Browser"));

    Options1 = AddMenu(MainMenu, "Options1", QStringLiteral("&Options"));
    HostPingTimeout1 = AddItem(Options1, "HostPingTimeout1", QStringLiteral("&Host Ping Timeout"));
    TraceProbe1 = AddItem(Options1, "TraceProbe1", QStringLiteral("&Trace Route Probe..."));
    IPScanning1 = AddMenu(Options1, "IPScanning1", QStringLiteral("&IP Scanning..."));
    ShowReplyTimes1 =
        AddItem(IPScanning1, "ShowReplyTimes1", QStringLiteral("Show &reply times"), true);
    ResolveHostNames1 =
        AddItem(IPScanning1, "ResolveHostNames1", QStringLiteral("Resolve Host &Names"), true);
    N5 = AddMenuSeparator(IPScanning1, "N5");
    RangePingTimeout1 =
        AddItem(IPScanning1, "RangePingTimeout1", QStringLiteral("Scan Ping &Timeout..."));
    FastScan1 = AddItem(IPScanning1, "FastScan1", QStringLiteral("&Fast scan"), true);
    AsnLookups1 = AddItem(Options1, "AsnLookups1", QStringLiteral("Look Up &Networks (AS)"), true);
    AsnZones1 = AddItem(Options1, "AsnZones1", QStringLiteral("&AS Lookup Zones..."));
    N3 = AddMenuSeparator(Options1, "N3");
    UseSoundEffects =
        AddItem(Options1, "UseSoundEffects", QStringLiteral("&Use Sound Effects"), true);

    Help1 = AddMenu(MainMenu, "Help1", QStringLiteral("&Help"));
    VisitSondrelWebsite = AddItem(Help1, "VisitSondrelWebsite", QStringLiteral("Sondrel &Website"));
    N2 = AddMenuSeparator(Help1, "N2");
    About1 = AddItem(Help1, "About1", QStringLiteral("&About"));

    // The desktop's usual keys where it has one; none of them is Esc or Enter, which stop a
    // run and ping. In the input box and the results pane their own Copy goes first.
    Saveas1->setShortcut(QKeySequence::Save);
    Exit1->setShortcut(QKeySequence::Quit);
    CopytoClipboard1->setShortcut(QKeySequence::Copy);

    // Each menu item goes through ConnectCommand; Tools > Ping calls the same PingBtnClick as the
    // button.
    ConnectCommand(Saveas1, [this] { Saveas1Click(); });
    ConnectCommand(Exit1, [this] { Exit1Click(); });
    ConnectCommand(Clear1, [this] { Clear1Click(); });
    ConnectCommand(CopytoClipboard1, [this] { CopytoClipboard1Click(); });
    ConnectCommand(Ping1, [this] { PingBtnClick(); });
    ConnectCommand(TraceRoute1, [this] { TraceRoute1Click(); });
    ConnectCommand(WatchRoute1, [this] { WatchRoute1Click(); });
    ConnectCommand(MonitorHosts1, [this] { MonitorHosts1Click(); });
    ConnectCommand(Respawn1, [this] { Respawn1Click(); });
    ConnectCommand(WebBrowser1, [this] { WebBrowser1Click(); });
    ConnectCommand(HostPingTimeout1, [this] { HostPingTimeout1Click(); });
    ConnectCommand(TraceProbe1, [this] { TraceProbe1Click(); });
    ConnectCommand(ShowReplyTimes1, [this] { ShowReplyTimes1Click(); });
    ConnectCommand(ResolveHostNames1, [this] { ResolveHostNames1Click(); });
    ConnectCommand(RangePingTimeout1, [this] { RangePingTimeout1Click(); });
    ConnectCommand(WhoIs1, [this] { WhoIs1Click(); });
    ConnectCommand(WHOISWEB, [this] { WHOISWEBClick(); });
    ConnectCommand(RdapLookup1, [this] { RdapLookup1Click(); });
    ConnectCommand(FastScan1, [this] { FastScan1Click(); });
    ConnectCommand(AsnLookups1, [this] { AsnLookups1Click(); });
    ConnectCommand(AsnZones1, [this] { AsnZones1Click(); });
    ConnectCommand(UseSoundEffects, [this] { UseSoundEffectsClick(); });
    ConnectCommand(VisitSondrelWebsite, [this] { VisitSondrelWebsiteClick(); });
    ConnectCommand(About1, [this] { About1Click(); });
}

void TsdMainForm::BuildControls() {
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("ClientArea"));
    client_->setFont(DesktopSansSerif(11));
    setCentralWidget(client_);
    // The filter on the client area drives PlaceControls on each resize; the filters installed
    // below feed eventFilter too.
    client_->installEventFilter(this);

    Bevel1 = new QFrame(client_);
    Bevel1->setObjectName(QStringLiteral("Bevel1"));
    Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
    Bevel1->setAccessibleName(QStringLiteral("Separator line"));

    AddressEdit = new QLineEdit(client_);
    AddressEdit->setObjectName(QStringLiteral("AddressEdit"));
    AddressEdit->setAccessibleName(QStringLiteral("Host name or address"));
    // Lifts QLineEdit's default limit of 32767 characters, so a long pasted text is not cut.
    AddressEdit->setMaxLength(std::numeric_limits<int>::max());
    AddressEdit->installEventFilter(this);
    // textChanged also fires when code sets the text, so SetAddressText reaches AddressEditChange
    // as well.
    connect(AddressEdit, &QLineEdit::textChanged, this,
            [this] { RunHandler([this] { AddressEditChange(); }); });
    // The Ping button is the window's default button: Enter in the input box presses it,
    // but only while it is enabled.
    connect(AddressEdit, &QLineEdit::returnPressed, this, [this] {
        if (PingBtn->isEnabled())
            PingBtn->click();
    });

    PingBtn = new QPushButton(QStringLiteral("&Ping"), client_);
    PingBtn->setObjectName(QStringLiteral("PingBtn"));
    PingBtn->setAccessibleName(QStringLiteral("Ping"));
    PingBtn->setDefault(true);
    // Disabled until the box holds text; FinishPing applies the same rule after each ping.
    PingBtn->setEnabled(false);
    connect(PingBtn, &QPushButton::clicked, this,
            [this] { RunCommand([this] { PingBtnClick(); }); });

    ResultsMemo = new LineMemo(client_);
    ResultsMemo->setObjectName(QStringLiteral("ResultsMemo"));
    ResultsMemo->setAccessibleName(QStringLiteral("Results"));
    ResultsMemo->setReadOnly(true);
    // Nothing to undo in a read-only pane; keeping undo steps would double the memory and
    // time of every large answer.
    ResultsMemo->setUndoRedoEnabled(false);
    // Long lines wrap at the pane's width, so no horizontal scroll bar is needed; the vertical one
    // always shows, so the text width stays fixed as lines are added.
    ResultsMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    ResultsMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ResultsMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ResultsMemo->WantTabs = true;
    ResultsMemo->setFont(DesktopSansSerif(13));
    ResultsMemo->installEventFilter(this);

    StatusBar = new QStatusBar(client_);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setAccessibleName(QStringLiteral("Status bar"));
    status_text_ = new QLabel(StatusBar);
    status_text_->setObjectName(QStringLiteral("StatusText"));
    // No accessible name of its own: assistive tools then read the text shown, and Qt
    // announces each change of it.
    StatusBar->addWidget(status_text_, 1);
    StatusBar->installEventFilter(this);

    // Tab goes from the input box to Ping to the results pane, and the box has focus when the
    // window opens.
    QWidget::setTabOrder(AddressEdit, PingBtn);
    QWidget::setTabOrder(PingBtn, ResultsMemo);
    AddressEdit->setFocus();

    gate_.AddEscTarget(AddressEdit);
    gate_.AddEscTarget(ResultsMemo);

    // Places the controls once here; later resizes of the client area place them again through
    // eventFilter.
    PlaceControls();
}

// Anchors: the separator line follows the right edge, the results pane all four edges,
// the status bar sits on the bottom edge; the input box and the button stay put.
void TsdMainForm::PlaceControls() {
    const int w = client_->width();
    const int h = client_->height();
    // Offsets from the designed 396 by 320 area: a 500 by 400 client gives dw 104 and dh 80, so
    // the line is 499 wide, the results pane 495 by 337 and the status bar at y 381. std::max
    // keeps a size at 0 when the area is smaller, e.g. width 0 gives 391 - 396 = -5 for the pane,
    // clamped to 0.
    const int dw = w - kClientWidth;
    const int dh = h - kClientHeight;
    Bevel1->setGeometry(0, 0, std::max(0, 395 + dw), 2);
    AddressEdit->setGeometry(10, 12, 284, 20);
    PingBtn->setGeometry(309, 10, 75, 25);
    ResultsMemo->setGeometry(2, 45, std::max(0, 391 + dw), std::max(0, 257 + dh));
    StatusBar->setGeometry(0, h - kStatusBarHeight, w, kStatusBarHeight);
}

void TsdMainForm::CentreOnDesktop() {
    // Without a primary screen the window keeps its position.
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The available area of the whole virtual desktop, so with several screens the window is
    // centred across all of them.
    const QRect desktop = screen->availableVirtualGeometry();
    move(desktop.center() - QPoint(width() / 2, height() / 2));
}

std::unique_ptr<TIdIcmpClient> TsdMainForm::NewIcmpClient() {
    auto client = std::make_unique<TIdIcmpClient>();
    // Every reply of this client is handed to ICMPReply together with its sender.
    client->OnReply = [this](TComponent* sender, const TReplyStatus& status) {
        ICMPReply(sender, status);
    };
    return client;
}

bool TsdMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Resize) {
        PlaceControls();
    } else if (watched == StatusBar && event->type() == QEvent::Resize) {
        RunHandler([this] { StatusBarResize(); });
    } else if ((watched == AddressEdit || watched == ResultsMemo) &&
               event->type() == QEvent::KeyPress) {
        // Keys that produce no text, such as arrows or function keys, never reach
        // AddressEditKeyPress; for the others only the first UTF-16 unit is passed.
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (!text.isEmpty()) {
            char16_t key = text.at(0).unicode();
            RunHandler([&] { AddressEditKeyPress(watched, key); });
            // A key the handler set to 0 is consumed here and never reaches the input box or the
            // pane.
            if (key == 0)
                return true; // swallowed
        }
    }
    // Every other event, and every key not swallowed, goes on to the base class and so to its
    // widget.
    return QMainWindow::eventFilter(watched, event);
}

void TsdMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // OnShow: once the window is on screen, not from inside the show itself.
    if (!event->spontaneous())
        QMetaObject::invokeMethod(
            this, [this] { RunHandler([this] { FormShow(); }); }, Qt::QueuedConnection);
}

QString TsdMainForm::StatusText() const {
    return status_text_->text();
}

// The window as laid out: places, anchors, fonts, settings, menu and accessible names.
#include <QAccessible>
#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>

#include <set>
#include <vector>

#include "LineMemo.h"
#include "MainFormFixture.h"

namespace {

// One control's designed rectangle, and how that rectangle follows a resize.
struct Place {
    const char* name;
    QRect designed; // within the 396 x 320 client area
    int growRight;  // 1 when the right edge follows the window
    int growDown;   // 1 when the bottom edge follows the window
    bool onBottom;  // kept on the bottom edge at its height
};

// Bevel1 widens with the window, AddressEdit and PingBtn keep their place and size, ResultsMemo
// grows both ways, and StatusBar widens while riding the bottom edge.
const std::vector<Place> kPlaces = {
    {"Bevel1", {0, 0, 395, 2}, 1, 0, false},      {"AddressEdit", {10, 12, 284, 20}, 0, 0, false},
    {"PingBtn", {309, 10, 75, 25}, 0, 0, false},  {"ResultsMemo", {2, 45, 391, 257}, 1, 1, false},
    {"StatusBar", {0, 301, 396, 19}, 1, 0, true},
};

// dw and dh are how far the client area differs from 396 x 320. For example, at 104 x 60
// ResultsMemo {2,45,391,257} becomes {2,45,495,317}, and StatusBar widens to 500 with its top
// moved from 301 to 361 and its height still 19.
void ExpectPlaces(TsdMainForm& form, int dw, int dh) {
    // The client area must be exactly the design size plus the change, or every expected place
    // below would be off.
    ASSERT_EQ(form.centralWidget()->size(), QSize(396 + dw, 320 + dh));
    for (const Place& p : kPlaces) {
        auto* control = form.findChild<QWidget*>(QLatin1String(p.name));
        ASSERT_NE(control, nullptr) << p.name;
        // Each control sits directly on the central widget, so its geometry is in the client
        // area's coordinates.
        EXPECT_EQ(control->parentWidget(), form.centralWidget()) << p.name;
        // adjusted moves only the right and bottom edges, so x and y stay where they were.
        QRect expected = p.designed.adjusted(0, 0, p.growRight * dw, p.growDown * dh);
        if (p.onBottom)
            expected.moveTop(p.designed.top() + dh);
        EXPECT_EQ(control->geometry(), expected) << p.name << " grown by " << dw << "x" << dh;
    }
}

TEST_F(MainFormTest, ControlsSitWhereDesignedAndFollowTheirAnchors) {
    ShowAndSettle();
    EXPECT_EQ(Form->windowTitle(), QStringLiteral("Sondrel"));
    ExpectPlaces(*Form, 0, 0);

    // What the window adds around its client area (frame and menu bar), so that later sizes can be
    // set for the client area itself.
    const QSize frame = Form->size() - Form->centralWidget()->size();
    Form->resize(Form->size() + QSize(104, 60));
    QTest::qWait(20);
    ExpectPlaces(*Form, 104, 60);

    // Asks for a client area of 356 x 290, below the design size; anchored controls shrink by the
    // same 40 and 30.
    Form->resize(QSize(396, 320) + frame + QSize(-40, -30));
    QTest::qWait(20);
    ExpectPlaces(*Form, -40, -30);
}

TEST_F(MainFormTest, ControlsStartAsLaidOut) {
    EXPECT_TRUE(Form->AddressEdit->text().isEmpty());
    EXPECT_FALSE(Form->AddressEdit->isReadOnly());
    // A limit of at least 2^30 characters, well beyond any address.
    EXPECT_GE(Form->AddressEdit->maxLength(), 1 << 30); // no limit of its own

    EXPECT_EQ(Form->PingBtn->text(), QStringLiteral("&Ping"));
    EXPECT_FALSE(Form->PingBtn->isEnabled());
    // The default button, which the box's Enter handling presses.
    EXPECT_TRUE(Form->PingBtn->isDefault());

    EXPECT_TRUE(Form->ResultsMemo->isReadOnly());
    EXPECT_TRUE(Form->ResultsMemo->Lines().isEmpty());
    EXPECT_EQ(Form->ResultsMemo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(Form->ResultsMemo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(Form->ResultsMemo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // WantTabs is a LineMemo field, read here directly.
    EXPECT_TRUE(Form->ResultsMemo->WantTabs);

    EXPECT_EQ(Form->Bevel1->frameShape(), QFrame::HLine);

    // The window's font at 11 pixels, the pane's own at 13, one family for both.
    EXPECT_EQ(Form->AddressEdit->font().pixelSize(), 11);
    EXPECT_EQ(Form->PingBtn->font().pixelSize(), 11);
    EXPECT_EQ(Form->StatusBar->font().pixelSize(), 11);
    EXPECT_EQ(Form->ResultsMemo->font().pixelSize(), 13);
    EXPECT_EQ(Form->ResultsMemo->font().family(), Form->AddressEdit->font().family());

    // Tab order: input box, button, results pane.
    std::vector<QWidget*> chain;
    // The focus chain is circular, so the walk goes from the edit back around to it, keeping only
    // widgets that Tab can reach.
    for (QWidget* w = Form->AddressEdit->nextInFocusChain(); w != Form->AddressEdit;
         w = w->nextInFocusChain())
        if (w->focusPolicy() & Qt::TabFocus)
            chain.push_back(w);
    EXPECT_EQ(chain, (std::vector<QWidget*>{Form->PingBtn, Form->ResultsMemo}));

    // The client's and the IP watcher's settings as the window builds them.
    EXPECT_EQ(Form->ICMP->ReceiveTimeout, 4000);
    EXPECT_EQ(Form->ICMP->Host, "");
    EXPECT_EQ(Form->ICMP->Port, 0);
    EXPECT_EQ(Form->ICMP->Protocol, 1);
    EXPECT_EQ(Form->ICMP->BufferSize(), 8192);
    EXPECT_FALSE(Form->IPWatch.Active);
    EXPECT_FALSE(Form->IPWatch.HistoryEnabled);

    EXPECT_EQ(Form->SaveDialog.DefaultExt, QStringLiteral("txt"));
    EXPECT_EQ(Form->SaveDialog.FileName, QStringLiteral("Sondrel.txt"));
    EXPECT_EQ(Form->SaveDialog.Filter, QStringLiteral("Text Document [*.txt]|*.txt"));
    EXPECT_EQ(Form->SaveDialog.InitialDir, QStringLiteral("."));
    EXPECT_EQ(Form->SaveDialog.Title, QStringLiteral("Save ping results as"));
}

// One expected menu entry: object name, caption and whether it is checkable.
struct Item {
    const char* name;
    const char* caption; // "-" for a separator
    bool check = false;
};

// Compares a menu's actions, in order, with the rows: names, separators, UTF-8 captions and
// checkable flags. Every item must also start unchecked and enabled.
void ExpectMenu(const QMenu* menu, const std::vector<Item>& items) {
    const QList<QAction*> actions = menu->actions();
    // Checks the count first, so the indexing below cannot run past the end.
    ASSERT_EQ(actions.size(), qsizetype(items.size())) << menu->objectName().toStdString();
    for (size_t i = 0; i < items.size(); ++i) {
        const QAction* a = actions[qsizetype(i)];
        const Item& item = items[i];
        // Adds the item's name to every failure reported in this pass.
        SCOPED_TRACE(item.name);
        EXPECT_EQ(a->objectName(), QLatin1String(item.name));
        if (QLatin1String(item.caption) == QLatin1String("-")) {
            EXPECT_TRUE(a->isSeparator());
        } else {
            EXPECT_FALSE(a->isSeparator());
            EXPECT_EQ(a->text(), QString::fromUtf8(item.caption));
        }
        EXPECT_EQ(a->isCheckable(), item.check);
        EXPECT_FALSE(a->isChecked());
        EXPECT_TRUE(a->isEnabled());
    }
}

TEST_F(MainFormTest, MenuHoldsEveryItemInOrder) {
    std::vector<QString> titles;
    for (const QAction* a : Form->MainMenu->actions())
        titles.push_back(a->text());
    EXPECT_EQ(titles, (std::vector<QString>{"&File", "&Results", "&Tools", "&Options", "&Help"}));
    // Checks that the first and last titles open File1 and Help1 themselves.
    ASSERT_EQ(Form->MainMenu->actions()[0]->menu(), Form->File1);
    ASSERT_EQ(Form->MainMenu->actions()[4]->menu(), Form->Help1);

    ExpectMenu(Form->File1, {{"Saveas1", "&Save as..."}, {"N1", "-"}, {"Exit1", "&Exit"}});
    ExpectMenu(Form->Results1, {{"Clear1", "&Clear"}, {"CopytoClipboard1", "Copy t&o Clipboard"}});
    ExpectMenu(Form->Tools1, {{"Ping1", "&Ping"},
                              {"TraceRoute1", "&Trace Route"},
                              {"WatchRoute1", "&Watch Route..."},
                              {"MonitorHosts1", "&Monitor Hosts..."},
                              {"WhoIs1", "W&HOIS"},
                              {"WHOISWEB", "WHOIS (W&EB)"},
                              {"RdapLookup1", "&RDAP Lookup"},
                              {"N4", "-"},
                              {"Respawn1", "&Spawn Sondrel"},
                              {"WebBrowser1", "We&b Browser"}});
    ExpectMenu(Form->Options1, {{"HostPingTimeout1", "&Host Ping Timeout"},
                                {"TraceProbe1", "&Trace Route Probe..."},
                                {"IPScanning1", "&IP Scanning..."},
                                {"AsnLookups1", "Look Up &Networks (AS)", true},
                                {"AsnZones1", "&AS Lookup Zones..."},
                                {"N3", "-"},
                                {"UseSoundEffects", "&Use Sound Effects", true}});
    // The third Options entry opens the IPScanning1 submenu, whose items are checked next.
    EXPECT_EQ(Form->Options1->actions()[2]->menu(), Form->IPScanning1);
    ExpectMenu(Form->IPScanning1, {{"ShowReplyTimes1", "Show &reply times", true},
                                   {"ResolveHostNames1", "Resolve Host &Names", true},
                                   {"N5", "-"},
                                   {"RangePingTimeout1", "Scan Ping &Timeout..."},
                                   {"FastScan1", "&Fast scan", true}});
    ExpectMenu(Form->Help1,
               {{"VisitSondrelWebsite", "Sondrel &Website"}, {"N2", "-"}, {"About1", "&About"}});
}

// The letter after a lone '&', or 0 when the caption has none.
QChar AccessKey(const QString& caption) {
    // Stops one short of the end, since a trailing '&' has no letter after it.
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&'))
            continue;
        // "&&" is a literal ampersand, so both characters are skipped. For "A&&B&c": at index 1 it
        // finds "&&" and jumps to 3, then finds '&' at 4 followed by 'c' and returns 'c'.
        if (caption[i + 1] != QLatin1Char('&'))
            return caption[i + 1].toLower();
        ++i;
    }
    return QChar();
}

TEST_F(MainFormTest, EveryMenuItemHasItsOwnAccessKeyAndTheDesktopsShortcuts) {
    std::vector<QChar> bar;
    for (const QAction* a : Form->MainMenu->actions())
        bar.push_back(AccessKey(a->text()));
    for (QMenu* menu : {Form->File1, Form->Results1, Form->Tools1, Form->Options1,
                        Form->IPScanning1, Form->Help1}) {
        std::set<QChar> keys;
        for (const QAction* a : menu->actions()) {
            if (a->isSeparator())
                continue;
            const QChar key = AccessKey(a->text());
            EXPECT_FALSE(key.isNull()) << a->objectName().toStdString();
            // insert's second member is false when the key is already taken in the same menu.
            EXPECT_TRUE(keys.insert(key).second)
                << "access key of " << a->objectName().toStdString() << " taken";
        }
    }
    // Turning the list into a set drops duplicates, so equal sizes mean every title key is
    // distinct.
    EXPECT_EQ(std::set<QChar>(bar.begin(), bar.end()).size(), bar.size());

    // Standard key sequences, which each platform resolves to its own keys.
    EXPECT_EQ(Form->Saveas1->shortcut(), QKeySequence(QKeySequence::Save));
    EXPECT_EQ(Form->Exit1->shortcut(), QKeySequence(QKeySequence::Quit));
    EXPECT_EQ(Form->CopytoClipboard1->shortcut(), QKeySequence(QKeySequence::Copy));
    // Esc stops a run and Enter pings: no item takes them.
    for (const QAction* a : Form->findChildren<QAction*>())
        for (const QKeySequence& key : a->shortcuts())
            for (QKeyCombination taken :
                 {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::Key_Return),
                  QKeyCombination(Qt::Key_Enter)})
                EXPECT_NE(key, QKeySequence(taken)) << a->objectName().toStdString();
}

// Returns an empty string when the object has no accessible interface.
QString AccessibleName(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->text(QAccessible::Name) : QString();
}

TEST_F(MainFormTest, EveryControlMenuAndItemHasAnAccessibleName) {
    // The button's accessible name drops the ampersand from "&Ping".
    EXPECT_EQ(AccessibleName(Form->PingBtn), QStringLiteral("Ping"));
    for (QWidget* control : std::initializer_list<QWidget*>{
             Form->Bevel1, Form->AddressEdit, Form->ResultsMemo, Form->StatusBar, Form->MainMenu})
        EXPECT_FALSE(AccessibleName(control).isEmpty()) << control->objectName().toStdString();

    // Menus and their items as a screen reader walks them: captions without the mnemonic.
    for (QMenu* menu : {Form->File1, Form->Results1, Form->Tools1, Form->Options1,
                        Form->IPScanning1, Form->Help1}) {
        // A menu's accessible name is its title with every '&' removed.
        EXPECT_EQ(AccessibleName(menu), QString(menu->title()).remove(QLatin1Char('&')));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(menu);
        ASSERT_NE(iface, nullptr);
        // One child per action, separators included, so child i matches action i.
        ASSERT_EQ(iface->childCount(), menu->actions().size());
        for (int i = 0; i < iface->childCount(); ++i) {
            const QAction* action = menu->actions()[i];
            // Separators have no name to compare.
            if (action->isSeparator())
                continue;
            EXPECT_EQ(iface->child(i)->text(QAccessible::Name),
                      QString(action->text()).remove(QLatin1Char('&')))
                << action->objectName().toStdString();
        }
    }
}

} // namespace

#include "frmConnect.h"

#include <QAccessible>
#include <QCheckBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>

#include "base/Twips.h"
#include "base/modMain.h"
#include "connect/WorldList.h"

namespace {

constexpr double kClientWidthTwips = 4452;
constexpr double kClientHeightTwips = 2904;
constexpr auto kDefaultHost = "localhost";
constexpr auto kDefaultPort = "7000";

struct Place {
    double left, top, width, height;
};

} // namespace

frmConnect::frmConnect(std::function<void()> showTerminal, QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , WorldAddresses(WorldList::kMaxWorlds + 1)
    , List1(new QListWidget(this))
    , lblHost(new QLabel(tr("World:"), this))
    , txtHost(new QLineEdit(QString::fromLatin1(kDefaultHost), this))
    , lblPort(new QLabel(tr("Port:"), this))
    , txtPort(new QLineEdit(QString::fromLatin1(kDefaultPort), this))
    , Command1(new QPushButton(tr("Connect"), this))
    , chkSecure(new QCheckBox(tr("Secure (TLS)"), this))
    , m_showTerminal(std::move(showTerminal))
{
    setObjectName(QStringLiteral("frmConnect"));
    // The layout is sized for an 8-point dialog font; larger defaults would clip "World:".
    QFont small = font();
    small.setPointSizeF(8);
    setFont(small);
    setWindowTitle(tr("Vellmoor Server"));
    List1->setObjectName(QStringLiteral("List1"));
    txtHost->setObjectName(QStringLiteral("txtHost"));
    txtPort->setObjectName(QStringLiteral("txtPort"));
    Command1->setObjectName(QStringLiteral("Command1"));
    chkSecure->setObjectName(QStringLiteral("chkSecure"));
    chkSecure->setToolTip(tr("Encrypt the connection; the world must offer TLS on this port"));
    lblHost->setBuddy(txtHost);
    lblPort->setBuddy(txtPort);
    // Enter anywhere in the dialog presses Connect; Escape closes it like its close box.
    Command1->setDefault(true);
    Command1->setAutoDefault(true);

    setTabOrder(txtHost, txtPort);
    setTabOrder(txtPort, Command1);
    setTabOrder(Command1, List1);
    // Last, so that the way through the fields that players know stays as it was.
    setTabOrder(List1, chkSecure);

    // A world is chosen when it is selected; the current item alone (the one a screen reader
    // names on entry) leaves the fields as they are.
    connect(List1, &QListWidget::itemSelectionChanged, this, &frmConnect::List1_Click);
    List1->installEventFilter(this);
    connect(Command1, &QPushButton::clicked, this, &frmConnect::Command1_Click);
    placeControls();
    Form_Load();
    txtHost->setFocus();
}

QString frmConnect::hostText() const { return txtHost->text(); }

QString frmConnect::portText() const { return txtPort->text(); }

bool frmConnect::secureChosen() const { return chkSecure->isChecked(); }

void frmConnect::placeControls()
{
    const QScreen *screen = Twips::screenOf(this);
    auto place = [screen](QWidget *w, const Place &p) {
        w->setGeometry(Twips::toPixelsX(p.left, screen), Twips::toPixelsY(p.top, screen),
            Twips::toPixelsX(p.width, screen), Twips::toPixelsY(p.height, screen));
    };
    place(List1, { 120, 120, 4212, 1584 });
    place(lblHost, { 120, 1800, 492, 252 });
    place(txtHost, { 720, 1800, 2172, 288 });
    place(lblPort, { 3000, 1800, 492, 252 });
    place(txtPort, { 3600, 1800, 732, 288 });
    place(Command1, { 1680, 2400, 1212, 372 });
    place(chkSecure, { 3000, 2460, 1332, 252 });
    setFixedSize(Twips::toPixelsX(kClientWidthTwips, screen), Twips::toPixelsY(kClientHeightTwips, screen));
}

void frmConnect::Form_Load()
{
    const QScreen *screen = Twips::screenOf(this);
    if (screen) {
        // Single precision, as the position is handed on unrounded in twips.
        const float screenW = static_cast<float>(Twips::fromPixelsX(screen->geometry().width(), screen));
        const float screenH = static_cast<float>(Twips::fromPixelsY(screen->geometry().height(), screen));
        const float left
            = (screenW - static_cast<float>(Twips::fromPixelsX(frameGeometry().width(), screen))) / 2;
        const float top
            = (screenH - static_cast<float>(Twips::fromPixelsY(frameGeometry().height(), screen))) / 2;
        move(screen->geometry().left() + Twips::toPixelsX(left, screen),
            screen->geometry().top() + Twips::toPixelsY(top, screen));
    }

    List1->clear();
    const QVector<WorldList::World> worlds = WorldList::readFile(QStringLiteral("worlds.txt"));
    int count = 0;
    for (const WorldList::World &world : worlds) {
        ++count;
        auto *item = new QListWidgetItem(WorldList::shownName(world.name), List1);
        item->setData(Qt::UserRole, count);
        item->setData(FullNameRole, world.name);
        WorldAddresses[count] = world.address;
    }
}

bool frmConnect::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != List1 || event->type() != QEvent::FocusIn)
        return QDialog::eventFilter(watched, event);
    // A current world without a selection, so the list names one when it gets the focus. Set only
    // now: Qt's list announces a new current item as focused even while it has no focus.
    if (List1->currentRow() < 0 && List1->count() > 0)
        List1->setCurrentRow(0, QItemSelectionModel::NoUpdate);
    if (QAccessible::isActive()) {
        // Qt announces the list as it gets the focus but not its current item; said after that,
        // once the focus has settled, a screen reader speaks the item too.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Not while the dialog is still coming up behind another window: a screen reader
                // would take that for where the player is.
                const int row = List1->currentRow();
                if (row < 0 || !List1->hasFocus() || !isActiveWindow())
                    return;
                QAccessibleEvent focus(List1, QAccessible::Focus);
                focus.setChild(row);
                QAccessible::updateAccessibility(&focus);
            },
            Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

void frmConnect::List1_Click()
{
    const QListWidgetItem *item = List1->currentItem();
    if (!item || !item->isSelected())
        return;
    const int slot = item->data(Qt::UserRole).toInt();
    if (slot < 1 || slot >= WorldAddresses.size())
        return;
    QString address;
    const bool secure = WorldList::isSecureAddress(WorldAddresses[slot], &address);
    // An address whose host is past the position limit cannot be split; the fields stay as they are.
    try {
        const QString host = modMain::ExtractField(address, 1, QStringLiteral(":"));
        const QString port = modMain::ExtractField(address, 2, QStringLiteral(":"));
        txtHost->setText(host);
        txtPort->setText(port);
        chkSecure->setChecked(secure);
    } catch (const FieldOverflow &) {
    }
}

void frmConnect::Command1_Click()
{
    // The result is set before hiding, since hiding ends the modal loop with it.
    setResult(QDialog::Accepted);
    hide();
    if (m_showTerminal)
        m_showTerminal();
}

#include "frmAbout.h"

#include <QFont>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "about/GetKeyValue.h"
#include "about/SysInfoLauncher.h"
#include "base/Twips.h"
#include "components/system/DesktopRegistry.h"
#include "components/ui/Prompts.h"

// The picture lives in this static library; without a reference the linker would drop it.
static void initAboutResources() { Q_INIT_RESOURCE(about); }

namespace {

const QString kTitle = QStringLiteral("Tessaly");
const QString kUnavailable = QStringLiteral("System Information Is Unavailable At This Time");
const QString kProgramInFolder = QStringLiteral("/MSINFO32.EXE");

constexpr int kClientWidthTwips = 5736;
constexpr int kClientHeightTwips = 3564;

QLabel *makeLabel(QWidget *parent, const char *name, const QColor &colour)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Window, Qt::black);
    label->setPalette(palette);
    return label;
}

// The description's face where installed; elsewhere the first of its open look-alikes that is,
// and failing those the desktop's plain sans-serif face (never a slanted one: the weight and
// style are regular).
QFont descriptionFont()
{
    QFont font;
    font.setFamilies(
        { QStringLiteral("Comic Sans MS"), QStringLiteral("Comic Neue"), QStringLiteral("Comic Relief") });
    font.setStyleHint(QFont::SansSerif);
    font.setStyle(QFont::StyleNormal);
    font.setWeight(QFont::Normal);
    font.setPointSizeF(10.2);
    return font;
}

} // namespace

frmAbout::frmAbout(
    about::Registry &registry, about::ProcessStarter &starter, Prompts &prompts, QWidget *parent)
    : QDialog(parent,
        Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
            | Qt::MSWindowsFixedSizeDialogHint)
    , m_registry(registry)
    , m_starter(starter)
    , m_prompts(prompts)
{
    initAboutResources();
    setObjectName(QStringLiteral("frmAbout"));
    setModal(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setAutoFillBackground(true);
    setFixedSize(twipsRect(0, 0, kClientWidthTwips, kClientHeightTwips).size());
    buildControls();
    Form_Load();
}

QRect frmAbout::twipsRect(int left, int top, int width, int height) const
{
    const QScreen *screen = Twips::screenOf(this);
    return QRect(Twips::toPixelsX(left, screen), Twips::toPixelsY(top, screen),
        Twips::toPixelsX(width, screen), Twips::toPixelsY(height, screen));
}

QPoint frmAbout::twipsPoint(int x, int y) const
{
    const QScreen *screen = Twips::screenOf(this);
    return QPoint(Twips::toPixelsX(x, screen), Twips::toPixelsY(y, screen));
}

void frmAbout::buildControls()
{
    picIcon = makeLabel(this, "picIcon", Qt::black);
    picIcon->setPixmap(QPixmap(QStringLiteral(":/about/emblem.gif")));
    picIcon->move(twipsPoint(120, 360));
    picIcon->adjustSize(); // the box fits its picture

    lblTitle = makeLabel(this, "lblTitle", QColor(0, 255, 255));
    lblTitle->setGeometry(twipsRect(2280, 480, 3372, 480));
    lblVersion = makeLabel(this, "lblVersion", QColor(0, 192, 192));
    lblVersion->setGeometry(twipsRect(2280, 960, 3372, 228));

    lblDescription = makeLabel(this, "lblDescription", QColor(128, 255, 255));
    lblDescription->setText(QStringLiteral("Quillmarch for Windows"));
    lblDescription->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblDescription->setWordWrap(true);
    lblDescription->setFont(descriptionFont());
    lblDescription->setGeometry(twipsRect(2640, 1440, 2652, 684));

    lblDisclaimer = makeLabel(this, "lblDisclaimer", QColor(255, 192, 128));
    lblDisclaimer->setWordWrap(true);
    lblDisclaimer->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblDisclaimer->setText(tr("Tessaly is offered as it is, without warranty of any kind. The worlds it "
                              "connects to are run by others, who answer for what they send."));
    lblDisclaimer->setGeometry(twipsRect(255, 2625, 3870, 825));

    cmdOK = new QPushButton(tr("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(twipsRect(4245, 2625, 1260, 345));
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, &frmAbout::cmdOK_Click);

    cmdSysInfo = new QPushButton(tr("&System Info..."), this);
    cmdSysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    cmdSysInfo->setGeometry(twipsRect(4260, 3075, 1245, 345));
    connect(cmdSysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);

    setTabOrder(cmdOK, cmdSysInfo);
    cmdOK->setFocus();
}

void frmAbout::Form_Load()
{
    setWindowTitle(QStringLiteral("About ") + kTitle);
    lblVersion->setText(QStringLiteral("Version %1.%2.%3")
                            .arg(TESSALY_VERSION_MAJOR)
                            .arg(TESSALY_VERSION_MINOR)
                            .arg(TESSALY_VERSION_PATCH));
    lblTitle->setText(kTitle);
}

void frmAbout::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    // Dark line above a light one: an etched separator over the black background.
    QPainter painter(this);
    painter.setPen(QPen(QColor(128, 128, 128), 1));
    painter.drawLine(twipsPoint(90, 2451), twipsPoint(5660, 2451));
    painter.setPen(QPen(QColor(255, 255, 255), 2));
    painter.drawLine(twipsPoint(105, 2466), twipsPoint(5660, 2466));
}

void frmAbout::reject() { cmdOK_Click(); }

void frmAbout::cmdOK_Click() { accept(); }

void frmAbout::cmdSysInfo_Click() { StartSysInfo(); }

std::optional<bool> frmAbout::GetKeyValue(
    about::HKEY KeyRoot, const QString &KeyName, const QString &SubKeyRef, QString &KeyVal)
{
    return about::GetKeyValue(m_registry, KeyRoot, KeyName, SubKeyRef, KeyVal);
}

// The program's full path, or false when it cannot be located; an error of the registry
// counts as not located.
bool frmAbout::locateSysInfo(QString &path)
{
    const auto byPath = GetKeyValue(about::HKEY_LOCAL_MACHINE, QString::fromLatin1(about::kSysInfoKey),
        QString::fromLatin1(about::kSysInfoValue), path);
    if (!byPath)
        return false;
    // A path read here is used unchecked: starting it is the test.
    if (*byPath)
        return true;
    const auto byFolder = GetKeyValue(about::HKEY_LOCAL_MACHINE,
        QString::fromLatin1(about::kSysInfoFolderKey), QString::fromLatin1(about::kSysInfoFolderValue), path);
    if (!byFolder || !*byFolder || !about::isOrdinaryFile(path + kProgramInFolder))
        return false;
    path += kProgramInFolder;
    return true;
}

void frmAbout::StartSysInfo()
{
    QString SysInfoPath;
    if (locateSysInfo(SysInfoPath) && m_starter.startDetached(SysInfoPath, about::SW_SHOWNORMAL))
        return;
    m_prompts.message(kUnavailable, kTitle, QMessageBox::Ok, QMessageBox::NoIcon, QMessageBox::NoButton);
}

namespace about {

void showAboutBox(Prompts &prompts)
{
    DesktopRegistry registry;
    DesktopProcessStarter starter;
    frmAbout dialog(registry, starter, prompts);
    prompts.showModal(dialog);
}

} // namespace about

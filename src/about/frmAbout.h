#pragma once

#include <QDialog>

#include <optional>

#include "components/system/Registry.h"

class Prompts;
class QLabel;
class QPushButton;

namespace about {
class ProcessStarter;
} // namespace about

// The About box: title, version, description, disclaimer and emblem on black, with OK and a
// button that starts the desktop's system-information program. Construction is its load; it
// lives for one opening.
class frmAbout : public QDialog {
    Q_OBJECT
public:
    // All three must outlive the dialog.
    frmAbout(about::Registry &registry, about::ProcessStarter &starter, Prompts &prompts,
        QWidget *parent = nullptr);

    // Locates the system-information program through the registry and starts it, or says in a
    // message box that it is unavailable. The dialog stays open either way.
    void StartSysInfo();
    // about::GetKeyValue over this dialog's registry.
    std::optional<bool> GetKeyValue(
        about::HKEY KeyRoot, const QString &KeyName, const QString &SubKeyRef, QString &KeyVal);

    // Enter and Esc both press cmdOK; closing the window does too.
    void reject() override;

protected:
    void paintEvent(QPaintEvent *event) override;

private slots:
    void cmdOK_Click();
    void cmdSysInfo_Click();

private:
    void buildControls();
    void Form_Load();
    bool locateSysInfo(QString &path);
    QRect twipsRect(int left, int top, int width, int height) const;
    QPoint twipsPoint(int x, int y) const;

    about::Registry &m_registry;
    about::ProcessStarter &m_starter;
    Prompts &m_prompts;
    QLabel *picIcon = nullptr;
    QLabel *lblTitle = nullptr;
    QLabel *lblVersion = nullptr;
    QLabel *lblDescription = nullptr;
    QLabel *lblDisclaimer = nullptr;
    QPushButton *cmdOK = nullptr;
    QPushButton *cmdSysInfo = nullptr;
};

namespace about {

// Builds the desktop's registry view and process starter, loads a fresh About box and shows it
// modally without an owner through `prompts`; returns when it has closed.
void showAboutBox(Prompts &prompts);

} // namespace about

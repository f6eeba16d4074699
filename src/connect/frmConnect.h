#pragma once

#include <functional>

#include <QDialog>
#include <QVector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

// The dialog in which the player picks a world. Loaded (constructed) on its first showing, hidden
// by Connect and kept with its list and fields; the owner deletes it when the user closed it, so
// that the next showing reads worlds.txt again.
class frmConnect : public QDialog {
    Q_OBJECT
public:
    // `showTerminal` runs after Connect has hidden the dialog: it shows the terminal window.
    explicit frmConnect(std::function<void()> showTerminal, QWidget *parent = nullptr);

    // The texts the terminal window's set-up reads.
    QString hostText() const;
    QString portText() const;
    // Whether the player chose TLS for the connection (the world's mark sets it when picked).
    bool secureChosen() const;

    // Item data of List1 beside the slot number (Qt::UserRole): the world's name as the entry holds
    // it, where the item's text may be cut short.
    static constexpr int FullNameRole = Qt::UserRole + 1;

    // Slots 1..100: the address of each entry read at load; only listed slots are looked at.
    QVector<QString> WorldAddresses;

    QListWidget *List1;
    QLabel *lblHost;
    QLineEdit *txtHost;
    QLabel *lblPort;
    QLineEdit *txtPort;
    QPushButton *Command1;
    QCheckBox *chkSecure;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Form_Load();
    void List1_Click();
    void Command1_Click();
    void placeControls();

    std::function<void()> m_showTerminal;
};

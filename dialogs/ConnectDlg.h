#pragma once
// The connection dialog: names the server, its kind and the login, and connects the session.
// It ends with OK only after a connection succeeded.

#include "db/LinkSecurity.h"
#include "platform/MessageBoxes.h"

#include <QComboBox>
#include <QDialog>
#include <cstdint>
#include <optional>

class DbSession;
class QCheckBox;
class QLineEdit;
class CSkinButton;
class CTransparentStatic;
class WindowSkin;

// A drop-down list that tells when its list closes, chosen entry or not. The closed box may show
// its entry in a font of its own (a smaller one, where the list's font would not fit the box).
class KindComboBox : public QComboBox {
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void hidePopup() override;
    void SetClosedFont(const QFont& font);
    QFont ClosedFont() const { return closedFont_.value_or(font()); }
    // The closed box shows this before its entry (what the choice is about, where no caption fits).
    void SetClosedPrefix(const QString& prefix);
    QString ClosedPrefix() const { return closedPrefix_; }
signals:
    void listClosed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QFont> closedFont_;
    QString closedPrefix_;
};

class CConnectDlg : public QDialog {
    Q_OBJECT
public:
    // The dialog tells the user through the presenter of its owner.
    CConnectDlg(DbSession& session, MessageBoxPresenter presenter, QWidget* parent = nullptr);
    ~CConnectDlg() override;

    // Initialises the dialog and runs it modally; QDialog::Accepted after a successful connect.
    int DoModal();
    bool OnInitDialog();

    // Results, read by the caller after OK.
    std::int32_t useWindowsAuth = 0;
    QString login;
    QString password;
    std::int32_t serverKind = 1;
    // The encryption chosen (and the trusted CAs), kept for the server after a connect.
    LinkSecurity linkSecurity;

    // The entries of the kind list, in order.
    static const QString kSqlServerEntry;
    static const QString kMySqlEntry;
    static const QString kSqliteEntry;
    static const QString kPostgreSqlEntry;

    // The last server connected to, as the registry keeps it (the whole name).
    static QString ReadLastServer();
    static void StoreLastServer(const QString& server);

    // Takes the kind from the entry the combo box shows.
    void OnKindChosen();
    void OnWindowsAuthClicked();
    void OnOK();
    void OnPickDatabaseFile();
    void OnPickCaFile();
    // Offers the setting kept for the server now in the server box.
    void OnServerEdited();

    // The encryption box's closed text before the mode.
    static const QString kEncryptionPrefix;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void TakeControlValues();

    WindowSkin* skin_;
    DbSession& session_;
    MessageBoxPresenter presenter_;
    QLineEdit* serverBox_;
    QLineEdit* loginBox_;
    QLineEdit* passwordBox_;
    QCheckBox* windowsAuthBox_;
    KindComboBox* kindBox_;
    CSkinButton* connectButton_;
    CSkinButton* closeButton_;
    CSkinButton* pickFileButton_;
    CTransparentStatic* windowsAuthLabel_;
    CTransparentStatic* passwordLabel_;
    CTransparentStatic* loginLabel_;
    CTransparentStatic* hiddenLabel_;
    KindComboBox* encryptionBox_;
    CSkinButton* caFileButton_;
    void ShowLinkSecurity();
};

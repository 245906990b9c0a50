#include "dialogs/ConnectDlg.h"

#include "db/Connect.h"
#include "db/DbSession.h"
#include "platform/ControlIds.h"
#include "platform/DialogUnits.h"
#include "platform/MessageBoxes.h"
#include "platform/Registry.h"
#include "skin/BackgroundDrag.h"
#include "skin/ModalDialog.h"
#include "skin/PlaceControl.h"
#include "skin/SkinButton.h"
#include "skin/SkinFont.h"
#include "skin/TransparentStatic.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>

namespace {
const QString kLastServerValue = QStringLiteral("LastSQLServer");
constexpr int kLastServerBuffer = 100;  // the value is read into 100 bytes, terminator included
}  // namespace

const QString CConnectDlg::kSqlServerEntry = QStringLiteral("Select SQL Server");
const QString CConnectDlg::kMySqlEntry = QStringLiteral("Select MySQL Server");
const QString CConnectDlg::kSqliteEntry = QStringLiteral("Select SQLite Database");

void KindComboBox::hidePopup() {
    QComboBox::hidePopup();
    emit listClosed();
}

CConnectDlg::CConnectDlg(QWidget* parent) : QDialog(parent) {
    EnableBackgroundDrag(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(386, 293);
    setWindowTitle(QStringLiteral("Tirvasso"));

    connectButton_ = PlaceControl(new CSkinButton(QStringLiteral("&Connect"), this), 1, dlu::Rect(60, 121, 59, 38));
    closeButton_ = PlaceControl(new CSkinButton(QStringLiteral("Close"), this), 2, dlu::Rect(133, 121, 59, 38));
    serverBox_ = PlaceControl(new QLineEdit(this), 1010, dlu::Rect(115, 18, 104, 16));
    loginBox_ = PlaceControl(new QLineEdit(this), 1011, dlu::Rect(115, 46, 104, 16));
    passwordBox_ = PlaceControl(new QLineEdit(this), 1012, dlu::Rect(115, 74, 104, 16));
    passwordBox_->setEchoMode(QLineEdit::Password);
    windowsAuthBox_ = PlaceControl(new QCheckBox(this), 1013, dlu::Rect(116, 98, 8, 8));
    loginLabel_ = PlaceControl(new CTransparentStatic(QStringLiteral("&Login"), this), 1045, dlu::Rect(0, 50, 102, 17));
    loginLabel_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    loginLabel_->setBuddy(loginBox_);
    passwordLabel_ = PlaceControl(new CTransparentStatic(QStringLiteral("&Password"), this), 1046, dlu::Rect(6, 77, 94, 16));
    passwordLabel_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    passwordLabel_->setBuddy(passwordBox_);
    windowsAuthLabel_ =
        PlaceControl(new CTransparentStatic(QStringLiteral("Use &Win Authentication"), this), 1047, dlu::Rect(7, 98, 101, 18));
    windowsAuthLabel_->setBuddy(windowsAuthBox_);
    kindBox_ = PlaceControl(new KindComboBox(this), 1059, dlu::Rect(10, 17, 91, 16));
    hiddenLabel_ = PlaceControl(new CTransparentStatic(QStringLiteral("&Select SQL Server"), this), 1035, dlu::Rect(7, 42, 62, 17));
    hiddenLabel_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    hiddenLabel_->hide();
    pickFileButton_ = PlaceControl(new CSkinButton(QStringLiteral("..."), this), 1014, dlu::Rect(229, 18, 11, 11));

    setTabOrder(connectButton_, closeButton_);
    setTabOrder(closeButton_, serverBox_);
    setTabOrder(serverBox_, loginBox_);
    setTabOrder(loginBox_, passwordBox_);
    setTabOrder(passwordBox_, windowsAuthBox_);
    setTabOrder(windowsAuthBox_, kindBox_);

    connect(connectButton_, &QPushButton::clicked, this, &CConnectDlg::OnOK);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
    connect(kindBox_, &KindComboBox::listClosed, this, &CConnectDlg::OnKindListClosed);
    connect(windowsAuthBox_, &QCheckBox::clicked, this, &CConnectDlg::OnWindowsAuthClicked);
    connect(pickFileButton_, &QPushButton::clicked, this, &CConnectDlg::OnPickDatabaseFile);
}

bool CConnectDlg::OnInitDialog() {
    serverBox_->setText(DbSession().serverName);
    loginBox_->clear();
    passwordBox_->clear();
    windowsAuthBox_->setChecked(false);

    closeButton_->SetStandardLook();
    connectButton_->SetStandardLook();
    pickFileButton_->hide();

    const QFont font = SkinFont(22);
    for (QWidget* control : std::initializer_list<QWidget*>{closeButton_, connectButton_, hiddenLabel_, loginLabel_,
                                                            passwordLabel_, windowsAuthLabel_, windowsAuthBox_,
                                                            loginBox_, passwordBox_, serverBox_})
        control->setFont(font);

    FitFontToWidth(windowsAuthLabel_, windowsAuthLabel_->text());

    if (serverBox_->text().isEmpty()) serverBox_->setText(ReadLastServer());

    kindBox_->clear();
    kindBox_->addItem(kSqlServerEntry);
    kindBox_->addItem(kMySqlEntry);
    kindBox_->addItem(kSqliteEntry);
    kindBox_->setCurrentIndex(-1);
    kindBox_->setFont(font);
    return true;
}

int CConnectDlg::DoModal() {
    OnInitDialog();
    return RunModal(*this);
}

QString CConnectDlg::ReadLastServer() {
    RegistryKey key = RegistryKey::Create(kTirvassoKey);
    const auto value = key.QueryValue(kLastServerValue);
    if (value && value->size() < kLastServerBuffer) return QString::fromUtf8(*value);
    // Missing, or too long for the buffer: start afresh with an empty value.
    key.SetValue(kLastServerValue, QByteArray());
    return QString();
}

void CConnectDlg::StoreLastServer(const QString& server) {
    QByteArray bytes = server.toUtf8();
    if (bytes.size() > kLastServerBuffer - 1) {
        // At most 99 bytes, cut on a character boundary.
        QString cut = server;
        while (cut.toUtf8().size() > kLastServerBuffer - 1) cut.chop(1);
        bytes = cut.toUtf8();
    }
    RegistryKey::Create(kTirvassoKey).SetValue(kLastServerValue, bytes);
}

void CConnectDlg::OnKindListClosed() {
    const QString text = kindBox_->currentText();
    if (text == kSqlServerEntry) {
        windowsAuthBox_->setEnabled(true);
        serverKind = SqlServer;
    } else if (text == kSqliteEntry) {
        windowsAuthBox_->setEnabled(false);
        serverKind = Sqlite;
    } else {
        windowsAuthBox_->setEnabled(false);
        serverKind = MySql;
    }
    pickFileButton_->setVisible(serverKind == Sqlite);
}

void CConnectDlg::OnWindowsAuthClicked() {
    const bool checked = windowsAuthBox_->isChecked();
    loginBox_->setEnabled(!checked);
    passwordBox_->setEnabled(!checked);
}

void CConnectDlg::OnPickDatabaseFile() {
    QFileDialog chooser(this, QStringLiteral("select SQLite database..."), serverBox_->text(),
                        QStringLiteral("SQLite databases (*.db *.sqlite *.sqlite3);;all files (*)"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::ExistingFile);
    if (RunModal(chooser) == QDialog::Accepted && !chooser.selectedFiles().isEmpty())
        serverBox_->setText(chooser.selectedFiles().constFirst());
}

void CConnectDlg::TakeControlValues() {
    DbSession().serverName = serverBox_->text();
    login = loginBox_->text();
    password = passwordBox_->text();
    useWindowsAuth = windowsAuthBox_->isChecked() ? 1 : 0;
}

void CConnectDlg::OnOK() {
    TakeControlValues();
    if (DbSession().serverName.isEmpty()) {
        ShowMessageBox(QStringLiteral("No SQL Server Selected!"));
        return;
    }
    if (kindBox_->currentIndex() < 0) {
        ShowMessageBox(QStringLiteral("Server type is not selected!"));
        return;
    }
    std::int32_t connected = 0;
    const QString& server = DbSession().serverName;
    if (serverKind == SqlServer)
        connected = ConnectSqlServer(DbSession().connection, server, useWindowsAuth, login, password);
    else if (serverKind == MySql)
        connected = ConnectMySql(DbSession().connection, server, login, password);
    else if (serverKind == Sqlite)
        connected = ConnectSqlite(DbSession().connection, server);
    if (!connected) return;

    StoreLastServer(server);
    accept();
}

void CConnectDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    QDialog::keyPressEvent(event);
}

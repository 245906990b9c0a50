#include "dialogs/ConnectDlg.h"

#include "db/Connect.h"
#include "db/ConnectSession.h"
#include "db/DbSession.h"
#include "db/ado/ConnectionText.h"
#include "dialogs/FailureBox.h"
#include "platform/ControlIds.h"
#include "platform/DialogUnits.h"
#include "platform/Registry.h"
#include "skin/ModalDialog.h"
#include "skin/PlaceControl.h"
#include "skin/SkinBitmaps.h"
#include "skin/SkinButton.h"
#include "skin/SkinFont.h"
#include "skin/TargetCheckBox.h"
#include "skin/TransparentStatic.h"
#include "skin/WindowSkin.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>

namespace {

// The captions name the letter that takes the focus to their box.
constexpr unsigned kMnemonicLabel = control_style::kStaticLeft;

const QString kLastServerValue = QStringLiteral("LastSQLServer");

// The Windows check box: the template's 8 x 8 dialog units make a box of 12 x 13 pixels, smaller
// than any style's indicator; it is drawn whole at this size, in a target of kAuthTarget pixels
// around the middle of the template's box.
constexpr int kAuthIndicator = 16;
constexpr int kAuthTarget = 24;

QRect AroundMiddleOf(const QRect& rect, int side) {
    const QPoint middle = rect.center();
    return QRect(middle.x() - (side - 1) / 2, middle.y() - (side - 1) / 2, side, side);
}

// The closed kind box shows each entry whole: in the skin face, as large as the room the style
// leaves for the text allows for the widest entry (QComboBox cuts the text at that room).
QFont FitClosedBoxToEntries(KindComboBox* box) {
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    const int room = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width() - 2;
    QFont font = box->font();
    const auto fits = [box, room](const QFont& candidate) {
        const QFontMetrics metrics(candidate);
        for (int row = 0; row < box->count(); ++row)
            if (metrics.horizontalAdvance(box->ClosedPrefix() + box->itemText(row)) > room) return false;
        return true;
    };
    while (font.pixelSize() > 8 && !fits(font)) font.setPixelSize(font.pixelSize() - 1);
    return font;
}

// The open kind list is as wide as its widest entry needs in the list's own font, and never
// narrower than the closed box, so every entry shows whole.
void WidenListToEntries(QComboBox* box, const QFont& font) {
    QAbstractItemView* list = box->view();
    list->setFont(font);
    list->setTextElideMode(Qt::ElideNone);
    int widest = list->sizeHintForColumn(0);
    for (int row = 0; row < box->count(); ++row)
        widest = std::max(widest, list->fontMetrics().horizontalAdvance(box->itemText(row)));
    // Room for the list's frame, the item margins and a scroll bar, should one appear.
    const int extra = 2 * list->frameWidth() + 2 * box->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) +
                      box->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumWidth(std::max(box->width(), widest + extra));
}
}  // namespace

const QString CConnectDlg::kSqlServerEntry = QStringLiteral("Select SQL Server");
const QString CConnectDlg::kMySqlEntry = QStringLiteral("Select MySQL Server");
const QString CConnectDlg::kSqliteEntry = QStringLiteral("Select SQLite Database");
const QString CConnectDlg::kPostgreSqlEntry = QStringLiteral("Select PostgreSQL Server");
const QString CConnectDlg::kEncryptionPrefix = QStringLiteral("encryption: ");

void KindComboBox::SetClosedPrefix(const QString& prefix) {
    closedPrefix_ = prefix;
    update();
}

void KindComboBox::SetClosedFont(const QFont& font) {
    closedFont_ = font;
    update();
}

// As QComboBox paints itself, with the entry shown in the closed box's own font.
void KindComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    option.currentText = closedPrefix_ + option.currentText;
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    if (closedFont_) painter.setFont(*closedFont_);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void KindComboBox::hidePopup() {
    QComboBox::hidePopup();
    // Qt closes the list before it makes the clicked or entered entry current; the choice itself
    // arrives through currentIndexChanged right after this.
    emit listClosed();
}

CConnectDlg::CConnectDlg(DbSession& session, MessageBoxPresenter presenter, QWidget* parent)
    : QDialog(parent), skin_(new WindowSkin(this, WindowSkin::Icon::None)), session_(session), presenter_(std::move(presenter)) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setFixedSize(386, 293);
    setWindowTitle(QStringLiteral("Tirvasso"));

    connectButton_ = PlaceControl(new CSkinButton(QStringLiteral("&Connect"), this), 1, dlu::Rect(60, 121, 59, 38));
    closeButton_ = PlaceControl(new CSkinButton(QStringLiteral("Close"), this), 2, dlu::Rect(133, 121, 59, 38));
    serverBox_ = PlaceControl(new QLineEdit(this), 1010, dlu::Rect(115, 18, 104, 16));
    loginBox_ = PlaceControl(new QLineEdit(this), 1011, dlu::Rect(115, 46, 104, 16));
    passwordBox_ = PlaceControl(new QLineEdit(this), 1012, dlu::Rect(115, 74, 104, 16));
    passwordBox_->setEchoMode(QLineEdit::Password);
    windowsAuthBox_ =
        PlaceControl(new TargetCheckBox(kAuthIndicator, this), 1013, AroundMiddleOf(dlu::Rect(116, 98, 8, 8), kAuthTarget));
    loginLabel_ =
        PlaceControl(new CTransparentStatic(QStringLiteral("&Login"), this, kMnemonicLabel), 1045, dlu::Rect(0, 50, 102, 17));
    loginLabel_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    loginLabel_->setBuddy(loginBox_);
    passwordLabel_ =
        PlaceControl(new CTransparentStatic(QStringLiteral("&Password"), this, kMnemonicLabel), 1046, dlu::Rect(6, 77, 94, 16));
    passwordLabel_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    passwordLabel_->setBuddy(passwordBox_);
    windowsAuthLabel_ = PlaceControl(new CTransparentStatic(QStringLiteral("Use &Win Authentication"), this, kMnemonicLabel),
                                     1047, dlu::Rect(7, 98, 101, 18));
    windowsAuthLabel_->setBuddy(windowsAuthBox_);
    windowsAuthLabel_->SetClickTarget(windowsAuthBox_);
    // Wider than the template's 91 dialog units, to the dialog's left margin and up to the server
    // box, so that the entries need less of a smaller font to show whole.
    kindBox_ = PlaceControl(new KindComboBox(this), 1059, dlu::Rect(5, 17, 105, 16));
    // The two boxes without a label of their own, named for assistive technology.
    serverBox_->setAccessibleName(QStringLiteral("Server"));
    kindBox_->setAccessibleName(QStringLiteral("Server kind"));
    hiddenLabel_ = PlaceControl(new CTransparentStatic(QStringLiteral("&Select SQL Server"), this, kMnemonicLabel), 1035,
                                dlu::Rect(7, 42, 62, 17));
    hiddenLabel_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    hiddenLabel_->hide();
    pickFileButton_ = PlaceControl(new CSkinButton(QStringLiteral("..."), this), 1014, dlu::Rect(229, 18, 11, 11));
    // Beside the login fields, in the room right of the Windows check box: how the link is
    // protected, and the CAs that verify the server.
    encryptionBox_ = PlaceControl(new KindComboBox(this), 1060, dlu::Rect(126, 96, 80, 16));
    encryptionBox_->setAccessibleName(QStringLiteral("Encryption"));
    encryptionBox_->setToolTip(QStringLiteral("How the link to the server is protected"));
    encryptionBox_->SetClosedPrefix(kEncryptionPrefix);
    caFileButton_ = PlaceControl(new CSkinButton(QStringLiteral("CA"), this), 1061, dlu::Rect(208, 96, 24, 16));
    caFileButton_->setAccessibleName(QStringLiteral("Trusted CAs"));

    setTabOrder(connectButton_, closeButton_);
    setTabOrder(closeButton_, serverBox_);
    setTabOrder(serverBox_, loginBox_);
    setTabOrder(loginBox_, passwordBox_);
    setTabOrder(passwordBox_, windowsAuthBox_);
    setTabOrder(windowsAuthBox_, kindBox_);
    setTabOrder(kindBox_, encryptionBox_);
    setTabOrder(encryptionBox_, caFileButton_);

    connect(connectButton_, &QPushButton::clicked, this, &CConnectDlg::OnOK);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
    // The kind follows the entry shown, however it was chosen (click, Enter in the open list,
    // arrow keys or a typed letter on the closed one); closing the list without a choice counts too.
    connect(kindBox_, &KindComboBox::listClosed, this, &CConnectDlg::OnKindChosen);
    connect(kindBox_, &QComboBox::currentIndexChanged, this, &CConnectDlg::OnKindChosen);
    connect(windowsAuthBox_, &QCheckBox::clicked, this, &CConnectDlg::OnWindowsAuthClicked);
    connect(pickFileButton_, &QPushButton::clicked, this, &CConnectDlg::OnPickDatabaseFile);
    connect(caFileButton_, &QPushButton::clicked, this, &CConnectDlg::OnPickCaFile);
    connect(serverBox_, &QLineEdit::editingFinished, this, &CConnectDlg::OnServerEdited);
    connect(encryptionBox_, &QComboBox::currentIndexChanged, this, [this](int row) {
        if (const auto mode = ado::EncryptionFromName(encryptionBox_->itemText(row))) linkSecurity.encryption = *mode;
    });
}

// QDialog's destructor hides the children, which closes a list left open and so emits listClosed:
// by then this part of the object is gone, and OnKindChosen must not run on it.
CConnectDlg::~CConnectDlg() {
    disconnect(kindBox_, nullptr, this, nullptr);
    disconnect(encryptionBox_, nullptr, this, nullptr);
    disconnect(serverBox_, nullptr, this, nullptr);
}

bool CConnectDlg::OnInitDialog() {
    serverBox_->setText(session_.serverName);
    loginBox_->clear();
    passwordBox_->clear();
    windowsAuthBox_->setChecked(false);

    skin_->Load(skin_ids::ConnectBackground);
    skin_->BuildRegion();
    closeButton_->SetStandardLook();
    connectButton_->SetStandardLook();
    // The skin's button face is artwork of the big buttons' size, which a button this small
    // would show cut off: it keeps the skin's colours with a drawn border instead.
    caFileButton_->SetBorderDrawing(true, false);
    caFileButton_->SetStateColour(int(CSkinButton::StateColour::TextHover), Qt::black, false);
    caFileButton_->SetStateColour(int(CSkinButton::StateColour::TextNormal), Qt::black, false);
    pickFileButton_->hide();
    skin_->ApplyRegion();
    PutOnWindowColour(windowsAuthBox_);

    const QFont font = SkinFont(22);
    for (QWidget* control :
         std::initializer_list<QWidget*>{closeButton_, connectButton_, hiddenLabel_, loginLabel_, passwordLabel_,
                                         windowsAuthLabel_, windowsAuthBox_, loginBox_, passwordBox_, serverBox_})
        control->setFont(font);

    FitFontToWidth(windowsAuthLabel_, windowsAuthLabel_->text());

    if (serverBox_->text().isEmpty()) serverBox_->setText(ReadLastServer());

    {
        // Filling the list is no choice of the user's.
        const QSignalBlocker quiet(kindBox_);
        kindBox_->clear();
        kindBox_->addItem(kSqlServerEntry);
        kindBox_->addItem(kMySqlEntry);
        kindBox_->addItem(kSqliteEntry);
        kindBox_->addItem(kPostgreSqlEntry);
        kindBox_->setCurrentIndex(-1);
    }
    kindBox_->setFont(font);
    kindBox_->SetClosedFont(FitClosedBoxToEntries(kindBox_));
    WidenListToEntries(kindBox_, font);

    {
        const QSignalBlocker quiet(encryptionBox_);
        encryptionBox_->clear();
        for (ado::Encryption mode : {ado::Encryption::Disable, ado::Encryption::Prefer, ado::Encryption::Require,
                                     ado::Encryption::VerifyCa, ado::Encryption::VerifyFull})
            encryptionBox_->addItem(ado::EncryptionName(mode));
    }
    encryptionBox_->setFont(font);
    encryptionBox_->SetClosedFont(FitClosedBoxToEntries(encryptionBox_));
    WidenListToEntries(encryptionBox_, font);
    caFileButton_->setFont(SkinFont(16));
    OnServerEdited();
    return true;
}

int CConnectDlg::DoModal() {
    OnInitDialog();
    return RunModal(*this);
}

// The whole name is kept, however long: a name cut short would name another server (or none) and
// the next connect would fail.
QString CConnectDlg::ReadLastServer() {
    RegistryKey key = RegistryKey::Create(kTirvassoKey);
    if (const auto value = key.QueryValue(kLastServerValue)) return QString::fromUtf8(*value);
    // First run: start with an empty value.
    key.SetValue(kLastServerValue, QByteArray());
    return QString();
}

void CConnectDlg::StoreLastServer(const QString& server) {
    RegistryKey::Create(kTirvassoKey).SetValue(kLastServerValue, server.toUtf8());
}

void CConnectDlg::OnKindChosen() {
    const QString text = kindBox_->currentText();
    if (text == kSqlServerEntry) {
        windowsAuthBox_->setEnabled(true);
        serverKind = SqlServer;
    } else if (text == kSqliteEntry) {
        windowsAuthBox_->setEnabled(false);
        serverKind = Sqlite;
    } else if (text == kPostgreSqlEntry) {
        windowsAuthBox_->setEnabled(false);
        serverKind = PostgreSql;
    } else {
        windowsAuthBox_->setEnabled(false);
        serverKind = MySql;
    }
    pickFileButton_->setVisible(serverKind == Sqlite);
    // A SQLite file has no link to protect.
    encryptionBox_->setEnabled(serverKind != Sqlite);
    caFileButton_->setEnabled(serverKind != Sqlite);
}

void CConnectDlg::OnServerEdited() {
    linkSecurity = ReadLinkSecurity(serverBox_->text());
    ShowLinkSecurity();
}

void CConnectDlg::ShowLinkSecurity() {
    {
        const QSignalBlocker quiet(encryptionBox_);
        encryptionBox_->setCurrentIndex(encryptionBox_->findText(ado::EncryptionName(linkSecurity.encryption)));
    }
    caFileButton_->SetToolTipText(linkSecurity.caFile.isEmpty() ? QStringLiteral("Trusted CAs: the system's store")
                                                                : QStringLiteral("Trusted CAs: ") + linkSecurity.caFile);
}

void CConnectDlg::OnPickCaFile() {
    // With a file chosen, the same button leads back to the system's store.
    if (!linkSecurity.caFile.isEmpty() &&
        presenter_.AskYesNo(QStringLiteral("The trusted CAs are those of %1.\nUse the system's trusted CAs instead?")
                                .arg(QDir::toNativeSeparators(linkSecurity.caFile))) == MessageBoxAnswer::Yes) {
        linkSecurity.caFile.clear();
        ShowLinkSecurity();
        return;
    }
    QFileDialog chooser(this, QStringLiteral("select trusted CA certificates..."), linkSecurity.caFile,
                        QStringLiteral("CA certificates (*.pem *.crt *.cer);;all files (*)"));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::ExistingFile);
    if (RunModal(chooser) == QDialog::Accepted && !chooser.selectedFiles().isEmpty()) {
        linkSecurity.caFile = chooser.selectedFiles().constFirst();
        ShowLinkSecurity();
    }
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
    session_.serverName = serverBox_->text();
    login = loginBox_->text();
    password = passwordBox_->text();
    useWindowsAuth = windowsAuthBox_->isChecked() ? 1 : 0;
}

void CConnectDlg::OnOK() {
    TakeControlValues();
    if (session_.serverName.isEmpty()) {
        presenter_.Show(QStringLiteral("No SQL Server Selected!"));
        return;
    }
    if (kindBox_->currentIndex() < 0) {
        presenter_.Show(QStringLiteral("Server type is not selected!"));
        return;
    }
    const QString server = session_.serverName;
    ConnectFailure failure = ConnectFailure::None;
    const std::optional<std::int32_t> connected =
        ConnectSession(session_, serverKind, server, useWindowsAuth, login, password, &failure, linkSecurity);
    // Cancelled: the session is as it was, and the dialog stays.
    if (!connected) return;
    if (!*connected) {
        if (failure == ConnectFailure::DriverMissing)
            presenter_.Show(DriverMissingText(serverKind));
        else
            ShowFailure(presenter_, ConnectFailedText(), session_.runLog);
        return;
    }

    StoreLastServer(server);
    if (serverKind != Sqlite) StoreLinkSecurity(server, linkSecurity);
    accept();
}

void CConnectDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOK();
        return;
    }
    QDialog::keyPressEvent(event);
}

#pragma once
// The About box: the version and three lines of product information over a banner.

#include <QDialog>

class CTransparentStatic;
class WindowSkin;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    int DoModal();
    bool OnInitDialog();
    // Where this run's log goes (empty: it writes none), shown on the box's bottom line.
    void SetRunLogPath(const QString& path);

    // The three information lines: the maker's notice, the rights, where to write.
    static const QString kNoticeLine;
    static const QString kRightsLine;
    static const QString kContactLine;

protected:
    // No button takes Enter here: it ends the box like Escape.
    void keyPressEvent(QKeyEvent* event) override;

private:
    WindowSkin* skin_;
    CTransparentStatic* versionLabel_;
    CTransparentStatic* contactLabel_;
    CTransparentStatic* noticeLabel_;
    CTransparentStatic* rightsLabel_;
    CTransparentStatic* runLogLabel_;
    QString runLogPath_;
};

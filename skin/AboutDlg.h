#pragma once
// The About box: the version and three lines of product information over a banner.

#include <QDialog>

class CTransparentStatic;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    int DoModal();
    bool OnInitDialog();

protected:
    // No button takes Enter here: it ends the box like Escape.
    void keyPressEvent(QKeyEvent* event) override;

private:
    CTransparentStatic* versionLabel_;
    CTransparentStatic* contactLabel_;
    CTransparentStatic* noticeLabel_;
    CTransparentStatic* rightsLabel_;
};

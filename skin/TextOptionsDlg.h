#pragma once
// The text options dialog: how text content is read (raw or RTF, Unicode or not) and how it is saved.

#include <QDialog>
#include <cstdint>

class QButtonGroup;
class QCheckBox;
class QRadioButton;
class CSkinButton;
class CSkinGroupBox;
class CTransparentStatic;
class WindowSkin;

class CTextOptionsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CTextOptionsDlg(QWidget* parent = nullptr);

    // Values exchanged with the controls: put into them at start-up, taken back by "Ok" only.
    std::int32_t unicodeFlag = 0;
    std::int32_t displayChoice = 0;  // 0 "Raw &text", 1 "&RTF text"
    std::int32_t saveChoice = 0;     // 0 "ASCII", 1 "Unicode"

    int DoModal();
    bool OnInitDialog();
    void OnOK();

private:
    WindowSkin* skin_;
    QCheckBox* unicodeBox_;
    QRadioButton* rawButton_;
    QRadioButton* rtfButton_;
    QRadioButton* asciiButton_;
    QRadioButton* unicodeSaveButton_;
    QButtonGroup* displayGroup_;
    QButtonGroup* saveGroup_;
    CSkinButton* okButton_;
    CSkinButton* cancelButton_;
    CSkinGroupBox* displayBox_;
    CSkinGroupBox* saveBox_;
    CTransparentStatic* assumeLabel_;
    CTransparentStatic* saveLabel_;
};

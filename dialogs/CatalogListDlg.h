#pragma once
// The three list dialogs that pick a database, a user table and a media column from the
// connected server's own catalog. They share one window and differ in what they list.

#include "db/Catalog.h"
#include "platform/MessageBoxes.h"

#include <QDialog>
#include <cstdint>
#include <optional>

class DbSession;
class QListWidget;

class CSkinButton;
class CTransparentStatic;
class WindowSkin;

class CCatalogListDlg : public QDialog {
    Q_OBJECT
public:
    // Initialises the dialog and runs it modally. A dialog whose list could not be filled ends
    // at once with Rejected, before the user sees it.
    int DoModal();

    QListWidget* List() const { return list_; }

protected:
    // The dialog tells the user through the presenter of its owner.
    CCatalogListDlg(DbSession& session, MessageBoxPresenter presenter, QWidget* parent);

    virtual bool OnInitDialog();
    virtual void OnOK() = 0;
    // The heading above the list and the rows to show; std::nullopt when the list cannot be filled.
    virtual QString Heading() const = 0;
    virtual std::optional<QList<CatalogRow>> FetchRows(CatalogFailure* failure) const = 0;

    // The selected entry's text and item value; false when nothing is selected.
    bool SelectedEntry(QString* name, std::int32_t* itemValue) const;

    void keyPressEvent(QKeyEvent* event) override;

private:
    bool FillList();

    WindowSkin* skin_;
    MessageBoxPresenter presenter_;

protected:
    DbSession& session_;

private:
    QListWidget* list_;
    CTransparentStatic* heading_;
    CSkinButton* closeButton_;
    CSkinButton* selectButton_;
};

class CDatabaseListDlg : public CCatalogListDlg {
    Q_OBJECT
public:
    CDatabaseListDlg(DbSession& session, MessageBoxPresenter presenter, QWidget* parent = nullptr)
        : CCatalogListDlg(session, std::move(presenter), parent) {}
    QString databaseName;

protected:
    void OnOK() override;
    QString Heading() const override { return QStringLiteral("Found these databases:"); }
    std::optional<QList<CatalogRow>> FetchRows(CatalogFailure* failure) const override {
        return ListDatabases(session_, failure);
    }
};

class CTableListDlg : public CCatalogListDlg {
    Q_OBJECT
public:
    CTableListDlg(DbSession& session, MessageBoxPresenter presenter, QString database, QWidget* parent = nullptr)
        : CCatalogListDlg(session, std::move(presenter), parent), databaseName_(std::move(database)) {}
    QString tableName;
    std::int32_t tableId = -1;

protected:
    void OnOK() override;
    QString Heading() const override { return QStringLiteral("Found these user tables:"); }
    std::optional<QList<CatalogRow>> FetchRows(CatalogFailure* failure) const override {
        return ListTables(session_, databaseName_, failure);
    }

private:
    QString databaseName_;
};

class CColumnListDlg : public CCatalogListDlg {
    Q_OBJECT
public:
    CColumnListDlg(DbSession& session, MessageBoxPresenter presenter, QString database, std::int32_t tableIdentifier,
                   QString table, QWidget* parent = nullptr)
        : CCatalogListDlg(session, std::move(presenter), parent),
          databaseName_(std::move(database)),
          tableId_(tableIdentifier),
          tableName_(std::move(table)) {}
    QString columnName;
    std::int32_t mediaKind = -1;

protected:
    void OnOK() override;
    QString Heading() const override { return QStringLiteral("Found these media columns:"); }
    std::optional<QList<CatalogRow>> FetchRows(CatalogFailure* failure) const override {
        return ListMediaColumns(session_, databaseName_, tableId_, tableName_, failure);
    }

private:
    QString databaseName_;
    std::int32_t tableId_;
    QString tableName_;
};

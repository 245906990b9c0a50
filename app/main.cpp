#include "app/QtMessageBoxPresenter.h"
#include "app/ViewerApp.h"
#include "skin/ToolTipStyle.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include <cstdio>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tirvasso"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tirvasso: view and edit pictures, sound, video and text kept in database columns."));
    parser.addHelpOption();
    const QCommandLineOption setAppDir(QStringLiteral("set-app-dir"),
                                       QStringLiteral("Record DIR as the folder of the run log and the help file, then exit."),
                                       QStringLiteral("DIR"));
    parser.addOption(setAppDir);
    AddPreselectionOptions(parser);
    parser.process(application);

    QString error;
    const std::optional<Preselection> preselection = ReadPreselection(parser, &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "tirvasso: %s\n", qPrintable(error));
        return 2;
    }

    if (parser.isSet(setAppDir)) {
        const QString folder = QDir(parser.value(setAppDir)).absolutePath();
        if (!RegistryKey::Create(kTirvassoKey).SetValue(QStringLiteral("appDir"), QFile::encodeName(folder))) {
            std::fprintf(stderr, "tirvasso: cannot write %s\n", qPrintable(RegistryFilePath()));
            return 1;
        }
        return 0;
    }

    QApplication::setStyle(new ToolTipStyle);
    InstallQtMessageBoxPresenter();
    CViewerApp viewer;
    return viewer.InitInstance(preselection);
}

#include "CommandLine.h"
#include "Console.h"
#include "platform/ApplicationAdditions.h"
#include "platform/PendingWork.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

bool verbose = false;

// The diagnostic lines of the core are for --verbose: without it only real
// failures reach the terminal, so the command's own sentences stay readable.
void printMessage(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (verbose || type == QtCriticalMsg || type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(message));
    }
}

} // namespace

int main(int argc, char **argv)
{
    ApplicationAdditions::returnLargeBuffersToSystem();
    ApplicationAdditions::keepCryptoStateUntilExit();
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("norvi"));
    QCoreApplication::setApplicationVersion(QStringLiteral(NORVI_VERSION));

    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (!arguments.isEmpty() &&
        (arguments.first() == QLatin1String("--verbose") || arguments.first() == QLatin1String("-v"))) {
        verbose = true;
        arguments.removeFirst();
    }
    qInstallMessageHandler(printMessage);

    Console console;
    CommandLine commandLine(console);
    const int status = commandLine.run(arguments);
    // What a command let go of on its way out (a run, its session's network
    // objects and threads) ends now, before the program's statics go.
    PendingWork::waitUntilNoneLeft();
    return status;
}

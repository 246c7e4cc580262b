// velna-server: the local server for people. Serves the web site's sign-in pages, the authentication service
// and the backend on one loopback address, keeping its users and sessions in a state file.
#include "ServerAssistant.h"
#include "ServerDemo.h"
#include "ServerFaultText.h"
#include "ServerInk.h"
#include "ServerListener.h"
#include "ServerModules.h"
#include "ServerSharing.h"
#include "ServerState.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSaveFile>

#include <cstdio>

using namespace LocalServer;

namespace {

// A public name for a demo user: the address's part before the "@" as one DNS label.
QString demoHandle(const QString& email) {
    QString label;
    // The ranges are plain ASCII, so accented and non-Latin letters become hyphens too, as a DNS
    // label needs.
    for (const QChar c : email.section(u'@', 0, 0).toLower())
        label += (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ? c : QChar(u'-');
    // One pass turns "----" into "--", as replace() does not look again at what it has put in;
    // hence the loop.
    while (label.contains(QStringLiteral("--")))
        label.replace(QStringLiteral("--"), QStringLiteral("-"));
    // 63 characters is the DNS limit for a label. The cut comes before the trimming below, since
    // it can leave a hyphen at the new end.
    label = label.left(63);
    while (label.startsWith(u'-'))
        label.remove(0, 1);
    while (label.endsWith(u'-'))
        label.chop(1);
    // An address with no ASCII letter or digit before the "@" has nothing left by now.
    return label.isEmpty() ? QStringLiteral("demo") : label;
}

// QSaveFile writes to a temporary file and puts it in the place of the old one in commit(), so a
// write that fails half way leaves the last good state file as it was.
bool save(const State& state, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // Tokens and the signing key are in it: for this user's eyes only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The result of write() can go unread: QSaveFile remembers a write error, and commit() then
    // returns false.
    file.write(QJsonDocument(state.save()).toJson());
    return file.commit();
}

} // namespace

// Returns 2 for a bad fault rule or port, 1 when the state file cannot be read or the port cannot
// be opened, and otherwise what the event loop ends with. The rules and the port are checked
// before the state file is touched.
int main(int argc, char** argv) {
    // No windows: the GUI module is there for the demo handout's PDF writer and its fonts.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform plugin is chosen while this object is constructed, so the variable above has to
    // be set by then; on a machine without a display the start would otherwise fail.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velna-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "The local server Velna signs in and syncs with.\n"
        "\n"
        "Fault rules make it fail on purpose, to try Velna against a failing server:\n"
        "  KIND[=VALUE][:COUNT]@PATH[#FUNCTION]\n"
        "  KIND      status[=STATUS]        an error reply (STATUS 100-599, default 500)\n"
        "            refusal=CODE[/STATUS]  a refusal with CODE (default status 400)\n"
        "            delay=MS               carried out after MS milliseconds (at most 600000)\n"
        "            notJson, html          200 with text that is not JSON, or a web page\n"
        "            dropBefore, dropAfter  the connection closes before, or after, the request is carried "
        "out\n"
        "            partial                carried out; half of the reply is sent, then the connection "
        "closes\n"
        "            hold                   waits, not carried out, until released (below)\n"
        "            expiredToken, missingToken  the request's token counts as expired, or missing\n"
        "  COUNT     how many matching requests it applies to (default 1; * for all)\n"
        "  PATH      the request path without its leading /; * matches any run of characters\n"
        "  FUNCTION  only calls of this backend function\n"
        "  e.g. dropAfter@api/mutation#sync:push   status=503:*@api/*   hold@v1/client/sessions/*/remove\n"
        "\n"
        "While it runs, requests from this computer change the rules:\n"
        "  curl http://127.0.0.1:PORT/_faults                           the rules in force\n"
        "  curl --data-binary 'RULE' http://127.0.0.1:PORT/_faults      adds rules, one per line\n"
        "  curl -X DELETE http://127.0.0.1:PORT/_faults                 clears them\n"
        "  curl -X POST http://127.0.0.1:PORT/_faults/release           carries out the held requests"));
    parser.addHelpOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (default 8790; 0 picks a free one)."),
        QStringLiteral("port"), QStringLiteral("8790"));
    const QCommandLineOption stateOption(QStringLiteral("state"), QStringLiteral("State file."),
                                         QStringLiteral("file"));
    const QCommandLineOption lifetimeOption(QStringLiteral("token-lifetime"),
                                            QStringLiteral("Seconds a backend token lives (default 60)."),
                                            QStringLiteral("seconds"), QStringLiteral("60"));
    const QCommandLineOption rotateOption(QStringLiteral("rotate-client-tokens"),
                                          QStringLiteral("Hand out a new client token with every reply."));
    const QCommandLineOption demoOption(
        QStringLiteral("demo"),
        QStringLiteral(
            "Give the user of this e-mail address (made when new) a demo handwriting notebook and a "
            "public name for published pages."),
        QStringLiteral("email"));
    const QCommandLineOption echoOption(
        QStringLiteral("echo-delay"),
        QStringLiteral("Milliseconds between the words the assistant echoes back (default 80)."),
        QStringLiteral("ms"), QStringLiteral("80"));
    const QCommandLineOption faultOption(
        QStringLiteral("fault"), QStringLiteral("A fault rule (see above); the option may be repeated."),
        QStringLiteral("rule"));
    parser.addOptions(
        {portOption, stateOption, lifetimeOption, rotateOption, demoOption, echoOption, faultOption});
    // This ends the process by itself after --help, and on an unknown option or a missing value.
    parser.process(app);

    // The rules are parsed here but handed over further down, as the listener that takes them is
    // made only once the state is loaded.
    QList<Fault> faults;
    for (const QString& rule : parser.values(faultOption)) {
        const ParsedRule parsed = parseRule(rule);
        if (!parsed.fault) {
            std::fprintf(stderr, "velna-server: not a fault rule: %s: %s\n", qPrintable(rule),
                         qPrintable(parsed.error));
            return 2;
        }
        faults.append(*parsed.fault);
    }

    bool portOk = false;
    const uint port = parser.value(portOption).toUInt(&portOk);
    // Text, a negative number and an empty value all clear portOk. The upper bound matters for the
    // cast to quint16 below: 65536 would wrap to 0 and quietly pick a free port.
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "velna-server: not a port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    State state;
    // toInt() gives 0 for text that is not a number, so "abc", 0 and -5 all become a lifetime of
    // one second.
    state.tokenLifetime = qMax(1, parser.value(lifetimeOption).toInt());
    state.rotateClientTokens = parser.isSet(rotateOption);
    // The modules have to be installed before the first module lookup, which the next statement
    // makes and dereferences at once.
    installModules(state);
    // A value that is not a number ends as 0 here, no pause between the words, and not as the
    // default of 80.
    state.module<Assistant>()->echoDelayMs = qMax(0, parser.value(echoOption).toInt());

    const QString statePath = parser.value(stateOption);
    // Without --state nothing is loaded or written, and users and sessions last as long as the
    // process.
    if (!statePath.isEmpty()) {
        // QSaveFile does not create folders, so the first save into a new one would fail without
        // this.
        QDir().mkpath(QFileInfo(statePath).absolutePath());
        QFile file(statePath);
        // No file yet is an ordinary first start. A file that is there but cannot be read or
        // parsed stops the server, because going on with an empty state would overwrite it at the
        // next save.
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "velna-server: cannot read %s\n", qPrintable(statePath));
                return 1;
            }
            QJsonParseError error;
            const QJsonDocument saved = QJsonDocument::fromJson(file.readAll(), &error);
            if (error.error != QJsonParseError::NoError || !saved.isObject()) {
                std::fprintf(stderr, "velna-server: %s is not a state file\n", qPrintable(statePath));
                return 1;
            }
            state.load(saved.object());
        }
    }

    if (parser.isSet(demoOption)) {
        const QString email = parser.value(demoOption).trimmed();
        // The look-up comes after the load, so a user from an earlier run is found again and not
        // added a second time.
        const User* user = state.userByEmail(email);
        if (!user) user = &state.addUser(email, email.section(u'@', 0, 0));
        // A public name, so that the user can publish pages.
        SharingModule* sharing = state.module<SharingModule>();
        // A public name the user already has is kept, since published pages live under it.
        if (sharing->handle(user->id).isEmpty()) sharing->setHandle(user->id, demoHandle(email));
        // Once per user: a saved state keeps the first demo.
        if (!state.module<InkModule>()->hasFiles(user->id)) {
            const Demo::Notebook notebook =
                Demo::seed(state, user->id, double(QDateTime::currentMSecsSinceEpoch()));
            std::printf("Demo notebook %s for %s.\n", qPrintable(notebook.row.value("id").toString()),
                        qPrintable(email));
        }
    }

    Listener listener(state);
    // Bound to the loopback address, so other computers cannot connect. The cast loses nothing
    // after the range check above.
    if (!listener.listen(QHostAddress::LocalHost, quint16(port))) {
        std::fprintf(stderr, "velna-server: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    // Requests are served from the event loop, which starts at the end of main, so these rules are
    // in force for the first one.
    for (const Fault& fault : faults)
        listener.addFault(fault);
    // With --port 0 the real number is known only after listen(), hence listener.port() and not
    // the option's value.
    state.address = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(listener.port()));
    // The lambda refers to locals of main, which stay alive because exec() below returns only when
    // the server ends. A failed write is reported and the server goes on.
    listener.changed = [&] {
        if (!statePath.isEmpty() && !save(state, statePath))
            std::fprintf(stderr, "velna-server: cannot write %s\n", qPrintable(statePath));
        state.dirty = false;
    };

    std::printf("velna-server listening. Start Velna with:\n\nVELNA_SERVER=http://127.0.0.1:%u\n\n",
                unsigned(listener.port()));
    if (!statePath.isEmpty()) std::printf("State: %s\n", qPrintable(statePath));
    // Output to a pipe or a file is buffered in blocks; without the flush a script waiting for the
    // address would not see it while the server runs.
    std::fflush(stdout);
    return QCoreApplication::exec();
}

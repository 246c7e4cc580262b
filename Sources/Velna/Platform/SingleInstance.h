#pragma once
// One running Velna per user and library. A later start finds the running one through a per-user local
// socket, hands it its command-line arguments and exits, so links and launcher actions reach the window
// already open.

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The most a request may carry; longer ones are refused before sending and dropped unread.
    static constexpr qsizetype maxRequestBytes = 64 * 1024;
    static bool fits(const QStringList& arguments);

    // The socket for the library in `dataFolder`, in the user's runtime folder: it names the user and the
    // folder with its symbolic links resolved, so other users and other libraries (test runs with their own
    // data folders) each get their own instance, and every path to one folder reaches the same one.
    static QString serverName(const QString& dataFolder);

    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    const QString& name() const { return name_; }

    enum class Delivery {
        taken,    // the running instance has the arguments
        nobody,   // no instance listens on the name
        noAnswer, // one is there but did not take them in time
        tooLarge, // over maxRequestBytes: not sent
    };
    // Hands the arguments to the running instance.
    Delivery forward(const QStringList& arguments, int timeoutMs = 3000) const;

    // Becomes the running instance: later starts reach received(). A socket left behind by an instance that
    // died is replaced. False when another instance answers on the name or it cannot be taken.
    bool listen();

    enum class Outcome {
        forwarded,  // the running instance took the arguments
        listening,  // this is the running instance now
        tooLarge,   // the arguments are over maxRequestBytes; nothing was tried
        unanswered, // an instance runs but did not take them in time
        failed,     // none runs and the name cannot be taken
    };
    // What a start does: hands its arguments to the running instance, or else becomes it.
    Outcome start(const QStringList& arguments);
    bool isListening() const { return server.isListening(); }

Q_SIGNALS:
    // The arguments a later start handed over.
    void received(const QStringList& arguments);

private:
    void accept();
    // Whether an instance accepts connections on the name.
    bool answers() const;

    QString name_;
    QLocalServer server;
};

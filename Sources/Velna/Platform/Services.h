#pragma once
// Makes a note of text another application hands over. Desktops here have no system Services menu, so the
// provider is a method on the session D-Bus:
//   service "app.velna.Velna", object "/app/velna/Services", interface "app.velna.Services",
//   method newNote(s text) -> s error
// The answer is empty when a note was made, else the reason (in English). For example:
//   gdbus call --session --dest app.velna.Velna --object-path /app/velna/Services
//     --method app.velna.Services.newNote "# Plan"
// Main thread.

#include <QObject>
#include <QString>

#include <functional>

class Library;

class Services : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.velna.Services")
public:
    static constexpr char serviceName[] = "app.velna.Velna";
    static constexpr char objectPath[] = "/app/velna/Services";
    static constexpr char interfaceName[] = "app.velna.Services";
    static inline const QString nothingToNote = QStringLiteral("Nothing to make a note of.");

    // Writes to `library`, which must outlive it, and shows a note it made through `showNote`, given by
    // whoever makes the provider.
    Services(Library& library, std::function<void(const QString& noteId)> showNote,
             QObject* parent = nullptr);

    // Offers newNote on the session bus under the service name. False, with nothing offered, when there is no
    // session bus or another process holds the name.
    bool registerOnBus(const QString& service = QString::fromLatin1(serviceName));

    // Brings the application's window forward; set by whoever registers the provider.
    std::function<void()> bringToFront;

public Q_SLOTS:
    // Reads the text as Markdown into a new note at the top level of the library and shows it. Empty on
    // success.
    Q_SCRIPTABLE QString newNote(const QString& text);

private:
    Library& library;
    std::function<void(const QString& noteId)> showNote;
};

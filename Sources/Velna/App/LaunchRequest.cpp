/*
 * Sorts the arguments into two flags and a list of links in one pass; a repeated option changes
 * nothing, a repeated link is kept twice.
 */
#include "LaunchRequest.h"

LaunchRequest LaunchRequest::parse(const QStringList& arguments) {
    LaunchRequest request;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String(newNoteOption)) {
            request.newNote = true;
            continue;
        }
        if (argument == QLatin1String(backgroundOption)) {
            request.background = true;
            continue;
        }
        if (argument.startsWith(u'-')) continue;
        const QUrl url(argument, QUrl::StrictMode);
        // A plain file name such as "notes.txt" parses as a relative address; having no scheme, it
        // is dropped.
        if (url.isValid() && !url.scheme().isEmpty()) request.links.append(url);
    }
    return request;
}

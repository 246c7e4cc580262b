#pragma once
// The handwriting shown by notebook pages.

#include "Ink.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class NotebookModel : public QObject {
    Q_OBJECT
public:
    // Sample ink by page id, process-wide. While it is not empty, every notebook shows it instead of
    // downloading anything. Only the screenshot mode fills it. Main thread only.
    static QHash<QString, QList<InkItem>>& preview();
};

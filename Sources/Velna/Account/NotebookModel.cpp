#include "NotebookModel.h"

QHash<QString, QList<InkItem>>& NotebookModel::preview() {
    static QHash<QString, QList<InkItem>> pages;
    return pages;
}

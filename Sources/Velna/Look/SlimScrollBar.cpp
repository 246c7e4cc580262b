#include "SlimScrollBar.h"

#include <QColor>
#include <QScrollBar>

void slimScrollBar(QScrollBar* bar, const QColor& thumb) {
    bar->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 10px; margin: 12px 2px; }"
                       "QScrollBar::handle:vertical { background: rgba(%1, %2, %3, 90); border-radius: 3px;"
                       " min-height: 28px; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(thumb.red())
            .arg(thumb.green())
            .arg(thumb.blue()));
}

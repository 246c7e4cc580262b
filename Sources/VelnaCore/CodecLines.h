#pragma once
// The editor's delta cut into lines, and the document nodes a block of lines becomes: the two steps of
// Codec::fromDelta, shared by its plain and its kept-block conversion.

#include "Delta.h"
#include "JSON.h"

#include <QList>
#include <QString>

namespace CodecLines {

struct Run {
    QString text;
    DeltaAttrs a;
};

struct Para {
    QList<Run> runs;
    DeltaAttrs a;
    JSONObject pa; // the parsed preserved attributes of the line end
    bool ended = true; // by its "\n"
};

// One per line end, and one more for text after the last.
QList<Para> paragraphs(const QList<DeltaOp>& ops);
// The end of the lines that make one block (or one run of lists) starting at from.
qsizetype blockEnd(const QList<Para>& lines, qsizetype from);
// The nodes of the lines from to end, as blockEnd bounds them.
void appendBlock(const QList<Para>& lines, qsizetype from, qsizetype end, JSONArray& blocks);

} // namespace CodecLines

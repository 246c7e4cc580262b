#pragma once
// The page list of a handwriting notebook: the notebook note's stored body is this JSON, not a document.
// Each page has its size, its paper and optionally a PDF page behind it; the handwriting itself is in ink
// chunks found elsewhere.

#include "JSON.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

struct InkManifest {
    struct Pdf {
        QString fileId; // a file stored on the backend
        int index = 0;  // zero-based page of that file

        friend bool operator==(const Pdf& a, const Pdf& b);
    };

    struct Page {
        QString id;
        double w = defaultWidth; // points, within [minSide, maxSide]
        double h = defaultHeight;
        QString bg = QStringLiteral("ruled"); // "ruled", "grid", "dot"; any other text is plain paper
        std::optional<QString> tone;          // a tone name or a plain colour
        std::optional<Pdf> pdf;
        bool hasInk = false; // kept, but which pages get ink is the backend's answer

        friend bool operator==(const Page& a, const Page& b);
    };

    // The lines are x1, y1, x2, y2 per line; the dots x, y per dot.
    struct Pattern {
        QList<double> lines;
        QList<double> dots;
    };

    QList<Page> pages;

    // Nothing when the value is not an object whose "pages" is an array. Elements that are not objects or
    // lack a string "id" are skipped; pages past maxPages are dropped.
    static std::optional<InkManifest> fromJSON(const JSON& json);

    // The ruling of a paper, in page points, every `spacing` points. Names compare exactly. Sizes are
    // taken within [0, maxSide]; a non-finite size gives nothing.
    static Pattern pattern(const QString& bg, double w, double h);

    static constexpr double defaultWidth = 595;
    static constexpr double defaultHeight = 842;
    static constexpr double minSide = 1;
    static constexpr double maxSide = 14'400;
    static constexpr qsizetype maxPages = 5'000;
    static constexpr double spacing = 28;

    friend bool operator==(const InkManifest& a, const InkManifest& b) { return a.pages == b.pages; }
};

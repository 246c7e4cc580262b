#pragma once
// The pages of a notebook, one under another, each with its "Page %d" label: one view that lays the pages
// out and paints those in sight. A page shows its paper and ruling at once and its finished drawing (ink,
// text boxes, PDF page) as soon as a worker has drawn it; pages in sight are drawn first, their neighbours
// after them.

#include "InkManifest.h"
#include "InkPageImages.h"

#include <QList>
#include <QWidget>

class AppState;
class NotebookModel;

class InkPageColumn : public QWidget {
    Q_OBJECT
public:
    InkPageColumn(AppState& app, NotebookModel& model, QWidget* parent = nullptr);

    void setPages(const QList<InkManifest::Page>& pages);
    const QList<InkManifest::Page>& pages() const { return pages_; }

    static constexpr double pageSpacing = 22;
    static constexpr double labelSpacing = 6;
    // Pages this far out of sight, above and below, are drawn ahead of being scrolled to.
    static constexpr int pagesAhead = 2;

    // The page views' width when the column is `width` wide, and a page's rectangle in the column.
    static double pageWidth(double columnWidth);
    QRectF pageRect(qsizetype index) const;
    // What the page at `index` draws: its items and PDF as the model holds them now.
    InkPageView view(qsizetype index) const;
    // The key of the page's finished drawing at the column's width, theme and pixel ratio.
    InkPageImages::Key key(qsizetype index) const;
    InkPageImages& images() { return images_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Tops of the pages at the current width, and the label's height.
    void relayout();
    double labelHeight() const;
    // Asks for the drawings of the pages in sight, then of their neighbours, and forgets the rest.
    void requestDrawings();

    AppState& app;
    NotebookModel& model;
    QList<InkManifest::Page> pages_;
    QList<double> tops;
    InkPageImages images_;
};

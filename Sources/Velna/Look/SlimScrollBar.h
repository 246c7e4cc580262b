#pragma once
// The slim scroll bar of scrolling pages, panels and the note editor, in the theme's colours.

class QColor;
class QScrollBar;

// A slim vertical scroll bar with a faint thumb of `thumb` and no arrows, 12 clear of the ends so it stays
// inside rounded corners.
void slimScrollBar(QScrollBar* bar, const QColor& thumb);

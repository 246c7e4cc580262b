/*
 * Carries theme and language down to the content as palette, layout direction and locale. A change
 * in the source leads to apply, which works out the new look and announces it with tokensChanged.
 * A change of the desktop leads to followDesktop, which only writes the setting to the source; the
 * source's own notice then brings apply round.
 */
#include "Themed.h"

#include "SlimScrollBar.h"

#include <QApplication>
#include <QEvent>
#include <QLocale>
#include <QPalette>
#include <QVBoxLayout>

QPalette Themed::paletteFor(const Tokens& tokens) {
    QPalette palette;
    palette.setColor(QPalette::Window, tokens.bg());
    palette.setColor(QPalette::WindowText, tokens.ink());
    palette.setColor(QPalette::Base, tokens.surface());
    palette.setColor(QPalette::AlternateBase, tokens.raised());
    palette.setColor(QPalette::Text, tokens.ink());
    palette.setColor(QPalette::PlaceholderText, tokens.ink3());
    palette.setColor(QPalette::Button, tokens.raised());
    palette.setColor(QPalette::ButtonText, tokens.ink());
    palette.setColor(QPalette::BrightText, tokens.accentOn());
    palette.setColor(QPalette::Highlight, tokens.accent());
    palette.setColor(QPalette::HighlightedText, tokens.accentOn());
    palette.setColor(QPalette::Link, tokens.accent());
    palette.setColor(QPalette::LinkVisited, tokens.accent());
    palette.setColor(QPalette::ToolTipBase, tokens.raised());
    palette.setColor(QPalette::ToolTipText, tokens.ink());
    palette.setColor(QPalette::Light, tokens.raised());
    palette.setColor(QPalette::Midlight, tokens.line());
    palette.setColor(QPalette::Mid, tokens.lineStrong());
    palette.setColor(QPalette::Dark, tokens.lineStrong());
    palette.setColor(QPalette::Shadow, tokens.line());
    // Must come after the calls above: setting a role without a group writes the disabled group as
    // well and would undo this.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, tokens.ink3());
    return palette;
}

Themed::Themed(ThemeSource& app, QWidget* content, QWidget* parent) : QWidget(parent), app(app) {
    // One style everywhere, so the palettes below look the same on every desktop, with our scroll bars.
    SlimScrollBar::install();
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Needs the layout made above, since the content is added to it.
    setContent(content);

    app.watch(
        this, [this] { apply(); }, [this] { followDesktop(); });
    // Forced, so that palette, direction and locale are set even when the look equals the one the
    // member starts with.
    apply(true);
}

Themed* Themed::of(const QWidget* widget) {
    // Starts at the widget itself, and the nearest root wins. Menus and dialogs that have a parent
    // are followed up through it, though they are windows.
    for (const QWidget* at = widget; at; at = at->parentWidget())
        if (auto* themed = qobject_cast<const Themed*>(at)) return const_cast<Themed*>(themed);
    return nullptr;
}

Tokens Themed::tokens(const QWidget* widget) {
    const Themed* themed = of(widget);
    return themed ? themed->effectiveTokens() : Tokens{ThemeID::paper};
}

ThemeID Themed::effectiveTheme(std::optional<ThemeID> choice, bool systemDark) {
    if (choice) return *choice;
    return systemDark ? ThemeID::ink : ThemeID::paper;
}

void Themed::setContent(QWidget* content) {
    // Without this check, passing the present content again would delete it and then add it.
    // Otherwise the old content is deleted, which also takes it out of the layout.
    if (content_ == content) return;
    delete content_;
    content_ = content;
    if (content) layout()->addWidget(content);
}

void Themed::apply(bool force) {
    const Look next{effectiveTheme(app.themeChoice(), app.systemDark()), app.lang()};
    if (!force && next == look) return;
    // Stored before the setters below, which send change events at once, so that code reading the
    // look in response gets the new one.
    look = next;
    setPalette(paletteFor(Tokens{look.theme}));
    // The whole window turns at once: this tree, and the menus and dialogs, which are windows of their own.
    const Qt::LayoutDirection direction = look.lang == Lang::ar ? Qt::RightToLeft : Qt::LeftToRight;
    setLayoutDirection(direction);
    QGuiApplication::setLayoutDirection(direction);
    setLocale(QLocale(look.lang == Lang::ar ? QStringLiteral("ar") : QStringLiteral("en_US")));
    update();
    // Comes last, so listeners find the palette, direction and locale already in place.
    Q_EMIT tokensChanged();
}

void Themed::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first showing reads the desktop's setting; until then followDesktop writes nothing
    // to the source.
    if (appeared) return;
    appeared = true;
    app.setSystemDark(app.desktopDark());
}

void Themed::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The system palette changed (the desktop switched between light and dark without a portal).
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)
        followDesktop();
}

void Themed::followDesktop() {
    if (appeared) app.setSystemDark(app.desktopDark());
}

#pragma once
// The page factory: the page the page card shows for a route, made anew on every route change so its view
// state starts afresh.

class AppState;
class QWidget;
class Route;

QWidget* makePage(AppState& app, const Route& route, QWidget* parent);

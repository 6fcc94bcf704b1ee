#pragma once

class QLabel;
class QWidget;
class QWindow;

// Puts a GPU window into the widget tree: its window container, or, on a machine that makes no
// OpenGL context, a plain message in its place, which logs one WARN. Either way the returned
// widget owns the window, so that its owner can go on feeding it. GUI thread.
QWidget* createGpuViewContainer(QWindow* window, QWidget* parent = nullptr);

// The message a GPU view shows in its area when it cannot be drawn.
QLabel* createCannotDrawLabel(QWidget* parent = nullptr);

#pragma once

#include <QMdiArea>
#include <QPixmap>
#include <QTimer>

// The documents area both window hosts use: draws the logo from the current directory as its
// background, rescaled once resizing has settled. GUI thread only.
class MdiArea : public QMdiArea
{
    Q_OBJECT
public:
    // Resizing counts as settled after this long without another resize.
    static constexpr int kResizeSettleMs = 100;

    explicit MdiArea(QWidget* parent = nullptr);

    bool hasLogo() const { return !m_logo.isNull(); }

public slots:
    // Puts the logo, scaled to the area's width, back as the background (the main window may
    // have replaced it with a theme colour meanwhile).
    virtual void resizeDone();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void writeWorkingDirectoryFile();

    QPixmap m_logo;
    QTimer m_resizeTimer;
};

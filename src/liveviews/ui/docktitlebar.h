#pragma once

#include <QIcon>
#include <QStyle>
#include <QWidget>

class QFrame;
class QLabel;
class QToolButton;

// An SVG icon tinted grey for the dark title bar, with a faint copy for the disabled state; the
// style's icon of the given kind stands in when the file cannot be loaded.
QIcon makeTintedIcon(const QString& svgPath, QStyle::StandardPixmap fallback,
                     const QWidget* widget);

// The compact dark title bar of a plot dock: the title, paging buttons for plots that page their
// rows, link and follow toggles, export and close. It only emits; the dock factories wire it.
class DockTitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit DockTitleBar(const QString& title, QWidget* parent = nullptr);

    void setFollowButtonVisible(bool visible);
    void setLinkButtonVisible(bool visible);
    // Without emitting followToggled / linkToggled.
    void setFollowChecked(bool checked);
    void setLinkChecked(bool checked);
    void setPagingControlsVisible(bool visible);
    // 1: pages of rows; anything else: a single view, the paging buttons disabled.
    void setLayoutMode(int mode);
    int layoutMode() const { return m_layoutMode; }

    QLabel* titleLabel() const { return m_title; }
    QToolButton* layoutButton() const { return m_layout; }
    QToolButton* previousPageButton() const { return m_prev; }
    QToolButton* nextPageButton() const { return m_next; }
    QToolButton* fewerRowsButton() const { return m_fewer; }
    QToolButton* moreRowsButton() const { return m_more; }
    QToolButton* linkButton() const { return m_link; }
    QToolButton* followButton() const { return m_follow; }
    QToolButton* saveButton() const { return m_save; }
    QToolButton* closeButton() const { return m_close; }

signals:
    void saveRequested();
    void closeRequested();
    void followToggled(bool on);
    void linkToggled(bool on);
    void layoutModeCycleRequested();
    void pagePrevRequested();
    void pageNextRequested();
    void countDecRequested();
    void countIncRequested();

public slots:
    void onCloseClicked();

private:
    QToolButton* addButton(const QString& icon, QStyle::StandardPixmap fallback,
                           const QString& toolTip, const QString& styleSheet);

    QLabel* m_title = nullptr;
    QToolButton* m_layout = nullptr;
    QToolButton* m_prev = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_fewer = nullptr;
    QToolButton* m_more = nullptr;
    QFrame* m_separator = nullptr;
    QToolButton* m_link = nullptr;
    QToolButton* m_follow = nullptr;
    QToolButton* m_save = nullptr;
    QToolButton* m_close = nullptr;
    int m_layoutMode = 0;
};

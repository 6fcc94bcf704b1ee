/*
 * Builds a row of tinted icon buttons beside a title and turns their clicks and toggles into
 * signals for the owner. The constructor creates every button once, hides the optional ones and
 * connects them; the setters later only change visibility, checked state, icons and tooltips.
 * State flows both ways for the two toggles: a user's click is emitted, while a value set by the
 * owner is applied silently. Closing is the one action handled here, when the parent is a dock
 * widget.
 */
#include "liveviews/ui/docktitlebar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QSvgRenderer>
#include <QToolButton>

namespace {

// Twice the 16 pixel icon size set in addButton, which matches the device pixel ratio of 2 given
// to the pixmaps in tinted().
constexpr int kIconPixels = 32;

const char kBarStyle[] = "DockTitleBar {  background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                         "    stop:0 #3a3a3a, stop:1 #2a2a2a);}";
const char kTitleStyle[] = "color: #eeeeee; font-weight: bold; background: transparent;";
const char kButtonStyle[]
    = "QToolButton {  background: transparent; border: none; padding: 2px;}"
      "QToolButton:hover {  background: rgba(255,255,255,40); border-radius: 3px;}"
      "QToolButton:pressed {  background: rgba(255,255,255,70);}";
const char kFollowStyle[]
    = "QToolButton {  background: transparent; border: none; padding: 2px;}"
      "QToolButton:hover {  background: rgba(255,255,255,40); border-radius: 3px;}"
      "QToolButton:checked {  background: rgba(64,200,90,180); border-radius: 3px;}"
      "QToolButton:checked:hover {  background: rgba(80,220,110,200);}";
const char kLinkStyle[]
    = "QToolButton {  background: transparent; border: none; padding: 2px;}"
      "QToolButton:hover {  background: rgba(255,255,255,40); border-radius: 3px;}"
      "QToolButton:checked {  background: rgba(70,130,220,180); border-radius: 3px;}"
      "QToolButton:checked:hover {  background: rgba(90,150,240,200);}";
const char kSeparatorStyle[] = "color: rgba(255,255,255,30);";

// Recolours a shape by its alpha alone: SourceIn replaces each pixel's colour with the given one
// and scales its opacity by the shape's. The shape's own colours are lost, so any SVG colour ends
// up as the same grey.
QPixmap tinted(const QPixmap& shape, const QColor& color)
{
    // Painting on the copy detaches it, so the caller can tint the same shape again in another
    // colour.
    QPixmap out = shape;
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(out.rect(), color);
    painter.end();
    // 32 device pixels at ratio 2 count as 16 logical ones.
    out.setDevicePixelRatio(2.0);
    return out;
}

} // namespace

QIcon makeTintedIcon(const QString& svgPath, QStyle::StandardPixmap fallback, const QWidget* widget)
{
    QPixmap shape(kIconPixels, kIconPixels);
    // A new pixmap holds undefined pixels. Since tinted() colours whatever has alpha, leftovers
    // around the drawing would show up as grey.
    shape.fill(Qt::transparent);
    QSvgRenderer renderer(svgPath);
    if (renderer.isValid()) {
        QPainter painter(&shape);
        renderer.render(&painter);
    } else {
        // With neither a valid SVG nor a widget to ask for a style, the shape stays transparent
        // and the icon comes out blank.
        const QStyle* style = widget ? widget->style() : nullptr;
        if (style)
            shape = style->standardIcon(fallback, nullptr, widget).pixmap(kIconPixels, kIconPixels);
    }
    QIcon icon;
    icon.addPixmap(tinted(shape, QColor(138, 138, 138, 255)), QIcon::Normal);
    // Where the shape is opaque the disabled copy has alpha 96 of 255, about 38 percent.
    icon.addPixmap(tinted(shape, QColor(138, 138, 138, 96)), QIcon::Disabled);
    return icon;
}

DockTitleBar::DockTitleBar(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    // The selector is the class name, so renaming the class means changing kBarStyle as well.
    setStyleSheet(QLatin1String(kBarStyle));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 2, 2);
    layout->setSpacing(4);

    m_title = new QLabel(title, this);
    m_title->setStyleSheet(QLatin1String(kTitleStyle));
    layout->addWidget(m_title);
    // The stretch takes the spare width, which keeps the title at the left and pushes the buttons
    // to the right edge. From here on the order of the addButton calls is the order on screen.
    layout->addStretch();

    const QString plain = QLatin1String(kButtonStyle);
    m_layout = addButton(QStringLiteral(":/icons/mode-off.svg"), QStyle::SP_TitleBarNormalButton,
                         tr("Layout: single view (F12 for pages)"), plain);
    m_prev = addButton(QStringLiteral(":/icons/chevron-left.svg"), QStyle::SP_ArrowLeft,
                       tr("Previous page (Page Up)"), plain);
    m_next = addButton(QStringLiteral(":/icons/chevron-right.svg"), QStyle::SP_ArrowRight,
                       tr("Next page (Page Down)"), plain);
    m_fewer = addButton(QStringLiteral(":/icons/minus.svg"), QStyle::SP_ArrowDown,
                        tr("Fewer rows per page (Down)"), plain);
    m_more = addButton(QStringLiteral(":/icons/plus.svg"), QStyle::SP_ArrowUp,
                       tr("More rows per page (Up)"), plain);
    m_separator = new QFrame(this);
    m_separator->setFrameShape(QFrame::VLine);
    m_separator->setFixedHeight(16);
    m_separator->setStyleSheet(QLatin1String(kSeparatorStyle));
    layout->addWidget(m_separator);
    m_link = addButton(QStringLiteral(":/icons/link.svg"), QStyle::SP_FileLinkIcon,
                       tr("Link view and cursor with other plots"), QLatin1String(kLinkStyle));
    m_follow = addButton(QStringLiteral(":/icons/follow.svg"), QStyle::SP_MediaPlay,
                         tr("Follow live data (F)"), QLatin1String(kFollowStyle));
    m_save = addButton(QStringLiteral(":/icons/save.svg"), QStyle::SP_DialogSaveButton,
                       tr("Export data to CSV"), plain);
    m_close = addButton(QStringLiteral(":/icons/close.svg"), QStyle::SP_DialogCloseButton,
                        tr("Close"), plain);

    // Without this the two buttons would neither emit toggled nor match the checked rules in their
    // styles.
    m_link->setCheckable(true);
    m_follow->setCheckable(true);
    // Title, export and close are left visible; the rest appear only when a plot asks for them
    // through the setters. The casts give the list a single element type, as the separator is a
    // QFrame and not a button.
    for (QWidget* hidden : { static_cast<QWidget*>(m_layout), static_cast<QWidget*>(m_prev),
                             static_cast<QWidget*>(m_next), static_cast<QWidget*>(m_fewer),
                             static_cast<QWidget*>(m_more), static_cast<QWidget*>(m_separator),
                             static_cast<QWidget*>(m_link), static_cast<QWidget*>(m_follow) })
        hidden->setVisible(false);
    for (QToolButton* paging : { m_prev, m_next, m_fewer, m_more })
        paging->setEnabled(false);

    // toggled also fires when code changes the state, not just on a click, which is why the
    // setters below block signals.
    connect(m_follow, &QToolButton::toggled, this, &DockTitleBar::followToggled);
    connect(m_link, &QToolButton::toggled, this, &DockTitleBar::linkToggled);
    connect(m_save, &QToolButton::clicked, this, &DockTitleBar::saveRequested);
    connect(m_layout, &QToolButton::clicked, this, &DockTitleBar::layoutModeCycleRequested);
    connect(m_prev, &QToolButton::clicked, this, &DockTitleBar::pagePrevRequested);
    connect(m_next, &QToolButton::clicked, this, &DockTitleBar::pageNextRequested);
    connect(m_fewer, &QToolButton::clicked, this, &DockTitleBar::countDecRequested);
    connect(m_more, &QToolButton::clicked, this, &DockTitleBar::countIncRequested);
    connect(m_close, &QToolButton::clicked, this, &DockTitleBar::onCloseClicked);
}

// Appends to the installed layout, so the constructor must create that layout before the first
// call. The bar is the button's parent and deletes it.
QToolButton* DockTitleBar::addButton(const QString& icon, QStyle::StandardPixmap fallback,
                                     const QString& toolTip, const QString& styleSheet)
{
    auto* button = new QToolButton(this);
    button->setFixedSize(22, 22);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    button->setIcon(makeTintedIcon(icon, fallback, this));
    button->setToolTip(toolTip);
    button->setStyleSheet(styleSheet);
    layout()->addWidget(button);
    return button;
}

// A dock that uses this bar as its title bar widget is also its parent, so it can be closed
// directly. In that case closeRequested is not emitted; an owner relying on the signal hears it
// only when the bar sits in some other widget.
void DockTitleBar::onCloseClicked()
{
    QWidget* parent = parentWidget();
    if (parent && parent->inherits("QDockWidget")) {
        parent->close();
        return;
    }
    emit closeRequested();
}

void DockTitleBar::setFollowButtonVisible(bool visible)
{
    m_follow->setVisible(visible);
}

void DockTitleBar::setLinkButtonVisible(bool visible)
{
    m_link->setVisible(visible);
}

// The blocker silences the button, so its toggled signal never reaches followToggled and an owner
// mirroring its own state here does not get the change back. The button still repaints, as
// blocking affects signals only.
void DockTitleBar::setFollowChecked(bool checked)
{
    if (m_follow->isChecked() == checked)
        return;
    const QSignalBlocker block(m_follow);
    m_follow->setChecked(checked);
}

void DockTitleBar::setLinkChecked(bool checked)
{
    if (m_link->isChecked() == checked)
        return;
    const QSignalBlocker block(m_link);
    m_link->setChecked(checked);
}

// Link and follow keep their own visibility setters. Showing the paging buttons does not enable
// them; that is up to setLayoutMode.
void DockTitleBar::setPagingControlsVisible(bool visible)
{
    for (QWidget* w : { static_cast<QWidget*>(m_layout), static_cast<QWidget*>(m_prev),
                        static_cast<QWidget*>(m_next), static_cast<QWidget*>(m_fewer),
                        static_cast<QWidget*>(m_more), static_cast<QWidget*>(m_separator) })
        w->setVisible(visible);
}

// m_layoutMode starts at 0, which matches the icon, tooltips and disabled buttons the constructor
// sets up, so a first call with 0 has nothing to do.
void DockTitleBar::setLayoutMode(int mode)
{
    // The dock polls the mode; the buttons are a function of it, so an unchanged one is done.
    if (mode == m_layoutMode)
        return;
    m_layoutMode = mode;
    const bool paged = mode == 1;
    m_layout->setIcon(makeTintedIcon(paged ? QStringLiteral(":/icons/mode-row.svg")
                                           : QStringLiteral(":/icons/mode-off.svg"),
                                     QStyle::SP_TitleBarNormalButton, this));
    m_layout->setToolTip(paged ? tr("Layout: pages of rows (F12 for single view)")
                               : tr("Layout: single view (F12 for pages)"));
    // Filled into the texts below, this gives for example "Fewer rows per page (Down)", the same
    // wording the constructor uses.
    const QString unit = tr("rows per page");
    for (QToolButton* paging : { m_prev, m_next, m_fewer, m_more })
        paging->setEnabled(mode != 0);
    m_fewer->setToolTip(tr("Fewer %1 (Down)").arg(unit));
    m_more->setToolTip(tr("More %1 (Up)").arg(unit));
}

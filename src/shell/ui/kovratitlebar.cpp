/*
 * Provides a title bar that asks its owner for state changes by signal but moves the parent window
 * itself. Button clicks and double clicks only emit requests, while a left-button drag runs from
 * press to release on a flag and a stored offset. applyStyle() rebuilds the look from the active
 * flag and also settles the height, so it runs at construction and on each change of that flag.
 */
#include "shell/ui/kovratitlebar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QToolButton>

namespace {
constexpr char kTextColour[] = "#e8ecf2";
constexpr int kButtonSize = 28;

QToolButton* makeButton(QWidget* parent, const QString& text, const QString& styleSheet)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setStyleSheet(styleSheet);
    return button;
}
} // namespace

KovraTitleBar::KovraTitleBar(QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
{
    setFixedHeight(kDefaultHeight);
    setCursor(Qt::ArrowCursor);

    const QString text = QString::fromLatin1(kTextColour);
    // The bar's own style sheet has no selector and so reaches its children; the label and buttons
    // set a transparent background to override it.
    m_title->setStyleSheet(
        QStringLiteral("color:%1; background:transparent; padding-left:6px;").arg(text));
    const QString buttonStyle = QStringLiteral(
        "QToolButton { color:%1; background:transparent; border:none; font-size:12px; }"
        "QToolButton:hover { background:%2; }");
    // Differs from the other buttons in its larger glyph and in turning the text white on hover.
    const QString closeStyle = QStringLiteral(
        "QToolButton { color:%1; background:transparent; border:none; font-size:14px; }"
        "QToolButton:hover { background:%2; color:#ffffff; }");
    // The glyphs are plain characters, not icons: an em dash, a white square and a multiplication
    // sign.
    m_minimize = makeButton(this, QString(QChar(0x2014)),
                            buttonStyle.arg(text, QStringLiteral("#3c3c3c")));
    m_maximize = makeButton(this, QString(QChar(0x25A1)),
                            buttonStyle.arg(text, QStringLiteral("#3c3c3c")));
    m_close
        = makeButton(this, QString(QChar(0x00D7)), closeStyle.arg(text, QStringLiteral("#e81123")));
    m_minimize->setObjectName(QStringLiteral("btnMinimize"));
    m_maximize->setObjectName(QStringLiteral("btnMaximize"));
    m_close->setObjectName(QStringLiteral("btnClose"));
    connect(m_minimize, &QToolButton::clicked, this, &KovraTitleBar::minimizeRequested);
    connect(m_maximize, &QToolButton::clicked, this, &KovraTitleBar::maximizeRequested);
    connect(m_close, &QToolButton::clicked, this, &KovraTitleBar::closeRequested);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_title, 1);
    layout->addWidget(m_minimize);
    layout->addWidget(m_maximize);
    layout->addWidget(m_close);

    // Replaces the provisional height set at the top of the constructor.
    applyStyle();
    m_title->setFont(font());
}

void KovraTitleBar::setActive(bool active)
{
    // Owners may report the same state repeatedly; returning early avoids setting the style sheet
    // again for nothing.
    if (active == m_active)
        return;
    // Has to be set before applyStyle(), which picks the colour from it.
    m_active = active;
    applyStyle();
}

void KovraTitleBar::applyStyle()
{
    // Setting the sheet raises a style change, upon which changeEvent() hands the bar's font to
    // the title again.
    setStyleSheet(QStringLiteral("background-color:%1; border-bottom:1px solid #252c3a;")
                      .arg(QLatin1String(m_active ? kActiveColour : kInactiveColour)));
    const int metric = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    // A style that reports no usable height, such as 0 or a negative value, gets the default; a
    // metric of 24 is used as it is.
    setFixedHeight(metric < 1 ? kDefaultHeight : metric);
}

void KovraTitleBar::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_title->setFont(font());
    QWidget::changeEvent(event);
}

void KovraTitleBar::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Emitted first because the base call passes the event on to mousePressEvent(). With a direct
    // connection the window has already changed state when the drag offset is taken there.
    emit maximizeRequested();
    QWidget::mouseDoubleClickEvent(event);
}

void KovraTitleBar::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        const QWidget* parent = parentWidget();
        // With a press at global (500, 300) and the parent at (40, 20), the offset is (460, 280).
        // Moving the mouse to (510, 305) then puts the parent at (50, 25), the same 10 and 5
        // pixels further.
        m_dragOffset = event->globalPosition().toPoint()
            - (parent ? parent->frameGeometry().topLeft() : QPoint());
    }
    QWidget::mousePressEvent(event);
}

void KovraTitleBar::mouseMoveEvent(QMouseEvent* event)
{
    // The offset mixes global and parent coordinates; only the difference of moves matters.
    if (m_dragging && (event->buttons() & Qt::LeftButton) && parentWidget())
        parentWidget()->move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void KovraTitleBar::mouseReleaseEvent(QMouseEvent* event)
{
    // The release of any button ends the drag, though only the left one starts it.
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

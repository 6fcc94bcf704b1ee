/*
 * Gives a dock a close that its content can refuse and a title bar with room for actions. The dock
 * keeps Qt's own title bar until the first action arrives, when ensureTitleBar() swaps in a
 * HostDockTitleBar. That bar works the dock through its public calls and follows its title and
 * feature signals, so its close button passes through closeEvent() like any other close.
 */
#include "shell/ui/hostdockwidget.h"

#include <QAction>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

HostDockWidget::HostDockWidget(const QString& title, QWidget* parent)
    : QDockWidget(title, parent)
{
    // An accepted close destroys the dock together with its content; content that should live on
    // has to be taken out with takeContent() first.
    setAttribute(Qt::WA_DeleteOnClose);
}

QWidget* HostDockWidget::takeContent()
{
    QWidget* content = widget();
    if (!content)
        return nullptr;
    // Emptying the dock does not unparent the widget, hence the explicit setParent() after it.
    // From then on the caller owns the content, which is hidden until shown again.
    setWidget(nullptr);
    content->setParent(nullptr);
    return content;
}

void HostDockWidget::addTitleBarAction(QAction* action)
{
    // Null and repeated actions are ignored, so an action gets one button at most.
    if (!action || m_titleActions.contains(action))
        return;
    m_titleActions.append(action);
    ensureTitleBar();
    m_titleBar->addAction(action);
}

void HostDockWidget::ensureTitleBar()
{
    if (m_titleBar)
        return;
    m_titleBar = new HostDockTitleBar(this);
    // This replaces Qt's title bar along with its buttons, which is why the new bar brings its own
    // float and close buttons.
    setTitleBarWidget(m_titleBar);
}

void HostDockWidget::closeEvent(QCloseEvent* event)
{
    if (m_customClose) {
        // Sent even when the content goes on to refuse, so it does not prove that the dock closes.
        emit closeRequested();
        // close() on the content is what lets it refuse; a hidden content still gets asked.
        if (QWidget* content = widget(); content && !content->close()) {
            // An ignored event keeps the dock open and so also holds back the deletion on close.
            event->ignore();
            return;
        }
    }
    QDockWidget::closeEvent(event);
}

HostDockTitleBar::HostDockTitleBar(QDockWidget* dock)
    : QWidget(dock)
    , m_dock(dock)
    , m_title(new QLabel(dock->windowTitle(), this))
    , m_actionsLayout(new QHBoxLayout)
    , m_floatButton(new QToolButton(this))
    , m_closeButton(new QToolButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 1, 1, 1);
    layout->setSpacing(1);
    m_title->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(m_title, 1);
    m_actionsLayout->setContentsMargins(0, 0, 0, 0);
    m_actionsLayout->setSpacing(1);
    // The actions layout has no parent until this call, which hands it to the outer layout.
    layout->addLayout(m_actionsLayout);

    m_floatButton->setObjectName(QStringLiteral("btnFloat"));
    m_floatButton->setAutoRaise(true);
    m_floatButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarNormalButton, nullptr, dock));
    m_floatButton->setToolTip(tr("Float"));
    m_closeButton->setObjectName(QStringLiteral("btnClose"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, dock));
    m_closeButton->setToolTip(tr("Close"));
    layout->addWidget(m_floatButton);
    layout->addWidget(m_closeButton);

    // The dock is the context object, so the connection ends with it and the captured pointer is
    // not used afterwards.
    connect(m_floatButton, &QToolButton::clicked, dock,
            [dock] { dock->setFloating(!dock->isFloating()); });
    connect(m_closeButton, &QToolButton::clicked, dock, &QDockWidget::close);
    connect(dock, &QDockWidget::windowTitleChanged, m_title, &QLabel::setText);
    connect(dock, &QDockWidget::featuresChanged, this, [this] { updateButtons(); });
    // featuresChanged only tells of later changes, so the features already set are applied here.
    updateButtons();
}

void HostDockTitleBar::addAction(QAction* action)
{
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    // The default action keeps the button's text, icon and enabled state in step and is triggered
    // by a click. The choice of text or icon is made once, from the icon present now.
    button->setDefaultAction(action);
    // Without an icon the button shows the action's text.
    button->setToolButtonStyle(action->icon().isNull() ? Qt::ToolButtonTextOnly
                                                       : Qt::ToolButtonIconOnly);
    m_actionsLayout->addWidget(button);
}

void HostDockTitleBar::updateButtons()
{
    const QDockWidget::DockWidgetFeatures features = m_dock->features();
    m_floatButton->setVisible(features.testFlag(QDockWidget::DockWidgetFloatable));
    m_closeButton->setVisible(features.testFlag(QDockWidget::DockWidgetClosable));
}

QSize HostDockTitleBar::sizeHint() const
{
    // Each dimension has its own floor: a layout hint of 30 by 24 becomes 40 by 24. The dock sizes
    // its title area from these hints.
    return QWidget::sizeHint().expandedTo(QSize(40, 20));
}

QSize HostDockTitleBar::minimumSizeHint() const
{
    return QWidget::minimumSizeHint().expandedTo(QSize(20, 20));
}

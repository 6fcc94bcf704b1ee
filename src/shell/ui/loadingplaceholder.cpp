/*
 * Builds a small waiting widget, a centred text above an endless progress bar, whose text can be
 * read back from the label.
 */
#include "shell/ui/loadingplaceholder.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

LoadingPlaceholder::LoadingPlaceholder(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(text, this))
    , m_busy(new QProgressBar(this))
{
    // close() then frees the widget, so a plain pointer to it must not be used afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    m_label->setObjectName(QStringLiteral("lblLoading"));
    m_label->setAlignment(Qt::AlignCenter);
    m_busy->setObjectName(QStringLiteral("prgBusy"));
    // An empty range makes the bar run without end.
    m_busy->setRange(0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(m_label);
    layout->addWidget(m_busy);
    // Takes up the spare height, which keeps text and bar together at the top.
    layout->addStretch();
}

QString LoadingPlaceholder::text() const
{
    return m_label->text();
}

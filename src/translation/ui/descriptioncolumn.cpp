/*
 * Keeps the English cells of an item model in step with a translation cache and a translator
 * queue. Each cell is worked out anew from the German text of its row: cached English first, then
 * a pending mark, then a failure. User actions go to the cache or the queue, and the signals of
 * both lead back through refreshRows() to the cells. Failure reasons are kept in this object, and
 * m_requested remembers whether it has queued anything since the last run ended.
 */
#include "translation/ui/descriptioncolumn.h"

#include "translation/descriptioncache.h"
#include "translation/descriptiontranslator.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QColor>
#include <QDateTime>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStandardItem>
#include <QStandardItemModel>

#include <algorithm>

namespace {
const QString kPlaceholder = QStringLiteral("\u2026");
}

DescriptionColumn::DescriptionColumn(QAbstractItemView* view, QStandardItemModel* model,
                                     DescriptionTranslator* translator, DescriptionCache* cache,
                                     QObject* parent)
    : QObject(parent ? parent : view)
    , m_view(view)
    , m_model(model)
    , m_translator(translator)
    , m_cache(cache)
{
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, &DescriptionColumn::showContextMenu);
    connect(cache, &DescriptionCache::entryChanged, this, [this](const QString& key) {
        // Dropped before the refresh: if the entry was removed, updateRow() would otherwise fall
        // through to an old failure and show it again.
        m_failures.remove(key);
        refreshRows(key);
    });
    connect(translator, &DescriptionTranslator::failed, this,
            [this](const QString& key, const QString& reason) {
                m_failures.insert(key, reason);
                refreshRows(key);
            });
    connect(translator, &DescriptionTranslator::finished, this,
            [this](int, int, const QString& stopReason) {
                // Whoever started the run, it is over.
                if (std::exchange(m_requested, false) && !stopReason.isEmpty())
                    emit translationStopped(stopReason);
            });
}

DescriptionColumn::DescriptionColumn(QAbstractItemView* view, QStandardItemModel* model,
                                     QObject* parent)
    : DescriptionColumn(view, model, DescriptionTranslator::instance(),
                        DescriptionCache::instance(), parent)
{
}

void DescriptionColumn::setColumns(int germanColumn, int englishColumn)
{
    m_germanColumn = germanColumn;
    m_englishColumn = englishColumn;
    if (!isActive())
        return;
    // An English column of 5 in a model with 3 columns widens it to 6.
    if (m_englishColumn >= m_model->columnCount())
        m_model->setColumnCount(m_englishColumn + 1);
    m_model->setHorizontalHeaderItem(m_englishColumn, new QStandardItem(QStringLiteral("English")));
    for (int row = 0; row < m_model->rowCount(); ++row)
        updateRow(row);
}

QString DescriptionColumn::germanText(int row) const
{
    // The simplified text is what the cache, the queue and m_failures are asked with, so two rows
    // that differ only in spacing share one translation. A missing item reads as empty, which the
    // callers treat as nothing to translate.
    const QStandardItem* item = m_model->item(row, m_germanColumn);
    return item ? item->text().simplified() : QString();
}

QString DescriptionColumn::cachedTooltip(const QString& german) const
{
    const DescriptionCache::Entry entry = m_cache->entry(german);
    if (entry.isManual())
        return tr("Your translation");
    const QString service = entry.backend == QLatin1String("mymemory-tm")
        ? tr("MyMemory translation memory")
        : tr("Bing");
    QString tip = tr("Machine translation (%1), %2")
                      .arg(service,
                           QDateTime::fromMSecsSinceEpoch(entry.time)
                               .toLocalTime()
                               .toString(QStringLiteral("yyyy-MM-dd")));
    if (!entry.examples.isEmpty()) {
        tip += tr("\n\nIn context:");
        for (const DescriptionCache::Example& example : entry.examples)
            tip += QStringLiteral("\n[%1] %2\n      => %3")
                       .arg(example.q)
                       .arg(example.de, example.en);
    }
    return tip;
}

void DescriptionColumn::updateRow(int row)
{
    if (!isActive())
        return;
    const QString german = germanText(row);
    QStandardItem* item = m_model->item(row, m_englishColumn);
    if (!item) {
        item = new QStandardItem;
        m_model->setItem(row, m_englishColumn, item);
    }
    // Editing in place would bypass the cache, and the next refresh would overwrite it; changes go
    // through editEnglish() instead.
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);

    QString text;
    QString tooltip;
    QVariant foreground;
    if (!german.isEmpty()) {
        // The order of these cases is the rule: a cached text wins over a pending mark, and a
        // pending mark over an earlier failure. With none of them, or without German text, the
        // cell is emptied.
        if (const QString english = m_cache->english(german); !english.isEmpty()) {
            text = english;
            tooltip = cachedTooltip(german);
        } else if (m_translator->isPending(german)) {
            text = kPlaceholder;
            tooltip = tr("Being translated");
            foreground = QColor(Qt::gray);
        } else if (const auto failure = m_failures.constFind(german);
                   failure != m_failures.constEnd()) {
            text = tr("(failed)");
            tooltip = *failure;
            foreground = QColor(Qt::gray);
        }
    }
    if (item->text() != text)
        item->setText(text);
    item->setToolTip(tooltip);
    // An invalid QVariant clears the grey left by an earlier pending or failed state.
    item->setData(foreground, Qt::ForegroundRole);
}

void DescriptionColumn::refreshRows(const QString& germanKey)
{
    if (!isActive())
        return;
    // Goes through all rows without stopping at a match, because the same description can stand in
    // several of them.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (germanText(row) == germanKey)
            updateRow(row);
    }
}

QList<int> DescriptionColumn::selectedRows() const
{
    if (!m_view || !m_view->selectionModel())
        return {};
    QModelIndexList indexes = m_view->selectionModel()->selectedIndexes();
    if (indexes.isEmpty() && m_view->currentIndex().isValid())
        indexes.append(m_view->currentIndex());
    QList<int> rows;
    for (QModelIndex index : indexes) {
        // The view may show the model through one or more proxies, so each index is mapped down
        // until it belongs to m_model. An index that ends in some other model becomes invalid and
        // is dropped.
        while (index.isValid() && index.model() != m_model) {
            const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model());
            index = proxy ? proxy->mapToSource(index) : QModelIndex();
        }
        // Several selected cells of one row count once: cells in rows 4, 4 and 1 give the list 1,
        // 4.
        if (index.isValid() && !rows.contains(index.row()))
            rows.append(index.row());
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

void DescriptionColumn::showContextMenu(const QPoint& pos)
{
    if (!m_view || m_germanColumn < 0)
        return;
    QMenu menu(m_view);
    fillMenu(&menu);
    // Scroll areas report the menu position in viewport coordinates, so the viewport does the
    // mapping; using the view would shift the menu by any headers.
    menu.exec(m_view->viewport()->mapToGlobal(pos));
}

void DescriptionColumn::fillMenu(QMenu* menu)
{
    const QList<int> rows = selectedRows();
    int untranslated = 0;
    int translated = 0;
    // Counts rows, not distinct texts. Of five rows with one blank, two cached, one pending and
    // one new, the menu offers 1 to translate and 2 to remove.
    for (int row : rows) {
        const QString german = germanText(row);
        if (german.isEmpty())
            continue;
        if (m_cache->hasTranslation(german))
            ++translated;
        else if (!m_translator->isPending(german))
            ++untranslated;
    }

    QAction* translate
        = menu->addAction(tr("Translate selected rows to English (%1)").arg(untranslated));
    translate->setEnabled(untranslated > 0 && m_germanColumn >= 0);
    // The rows are copied into each action, so a later change of selection does not alter what it
    // works on; the German text is read again when the action fires.
    connect(translate, &QAction::triggered, this, [this, rows] { translateRows(rows); });

    QAction* edit = menu->addAction(tr("Edit English..."));
    // The size test comes first because first() must not be called on an empty list. It also
    // covers the action below, which cannot be triggered while disabled.
    edit->setEnabled(rows.size() == 1 && !germanText(rows.first()).isEmpty());
    connect(edit, &QAction::triggered, this, [this, rows] { editEnglish(rows.first()); });

    QAction* remove = menu->addAction(tr("Remove English (%1)").arg(translated));
    remove->setEnabled(translated > 0);
    connect(remove, &QAction::triggered, this, [this, rows] { removeEnglish(rows); });
}

void DescriptionColumn::removeEnglish(const QList<int>& rows)
{
    for (int row : rows) {
        const QString german = germanText(row);
        if (!german.isEmpty())
            m_cache->remove(german);
    }
    // Saved once after the loop rather than per row. The cells are not touched here; they follow
    // from the cache's entryChanged signal.
    m_cache->save();
}

int DescriptionColumn::translateRows(const QList<int>& rows)
{
    QStringList texts;
    for (int row : rows) {
        const QString german = germanText(row);
        if (german.isEmpty())
            continue;
        // A new attempt forgets the old reason, so the row does not go on showing "(failed)".
        m_failures.remove(german);
        texts.append(german);
    }
    const int queued = m_translator->enqueue(texts);
    // When nothing was queued the flag keeps its value, since an earlier request from this column
    // may still be running.
    if (queued > 0)
        m_requested = true;
    // Must follow enqueue(): only then can isPending() report the new texts and the cells show the
    // placeholder.
    for (int row : rows)
        updateRow(row);
    return queued;
}

void DescriptionColumn::editEnglish(int row)
{
    const QString german = germanText(row);
    if (german.isEmpty())
        return;
    bool confirmed = false;
    const QString answer
        = QInputDialog::getText(m_view, tr("English translation"), german, QLineEdit::Normal,
                                m_cache->english(german), &confirmed);
    // A cancelled dialog also returns an empty string, so without this check Cancel would remove
    // the translation.
    if (!confirmed)
        return;
    if (answer.trimmed().isEmpty()) {
        m_cache->remove(german);
    } else {
        // Starts from a blank entry, so the examples of an earlier machine translation are not
        // carried over to the typed text.
        DescriptionCache::Entry entry;
        entry.english = answer;
        entry.backend = QStringLiteral("manual");
        m_cache->setEntry(german, entry);
    }
    m_cache->save();
}

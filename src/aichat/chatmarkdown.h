#pragma once

#include <QString>

// The subset of Markdown that language models write, turned into the rich-text HTML the chat
// view understands: code fences, pipe tables, three heading levels, bold, italic, inline code,
// bullet and numbered items. Pure functions; any thread.
namespace ChatMarkdown {

// <, >, & and the double quote as character entities.
QString escaped(const QString& text);

QString markdownToHtml(const QString& text);

} // namespace ChatMarkdown

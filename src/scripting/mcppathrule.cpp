/*
 * Matches a route by comparing the whole decoded URL path with one stored string.
 */
#include "scripting/mcppathrule.h"

#include <QHttpServerRequest>
#include <QRegularExpression>

McpPathRule::McpPathRule(const QString& path, RouterHandler handler)
    : QHttpServerRouterRule(QRegularExpression::escape(path), QHttpServerRequest::Method::AnyKnown,
                            std::move(handler))
    , m_path(path)
{
}

bool McpPathRule::matches(const QHttpServerRequest& request,
                          QRegularExpressionMatch* /*match*/) const
{
    // QUrl::path() leaves out the query, so "/mcp?x=1" still matches "/mcp".
    return request.url().path() == m_path;
}

#pragma once

#include <QHttpServerRouterRule>
#include <QString>

// A route that matches one path exactly, for every request method. Qt's own rule reads the
// path as a regular expression (so "/mcp.v1" would match "/mcpxv1") and, in Qt 6.4, never
// matches TRACE, which its parser reports as an unknown method.
class McpPathRule : public QHttpServerRouterRule
{
public:
    McpPathRule(const QString& path, RouterHandler handler);

protected:
    bool matches(const QHttpServerRequest& request, QRegularExpressionMatch* match) const override;

private:
    QString m_path;
};

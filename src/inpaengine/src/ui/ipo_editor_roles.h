#pragma once

#include <Qt>

// Item data of the IPO editor's views, column 0 of the block tree and the messages list.
namespace IpoEditorRoles {

constexpr int kLine = Qt::UserRole; // 1-based source line
constexpr int kName = Qt::UserRole + 1;
constexpr int kKind = Qt::UserRole + 2;
constexpr int kKey = Qt::UserRole + 10; // key number of a MENU item

constexpr int kKindScreen = 1;
constexpr int kKindMenu = 2;
constexpr int kKindConstants = 3;

constexpr int kSourceTab = 0;
constexpr int kConstantsTab = 1;

} // namespace IpoEditorRoles

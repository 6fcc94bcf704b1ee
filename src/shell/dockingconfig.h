#pragma once

#include <QtGlobal>

// The process-wide docking configuration: flag bits every dock manager reads while it works, so
// a change affects every docking window of the run, including those created afterwards. Only
// FocusHighlighting and EqualSplitOnInsertion change what Qt's own docking does here; the other
// bits are kept so callers can set and read them. GUI thread only.
class DockingConfig
{
public:
    enum Flag : quint32 {
        ActiveTabHasCloseButton = 0x1,
        DockAreaHasCloseButton = 0x2,
        DockAreaCloseButtonClosesTab = 0x4,
        OpaqueSplitterResize = 0x8,
        XmlAutoFormatting = 0x10,
        XmlCompression = 0x20,
        TabCloseButtonIsToolButton = 0x40,
        AllTabsHaveCloseButton = 0x80,
        RetainTabSizeWhenCloseButtonHidden = 0x100,
        DragPreviewIsDynamic = 0x400,
        DragPreviewShowsContentPixmap = 0x800,
        DragPreviewHasWindowFrame = 0x1000,
        AlwaysShowTabs = 0x2000,
        DockAreaHasUndockButton = 0x4000,
        DockAreaHasTabsMenuButton = 0x8000,
        DockAreaHideDisabledButtons = 0x10000,
        DockAreaDynamicTabsMenuButtonVisibility = 0x20000,
        FloatingContainerHasWidgetTitle = 0x40000,
        FloatingContainerHasWidgetIcon = 0x80000,
        HideSingleCentralWidgetTitleBar = 0x100000,
        // Tracks which dock holds the keyboard focus and reports it.
        FocusHighlighting = 0x200000,
        // A dock split in beside another gets an equal share of the space.
        EqualSplitOnInsertion = 0x400000,
        DoubleClickUndocksWidget = 0x10000000,
    };

    static constexpr quint32 kDefaultFlags = ActiveTabHasCloseButton | DockAreaHasCloseButton
        | DockAreaHasUndockButton | DockAreaHasTabsMenuButton | OpaqueSplitterResize
        | DragPreviewShowsContentPixmap;
    static constexpr quint32 kDefaultAutoHideFlags = 0x503;

    static DockingConfig& instance();

    quint32 flags() const { return m_flags; }
    void setFlags(quint32 flags) { m_flags = flags; }
    // Several bits at once, all on or all off.
    void setFlag(quint32 bits, bool on);
    bool testFlag(Flag flag) const { return (m_flags & flag) == flag; }

    // Qt's docking has no auto-hide side bars; the value is kept for callers only.
    quint32 autoHideFlags() const { return m_autoHideFlags; }
    void setAutoHideFlags(quint32 flags) { m_autoHideFlags = flags; }

private:
    quint32 m_flags = kDefaultFlags;
    quint32 m_autoHideFlags = kDefaultAutoHideFlags;
};

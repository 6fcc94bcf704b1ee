#pragma once

// What the theme dialog needs of the main window; the main window implements it.
class AppearanceHost
{
public:
    virtual ~AppearanceHost() = default;

    // Take the documents area's background from the current colour theme, or not.
    virtual void applyMdiAreaBackground(bool fromTheme) = 0;
    // Re-polish every sub-window so that palette and style changes show.
    virtual void repolishSubWindows() = 0;
};

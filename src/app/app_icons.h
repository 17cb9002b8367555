#pragma once

#include <QIcon>
#include <QStyle>

namespace zq {

enum class ServerHealth;

// The tool bars' pictures, by what they show.
enum class AppIcon {
    FindTitle,
    Shuffle,
    Send,
    StopCurrent,  // cuts the ping under way; the sender goes on with the next one
    Abort,
    TickAll,
    UntickAll,
    About,
    AddCategory,
    DeleteCategory,
    AddSite,
    DeleteSite,
    CheckSelected,
    CheckAll,
    Import,
    Export,
    ClearLog,
    SendChanged,      // the list send of every changed site
    ChangedSite,      // the mark of a changed site, and the filter that shows only those
    UnreadSite,       // the mark of a site whose feed could not be read at its last check
    ServerAnswering,  // a ping server whose last ping was accepted
    ServerFailing,    // a ping server whose last ping failed
    ServerDead,       // a ping server whose last five pings failed for lasting reasons
    CleanUpServers,   // the command that lists those for removal
    FailingSite,      // the mark of a site whose feed has failed every check for over a day
};

// The icon theme's picture when the theme has a picture for every AppIcon, else the
// style's built-in one: the tool bars never mix two drawing styles, and every button has
// a picture even on a system without an icon theme.
QIcon LoadAppIcon(AppIcon icon, const QStyle* style);

// The picture of a ping server's health; none for a server never pinged.
QIcon ServerHealthIcon(ServerHealth health, const QStyle* style);

}  // namespace zq

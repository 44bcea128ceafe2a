#pragma once
// One named set of accent colours. The twelve sets in use are ThemeService::allThemes().

#include <QColor>
#include <QString>

namespace nelvik::app {

struct AccentThemeData {
    QString name; // shown to the user and stored as the preference "accent"
    QColor accentColor;
    QColor incomingBubbleColor;
    QColor outgoingTextColor; // white in every set
    QColor incomingTextColor;

    friend bool operator==(const AccentThemeData& a, const AccentThemeData& b)
    {
        return a.name == b.name && a.accentColor == b.accentColor && a.incomingBubbleColor == b.incomingBubbleColor
            && a.outgoingTextColor == b.outgoingTextColor && a.incomingTextColor == b.incomingTextColor;
    }
    friend bool operator!=(const AccentThemeData& a, const AccentThemeData& b) { return !(a == b); }
};

} // namespace nelvik::app

/*
 * Chooses the show platform once per run: a host window given in HostWindow first, then Wayland by
 * Qt's platform name, otherwise X11.
 */
#include "ShowPlatform.h"

#include "HostedShowPlatform.h"
#include "WaylandShowPlatform.h"
#include "X11ShowPlatform.h"
#include "core/CommandLine.h"

#include <QGuiApplication>

std::unique_ptr<TShowPlatform> TShowPlatform::ForThisRun(TSaverSystem &system)
{
    if (HostWindow != 0)
        return std::make_unique<THostedShowPlatform>(HostWindow);
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return std::make_unique<TWaylandShowPlatform>(system);
    return std::make_unique<TX11ShowPlatform>(system);
}

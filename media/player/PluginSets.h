#pragma once
// The GStreamer plugin sets the package only recommends, and what to tell when a format finds no
// decoder while some of them are not installed.

#include <QString>
#include <QStringList>

// The Debian packages of the recommended plugin sets that this machine lacks (each told by a
// plugin only it holds), in a fixed order. GStreamer must be started.
QStringList MissingPluginPackages();

// "The format is not supported", and when plugin sets are missing, which packages to install:
// "The format is not supported - install gstreamer1.0-libav".
QString UnsupportedFormatText();

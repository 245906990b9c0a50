/*
 * Looks up one marker plugin per package in the GStreamer registry and lists the packages whose
 * marker is absent at the end of an error text.
 */
#include "media/player/PluginSets.h"

#include <gst/gst.h>

namespace {

struct PluginSet {
    const char* package;
    const char* plugin;  // a plugin of that package and of no other
};

constexpr PluginSet kRecommendedSets[] = {
    {"gstreamer1.0-plugins-good", "matroska"},
    {"gstreamer1.0-plugins-bad", "videoparsersbad"},
    {"gstreamer1.0-libav", "libav"},
};

}  // namespace

QStringList MissingPluginPackages() {
    QStringList missing;
    // Before GStreamer is started the list is empty, so the text names no package.
    if (!gst_is_initialized()) return missing;
    GstRegistry* registry = gst_registry_get();
    for (const PluginSet& set : kRecommendedSets) {
        // The lookup hands over a reference, released below; the registry is only borrowed.
        GstPlugin* plugin = gst_registry_find_plugin(registry, set.plugin);
        if (plugin)
            gst_object_unref(plugin);
        else
            missing << QString::fromLatin1(set.package);
    }
    return missing;
}

QString UnsupportedFormatText() {
    QString text = QStringLiteral("The format is not supported");
    if (const QStringList missing = MissingPluginPackages(); !missing.isEmpty())
        text += QStringLiteral(" - install ") + missing.join(QStringLiteral(", "));
    return text;
}

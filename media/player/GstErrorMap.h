#pragma once
// Which failures of a preroll mean "no decoder for this content" rather than damaged content.

#include "media/player/MediaPlayer.h"

#include <gst/gst.h>

// Classifies the first error posted while a file was being cued. emptyStream: the type finder
// reported a stream without any data, which is a broken file, not an unknown format.
RenderResult ClassifyPrerollError(GQuark domain, gint code, bool emptyStream);

// The same for an error message taken from the bus.
RenderResult ClassifyPrerollError(GstMessage* errorMessage, QString* why);

/*
 * Plays a clip into a private playbin, without sound, until it has prerolled, then copies one
 * picture out of the sink and scales it down. Control runs straight through GrabFirstFrame: build
 * the elements, go to PAUSED, poll the bus until preroll, error, time-out or stop, read duration
 * and frame, go to NULL. Each way of failing returns a result whose frame is null, with the other
 * fields as far as they were learned.
 */
#include "media/player/FirstFrame.h"

#include "media/image/PictureScaler.h"

#include <QFile>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>

namespace {

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
// The square pixel aspect makes videoscale stretch anamorphic video, so width and height alone
// give the shown proportions. The byte order must match Format_RGB32, because the buffer is later
// read as a QImage without conversion.
constexpr const char* kFrameCaps = "video/x-raw,format=BGRx,pixel-aspect-ratio=1/1";  // Format_RGB32 in memory
#else
constexpr const char* kFrameCaps = "video/x-raw,format=xRGB,pixel-aspect-ratio=1/1";
#endif

struct Unref {
    void operator()(gpointer object) const {
        if (object) gst_object_unref(object);
    }
};

// playbin's "video" flag alone: nothing of the sound is decoded for a picture.
void OnlyVideo(GstElement* playbin) {
    GParamSpec* property = g_object_class_find_property(G_OBJECT_GET_CLASS(playbin), "flags");
    // The flags type is looked up at run time by nick; if the lookup fails, playbin keeps its
    // default flags.
    if (!property || !G_IS_PARAM_SPEC_FLAGS(property)) return;
    const GFlagsValue* video = g_flags_get_value_by_nick(G_PARAM_SPEC_FLAGS(property)->flags_class, "video");
    if (video) g_object_set(playbin, "flags", video->value, nullptr);
}

}  // namespace

FirstFrameResult GrabFirstFrame(const QString& absolutePath, QSize box, std::chrono::milliseconds bound,
                                const std::atomic<bool>* stop) {
    FirstFrameResult result;
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) return result;
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    GstElement* videoSink = gst_element_factory_make("appsink", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    GstElement* scale = gst_element_factory_make("videoscale", nullptr);
    GstElement* bin = gst_bin_new(nullptr);
    if (!playbin || !videoSink || !convert || !scale || !bin) {
        // The elements are still floating here: sinking turns that reference into an owned one,
        // which the unref then drops.
        for (GstElement* element : {playbin, videoSink, convert, scale, bin})
            if (element) gst_object_unref(gst_object_ref_sink(element));
        return result;
    }
    gst_object_ref_sink(playbin);
    const std::unique_ptr<GstElement, Unref> pipeline(playbin);

    GstCaps* caps = gst_caps_from_string(kFrameCaps);
    // With sync off the sink does not pace buffers by the clock.
    g_object_set(videoSink, "caps", caps, "sync", FALSE, "max-buffers", 1u, "enable-last-sample", FALSE, nullptr);
    gst_caps_unref(caps);
    gst_bin_add_many(GST_BIN(bin), convert, scale, videoSink, nullptr);
    gst_element_link_many(convert, scale, videoSink, nullptr);
    GstPad* target = gst_element_get_static_pad(convert, "sink");
    // playbin links to the bin's "sink" pad, so the converter's input is exposed under that name.
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", target));
    gst_object_unref(target);

    gchar* uri = gst_filename_to_uri(QFile::encodeName(absolutePath).constData(), nullptr);
    if (!uri) return result;
    g_object_set(playbin, "uri", uri, "video-sink", bin, nullptr);
    g_free(uri);
    OnlyVideo(playbin);

    const auto deadline = std::chrono::steady_clock::now() + bound;
    gst_element_set_state(playbin, GST_STATE_PAUSED);
    const std::unique_ptr<GstBus, Unref> bus(gst_element_get_bus(playbin));
    bool prerolled = false;
    // The 20 ms poll bounds how late a set stop or a passed deadline is noticed.
    while (!prerolled && std::chrono::steady_clock::now() < deadline && !(stop && stop->load())) {
        GstMessage* message =
            gst_bus_timed_pop_filtered(bus.get(), 20 * GST_MSECOND, GstMessageType(GST_MESSAGE_ASYNC_DONE | GST_MESSAGE_ERROR));
        if (!message) continue;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            GError* error = nullptr;
            gst_message_parse_error(message, &error, nullptr);
            // Other errors, such as an unreadable file, leave unsupported false.
            result.unsupported = error && (g_error_matches(error, GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN) ||
                                           g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_TYPE_NOT_FOUND) ||
                                           g_error_matches(error, GST_STREAM_ERROR, GST_STREAM_ERROR_CODEC_NOT_FOUND));
            if (error) g_error_free(error);
            gst_message_unref(message);
            break;
        }
        prerolled = true;
        gst_message_unref(message);
    }
    if (prerolled) {
        gint64 duration = 0;
        // Nanoseconds to milliseconds: 1500000000 becomes 1500.
        if (gst_element_query_duration(playbin, GST_FORMAT_TIME, &duration) && duration > 0)
            result.durationMs = duration / GST_MSECOND;
        gint videoStreams = 0;
        g_object_get(playbin, "n-video", &videoStreams, nullptr);
        result.hasVideo = videoStreams > 0;
        if (GstSample* sample = result.hasVideo ? gst_app_sink_try_pull_preroll(GST_APP_SINK(videoSink), 0) : nullptr) {
            GstVideoInfo info;
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (buffer && gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
                gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                const QImage frame(map.data, GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info),
                                   GST_VIDEO_INFO_PLANE_STRIDE(&info, 0), QImage::Format_RGB32);
                // Shrinks only: in a 256x256 box 1920x1080 becomes 256x144, while 100x50 stays as
                // it is. A 4000x2 frame would come to 256x0, so the minimum makes it 256x1.
                const QSize shown = frame.size().scaled(box, Qt::KeepAspectRatio).boundedTo(frame.size()).expandedTo(QSize(1, 1));
                result.frame = PictureScaler::Scaled(frame, shown);
                // An unscaled result may still share the mapped buffer's pixels, which go away
                // with the unmap below, so it needs a deep copy.
                if (result.frame.constBits() == frame.constBits()) result.frame = frame.copy();
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
    }
    // Elements must be back in NULL before their last reference goes, which happens when pipeline
    // leaves scope.
    gst_element_set_state(playbin, GST_STATE_NULL);
    return result;
}

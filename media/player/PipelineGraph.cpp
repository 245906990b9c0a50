// Sound and video: a playbin whose video ends in an appsink (the display widget paints the frames)
// and whose sound goes to the configured audio sink.

#include "media/player/ClipThreads.h"
#include "media/player/CueWait.h"
#include "media/player/GstErrorMap.h"
#include "media/player/MediaGraph.h"

#include <QByteArray>
#include <QFile>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/pbutils/pbutils.h>
#include <gst/video/video.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

namespace {

// Cueing a file takes 10-50 ms once the plug-ins are loaded; the first file of a run also loads
// them, and MIDI loads a sound font. Beyond this the content is taken to be broken.
constexpr GstClockTime kPrerollTimeout = 15 * GST_SECOND;
constexpr GstClockTime kRewindTimeout = 10 * GST_SECOND;
// How often a cue that has not finished is looked at for having stalled.
constexpr GstClockTime kStallCheck = 200 * GST_MSECOND;

#if G_BYTE_ORDER == G_LITTLE_ENDIAN
constexpr const char* kFrameCaps = "video/x-raw,format=BGRx";  // QImage::Format_RGB32 in memory
#else
constexpr const char* kFrameCaps = "video/x-raw,format=xRGB";
#endif

// TIRVASSO_AUDIO_SINK names the element the sound goes to; "fakesink" keeps real-time pacing so
// positions and the clip end behave as with a sound card. The value is only ever an element
// name, never a pipeline description.
GstElement* MakeAudioSink() {
    QByteArray name = qgetenv("TIRVASSO_AUDIO_SINK").trimmed();
    if (name.isEmpty()) name = "autoaudiosink";
    GstElement* sink = gst_element_factory_make(name.constData(), nullptr);
    if (!sink && name != "autoaudiosink") sink = gst_element_factory_make("autoaudiosink", nullptr);
    if (sink && name == "fakesink") g_object_set(sink, "sync", TRUE, nullptr);
    return sink;
}

GstElement* MakeElement(const char* factory) { return gst_element_factory_make(factory, nullptr); }

// Nothing here ever changes the volume, so playbin needs no volume element of its own in front
// of a sink that has none (fakesink, alsasink); playsink also never releases that element.
void LeaveOutSoftVolume(GstElement* playbin) {
    GParamSpec* property = g_object_class_find_property(G_OBJECT_GET_CLASS(playbin), "flags");
    if (!property || !G_IS_PARAM_SPEC_FLAGS(property)) return;
    const GFlagsValue* soft = g_flags_get_value_by_nick(G_PARAM_SPEC_FLAGS(property)->flags_class, "soft-volume");
    if (!soft) return;
    guint flags = 0;
    g_object_get(playbin, "flags", &flags, nullptr);
    g_object_set(playbin, "flags", flags & ~soft->value, nullptr);
}

bool PadTaskStarted(GstPad* pad) {
    GST_OBJECT_LOCK(pad);
    GstTask* task = GST_PAD_TASK(pad);
    if (task) gst_object_ref(task);
    GST_OBJECT_UNLOCK(pad);
    if (!task) return false;
    const bool started = gst_task_get_state(task) == GST_TASK_STARTED;
    gst_object_unref(task);
    return started;
}

bool AnyPadTaskStarted(GstElement* element) {
    bool started = false;
    GstIterator* pads = gst_element_iterate_pads(element);
    GValue item = G_VALUE_INIT;
    for (bool more = true; more && !started;) {
        switch (gst_iterator_next(pads, &item)) {
        case GST_ITERATOR_OK:
            started = PadTaskStarted(GST_PAD(g_value_get_object(&item)));
            g_value_reset(&item);
            break;
        case GST_ITERATOR_RESYNC: gst_iterator_resync(pads); break;
        default: more = false; break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(pads);
    return started;
}

// Whether any streaming thread of the pipeline is still at work. Counted in doubt as working.
bool AnyStreamingTaskStarted(GstElement* pipeline) {
    bool started = false;
    GstIterator* elements = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    for (bool more = true; more && !started;) {
        switch (gst_iterator_next(elements, &item)) {
        case GST_ITERATOR_OK:
            started = AnyPadTaskStarted(GST_ELEMENT(g_value_get_object(&item)));
            g_value_reset(&item);
            break;
        case GST_ITERATOR_RESYNC: gst_iterator_resync(elements); break;
        case GST_ITERATOR_ERROR:
            started = true;
            more = false;
            break;
        default: more = false; break;
        }
    }
    g_value_unset(&item);
    gst_iterator_free(elements);
    return started;
}

class PipelineGraph final : public MediaGraph {
public:
    PipelineGraph(FrameReady ready, CueWait& wait) : ready_(std::move(ready)), wait_(wait) {}
    ~PipelineGraph() override;

    RenderResult Render(const QString& path, QString* why);

    bool HoldsContent() const override { return true; }
    bool Run() override;
    bool Pause() override;
    bool Stop() override;
    bool Rewind() override;
    bool HasVideo() const override { return hasVideo_; }
    QImage CurrentFrame() const override;
    qint64 PositionMs() const override;
    qint64 DurationMs() const override;
    bool ClipEnded() const override { return ended_.load(); }

private:
    static GstBusSyncReply OnBusMessage(GstBus* bus, GstMessage* message, gpointer self);
    static GstFlowReturn OnPreroll(GstAppSink* sink, gpointer self);
    static GstFlowReturn OnSample(GstAppSink* sink, gpointer self);

    GstElement* MakeVideoSink();
    void TakeSample(GstSample* sample);
    void DrainBus();
    GstMessage* PopCueMessage();
    // The next message a cue waits for, or null when none came within the timeout or the wait
    // was given up. The user-interface thread goes on with its events meanwhile.
    GstMessage* NextCueMessage(GstClockTime timeout);
    // Waits for the pipeline to finish cueing. Rendered, or why not.
    RenderResult WaitForCue(GstClockTime timeout, bool firstCue, QString* why);

    FrameReady ready_;
    CueWait& wait_;
    GstElement* pipeline_ = nullptr;
    GstBus* bus_ = nullptr;
    GstTaskPool* threads_ = nullptr;
    bool hasVideo_ = false;
    gint64 startNs_ = 0;
    std::atomic<bool> ended_{false};

    // What a cue waits for, handed over by the bus handler: taken from the bus there, because
    // the handler runs before the bus queues a message and a wake-up must never come before it.
    std::mutex cueMutex_;
    std::deque<GstMessage*> cueMessages_;

    mutable std::mutex frameMutex_;
    QImage frame_;
};

PipelineGraph::~PipelineGraph() {
    if (pipeline_) {
        // Joins the streaming threads, so no callback can reach this object afterwards.
        gst_element_set_state(pipeline_, GST_STATE_NULL);
    }
    if (bus_) {
        gst_bus_set_sync_handler(bus_, nullptr, nullptr, nullptr);
        DrainBus();  // each message holds its sender, and with it the pipeline
        gst_object_unref(bus_);
    }
    if (pipeline_) gst_object_unref(pipeline_);
    if (threads_) gst_object_unref(threads_);
    ReturnFreedClipMemory();
}

GstElement* PipelineGraph::MakeVideoSink() {
    GstElement* bin = gst_bin_new("framesink");
    GstElement* convert = MakeElement("videoconvert");
    GstElement* appsink = MakeElement("appsink");
    if (!bin || !convert || !appsink) {
        if (bin) gst_object_unref(bin);
        if (convert) gst_object_unref(convert);
        if (appsink) gst_object_unref(appsink);
        return nullptr;
    }
    GstCaps* caps = gst_caps_from_string(kFrameCaps);
    // Only the latest frame matters: the display paints whatever is current.
    g_object_set(appsink, "caps", caps, "max-buffers", 1u, "drop", TRUE, "sync", TRUE, "enable-last-sample", FALSE,
                 "emit-signals", FALSE, nullptr);
    gst_caps_unref(caps);

    GstAppSinkCallbacks callbacks;
    std::memset(&callbacks, 0, sizeof callbacks);
    callbacks.new_preroll = &PipelineGraph::OnPreroll;
    callbacks.new_sample = &PipelineGraph::OnSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);

    gst_bin_add_many(GST_BIN(bin), convert, appsink, nullptr);
    gst_element_link(convert, appsink);
    GstPad* target = gst_element_get_static_pad(convert, "sink");
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", target));
    gst_object_unref(target);
    return bin;
}

RenderResult PipelineGraph::Render(const QString& path, QString* why) {
    pipeline_ = MakeElement("playbin");
    if (!pipeline_) {
        if (why) *why = QStringLiteral("the GStreamer element playbin is not installed");
        return RenderResult::Failed;
    }
    gst_object_ref_sink(pipeline_);

    GstElement* videoSink = MakeVideoSink();
    GstElement* audioSink = MakeAudioSink();
    if (!videoSink || !audioSink) {
        if (videoSink) gst_object_unref(videoSink);
        if (audioSink) gst_object_unref(audioSink);
        if (why) *why = QStringLiteral("the GStreamer sinks could not be made");
        return RenderResult::Failed;
    }

    GError* uriError = nullptr;
    gchar* uri = gst_filename_to_uri(QFile::encodeName(path).constData(), &uriError);
    if (!uri) {
        if (why) *why = QString::fromUtf8(uriError ? uriError->message : "bad file name");
        if (uriError) g_error_free(uriError);
        gst_object_unref(videoSink);
        gst_object_unref(audioSink);
        return RenderResult::Failed;
    }
    g_object_set(pipeline_, "uri", uri, "video-sink", videoSink, "audio-sink", audioSink, nullptr);
    LeaveOutSoftVolume(pipeline_);
    g_free(uri);

    threads_ = NewClipThreadPool();
    bus_ = gst_element_get_bus(pipeline_);
    gst_bus_set_sync_handler(bus_, &PipelineGraph::OnBusMessage, this, nullptr);

    const GstStateChangeReturn change = gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    RenderResult result;
    if (change == GST_STATE_CHANGE_FAILURE) {
        // The error is normally on the bus already; wait a moment for it to name the cause.
        result = WaitForCue(GST_SECOND, true, why);
        if (result == RenderResult::Rendered) result = RenderResult::Failed;
    } else if (change == GST_STATE_CHANGE_ASYNC) {
        result = WaitForCue(kPrerollTimeout, true, why);
    } else {
        result = WaitForCue(0, true, why);
    }
    if (result != RenderResult::Rendered) return result;

    {
        std::lock_guard lock(frameMutex_);
        hasVideo_ = !frame_.isNull();
    }

    // MPEG program streams count from their first time stamp rather than from zero.
    gint64 start = 0;
    if (gst_element_query_position(pipeline_, GST_FORMAT_TIME, &start) && start > 0) startNs_ = start;
    return RenderResult::Rendered;
}

GstMessage* PipelineGraph::PopCueMessage() {
    std::lock_guard lock(cueMutex_);
    if (cueMessages_.empty()) return nullptr;
    GstMessage* message = cueMessages_.front();
    cueMessages_.pop_front();
    return message;
}

GstMessage* PipelineGraph::NextCueMessage(GstClockTime timeout) {
    const GstClockTime deadline = gst_util_get_timestamp() + timeout;
    for (;;) {
        if (GstMessage* message = PopCueMessage()) return message;
        const GstClockTime now = gst_util_get_timestamp();
        if (now >= deadline || wait_.Cancelled()) return nullptr;
        wait_.WaitFor(static_cast<qint64>((deadline - now + GST_MSECOND - 1) / GST_MSECOND));
    }
}

RenderResult PipelineGraph::WaitForCue(GstClockTime timeout, bool firstCue, QString* why) {
    wait_.Begin();
    const GstClockTime deadline = gst_util_get_timestamp() + timeout;
    QString missing;
    int idleChecks = 0;
    for (;;) {
        const GstClockTime now = gst_util_get_timestamp();
        const GstClockTime left = now < deadline ? deadline - now : 0;
        GstMessage* message = NextCueMessage(std::min(left, kStallCheck));
        if (!message && wait_.Cancelled()) {
            if (why) *why = QStringLiteral("the cue was given up: the clip was released or the program is ending");
            return RenderResult::Failed;
        }
        if (!message) {
            if (timeout == 0 && missing.isEmpty()) return RenderResult::Rendered;  // cued at once
            if (!missing.isEmpty() && left <= kStallCheck) {
                if (why) *why = missing;
                return RenderResult::Unsupported;
            }
            // decodebin drops the errors of an element it is still plugging in; when a demuxer
            // fails on broken content within that moment its thread stops, nothing reaches the
            // sinks and no message ever comes. A cue with no streaming thread left at work in two
            // looks in a row has stalled that way.
            idleChecks = AnyStreamingTaskStarted(pipeline_) ? 0 : idleChecks + 1;
            if (idleChecks >= 2) {
                if (why) *why = missing.isEmpty() ? QStringLiteral("the media stopped before its first frame") : missing;
                return missing.isEmpty() ? RenderResult::Failed : RenderResult::Unsupported;
            }
            if (left > kStallCheck) continue;
            if (why) *why = QStringLiteral("the media did not get ready in time");
            return RenderResult::Failed;
        }
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ELEMENT:
            if (firstCue && gst_is_missing_plugin_message(message)) {
                gchar* description = gst_missing_plugin_message_get_description(message);
                missing = QStringLiteral("missing decoder: %1").arg(QString::fromUtf8(description ? description : "?"));
                g_free(description);
            }
            gst_message_unref(message);
            continue;
        case GST_MESSAGE_ERROR: {
            QString errorText;
            RenderResult result = ClassifyPrerollError(message, &errorText);
            gst_message_unref(message);
            if (!missing.isEmpty()) {
                result = RenderResult::Unsupported;
                errorText = missing;
            }
            if (why) *why = errorText;
            return result;
        }
        case GST_MESSAGE_ASYNC_DONE:
            gst_message_unref(message);
            // Part of the content would be left out silently: a stream without a decoder makes the
            // whole file one we do not support.
            if (!missing.isEmpty()) {
                if (why) *why = missing;
                return RenderResult::Unsupported;
            }
            return RenderResult::Rendered;
        default: gst_message_unref(message); continue;
        }
    }
}

GstBusSyncReply PipelineGraph::OnBusMessage(GstBus*, GstMessage* message, gpointer self) {
    // Nobody reads the bus while a clip plays, so only what a cue waits for is queued; the rest
    // would pile up for as long as the clip lasts.
    auto* graph = static_cast<PipelineGraph*>(self);
    bool keep = false;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS: graph->ended_.store(true); break;
    case GST_MESSAGE_STREAM_STATUS: AdoptStreamingTask(message, graph->threads_); break;
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_ASYNC_DONE: keep = true; break;
    case GST_MESSAGE_ELEMENT: keep = gst_is_missing_plugin_message(message); break;
    default: break;
    }
    if (keep) {
        {
            std::lock_guard lock(graph->cueMutex_);
            graph->cueMessages_.push_back(message);
        }
        graph->wait_.Wake();
        return GST_BUS_DROP;
    }
    // A dropped message is the handler's to free. Each one holds its sender, so one left over
    // keeps the whole pipeline alive: its bus with the bus's wakeup sockets, and the threads of
    // its elements.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

GstFlowReturn PipelineGraph::OnPreroll(GstAppSink* sink, gpointer self) {
    GstSample* sample = gst_app_sink_pull_preroll(sink);
    if (sample) {
        static_cast<PipelineGraph*>(self)->TakeSample(sample);
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

GstFlowReturn PipelineGraph::OnSample(GstAppSink* sink, gpointer self) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (sample) {
        static_cast<PipelineGraph*>(self)->TakeSample(sample);
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

void PipelineGraph::TakeSample(GstSample* sample) {
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    GstVideoInfo info;
    if (!buffer || !caps || !gst_video_info_from_caps(&info, caps)) return;
    GstVideoFrame video;
    if (!gst_video_frame_map(&video, &info, buffer, GST_MAP_READ)) return;

    const int width = GST_VIDEO_FRAME_WIDTH(&video);
    const int height = GST_VIDEO_FRAME_HEIGHT(&video);
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&video, 0);
    const auto* pixels = static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&video, 0));
    // A copy: holding the buffer itself would keep it from the decoder's pool while it is shown.
    QImage image(width, height, QImage::Format_RGB32);
    if (!image.isNull()) {
        const auto rowBytes = static_cast<size_t>(width) * 4;
        for (int y = 0; y < height; ++y) {
            std::memcpy(image.scanLine(y), pixels + static_cast<qsizetype>(y) * stride, rowBytes);
        }
    }
    gst_video_frame_unmap(&video);
    if (image.isNull()) return;
    {
        std::lock_guard lock(frameMutex_);
        frame_ = std::move(image);
    }
    if (ready_) ready_();
}

void PipelineGraph::DrainBus() {
    while (GstMessage* message = PopCueMessage()) gst_message_unref(message);
    while (GstMessage* message = gst_bus_pop(bus_)) gst_message_unref(message);
}

bool PipelineGraph::Run() {
    DrainBus();  // each pause leaves its cue message behind; a long session would pile them up
    return gst_element_set_state(pipeline_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

bool PipelineGraph::Pause() {
    DrainBus();
    return gst_element_set_state(pipeline_, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

bool PipelineGraph::Stop() {
    // Stopping stays in PAUSED: a pipeline brought down to READY would have to be built and cued
    // again, while the rewind that follows needs it cued.
    DrainBus();
    const GstStateChangeReturn change = gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    if (change == GST_STATE_CHANGE_FAILURE) return false;
    if (change != GST_STATE_CHANGE_ASYNC) return true;
    return WaitForCue(kRewindTimeout, false, nullptr) == RenderResult::Rendered;
}

bool PipelineGraph::Rewind() {
    // A cue message left over from earlier would end the wait before this one has cued.
    DrainBus();
    ended_.store(false);
    // Not an accurate seek: MPEG program streams take zero as their first time stamp only then;
    // accurately they would count from true zero and stand still that long before the first
    // frame moves.
    if (gst_element_seek_simple(pipeline_, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH, 0)) {
        return WaitForCue(kRewindTimeout, false, nullptr) == RenderResult::Rendered;
    }
    // Content that refuses the seek is cued again from its beginning.
    if (gst_element_set_state(pipeline_, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) return false;
    DrainBus();
    const GstStateChangeReturn change = gst_element_set_state(pipeline_, GST_STATE_PAUSED);
    if (change == GST_STATE_CHANGE_FAILURE) return false;
    if (change != GST_STATE_CHANGE_ASYNC) return true;
    return WaitForCue(kRewindTimeout, false, nullptr) == RenderResult::Rendered;
}

QImage PipelineGraph::CurrentFrame() const {
    std::lock_guard lock(frameMutex_);
    return frame_;
}

qint64 PipelineGraph::PositionMs() const {
    gint64 position = 0;
    if (!gst_element_query_position(pipeline_, GST_FORMAT_TIME, &position) || position < 0) return 0;
    position -= startNs_;
    return position > 0 ? position / GST_MSECOND : 0;
}

qint64 PipelineGraph::DurationMs() const {
    gint64 duration = 0;
    if (!gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &duration) || duration < 0) return 0;
    return duration / GST_MSECOND;
}

}  // namespace

namespace {

// aiffparse pushes its first buffer from its own thread while decodebin is still exposing the
// parser's pad; when that thread starts quickly (a pooled one, after an earlier clip played) the
// push fails as not-linked, decodebin swallows the error and the cue never completes. libav's
// AIFF demuxer adds its pad only once it has read the header and does not race; it also reads
// the compressed AIFF-C kinds. aiffparse stays as the fallback where libav is not installed.
void PreferRaceFreeDemuxers() {
    static const bool done = [] {
        GstPluginFeature* libav = gst_registry_lookup_feature(gst_registry_get(), "avdemux_aiff");
        GstPluginFeature* native = gst_registry_lookup_feature(gst_registry_get(), "aiffparse");
        if (libav && native) {
            const guint libavRank = gst_plugin_feature_get_rank(libav);
            if (libavRank > GST_RANK_NONE && gst_plugin_feature_get_rank(native) >= libavRank) {
                gst_plugin_feature_set_rank(native, libavRank - 1);
            }
        }
        if (libav) gst_object_unref(libav);
        if (native) gst_object_unref(native);
        return true;
    }();
    (void)done;
}

}  // namespace

bool CanCreateGraphs(QString* why) {
    if (!gst_is_initialized()) {
        if (why) *why = QStringLiteral("GStreamer has not been started");
        return false;
    }
    GstElementFactory* playbin = gst_element_factory_find("playbin");
    if (!playbin) {
        if (why) *why = QStringLiteral("the GStreamer element playbin is not installed");
        return false;
    }
    gst_object_unref(playbin);
    gst_pb_utils_init();
    PreferRaceFreeDemuxers();
    return true;
}

std::unique_ptr<MediaGraph> RenderPipeline(const QString& path, MediaGraph::FrameReady ready, CueWait& wait, RenderResult* result,
                                           QString* why) {
    auto graph = std::make_unique<PipelineGraph>(std::move(ready), wait);
    *result = graph->Render(path, why);
    if (*result != RenderResult::Rendered) return nullptr;
    return graph;
}

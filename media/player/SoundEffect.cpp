/*
 * Builds one playbin per sound up front and then drives it by state changes alone; without a
 * playbin player_ stays null, which each method checks first.
 */
#include "media/player/SoundEffect.h"

#include <gst/gst.h>

#include <QFileInfo>

namespace {

// TIRVASSO_AUDIO_SINK names the element the sound goes to, as for the player; only an element name.
GstElement* MakeAudioSink() {
    QByteArray name = qgetenv("TIRVASSO_AUDIO_SINK").trimmed();
    if (name.isEmpty()) name = "autoaudiosink";
    GstElement* sink = gst_element_factory_make(name.constData(), nullptr);
    // A name that makes no element falls back to autoaudiosink; if that fails too, playbin keeps
    // its default sink.
    if (!sink && name != "autoaudiosink") sink = gst_element_factory_make("autoaudiosink", nullptr);
    return sink;
}

}  // namespace

SoundEffect::SoundEffect(const QString& file) {
    if (file.isEmpty() || !gst_init_check(nullptr, nullptr, nullptr)) return;
    gchar* uri = gst_filename_to_uri(QFileInfo(file).absoluteFilePath().toLocal8Bit().constData(), nullptr);
    if (!uri) return;
    player_ = gst_element_factory_make("playbin", nullptr);
    if (player_) {
        // Turns the floating reference into one this object owns, which the destructor gives back.
        gst_object_ref_sink(player_);
        g_object_set(player_, "uri", uri, nullptr);
        // No picture: a sound file with a video track must not open a window.
        if (GstElement* video = gst_element_factory_make("fakesink", nullptr))
            g_object_set(player_, "video-sink", video, nullptr);
        if (GstElement* audio = MakeAudioSink()) g_object_set(player_, "audio-sink", audio, nullptr);
    }
    g_free(uri);
}

SoundEffect::~SoundEffect() {
    if (!player_) return;
    // An element must be in the NULL state before its last reference goes.
    gst_element_set_state(player_, GST_STATE_NULL);
    gst_object_unref(player_);
}

void SoundEffect::Play() {
    if (!player_) return;
    // Going through NULL drops the old position; PLAYING alone would not restart a sound already
    // playing.
    gst_element_set_state(player_, GST_STATE_NULL);
    gst_element_set_state(player_, GST_STATE_PLAYING);
}

bool SoundEffect::IsPlaying() const {
    if (!player_) return false;
    GstState state = GST_STATE_NULL;
    // Timeout 0 does not wait, so a sound still starting up counts as not playing.
    gst_element_get_state(player_, &state, nullptr, 0);
    return state == GST_STATE_PLAYING;
}

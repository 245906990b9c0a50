#pragma once
// A short sound file played from its start each time it is asked for (a button's hover or click
// sound). The file is played through a playbin made element by element, never from a description.

#include <QString>

typedef struct _GstElement GstElement;

class SoundEffect {
public:
    // A file that is missing or cannot be played makes a sound that plays nothing.
    explicit SoundEffect(const QString& file);
    ~SoundEffect();
    SoundEffect(const SoundEffect&) = delete;
    SoundEffect& operator=(const SoundEffect&) = delete;

    void Play();
    // Whether the sound is being played now (it stops by itself at its end).
    bool IsPlaying() const;

private:
    GstElement* player_ = nullptr;
};

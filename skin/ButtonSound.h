#pragma once
// A button's hover or click sound: one sound file played from its start each time it is asked
// for. The file is played through a playbin made element by element, never from a description.

#include <QString>

typedef struct _GstElement GstElement;

class ButtonSound {
public:
    explicit ButtonSound(const QString& file);
    ~ButtonSound();
    ButtonSound(const ButtonSound&) = delete;
    ButtonSound& operator=(const ButtonSound&) = delete;

    void Play();
    // Whether the sound is being played now (it stops by itself at its end).
    bool IsPlaying() const;

private:
    GstElement* player_ = nullptr;
};

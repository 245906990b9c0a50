#pragma once
// A skinned button's hover or click sound, as the button sees it: something it asks to play. The
// skin plays no sound itself and links no media library; the media layer's SoundEffect is one, and
// whoever gives a button sounds wraps it with ButtonSoundOf.

#include <memory>
#include <utility>

class ButtonSound {
public:
    virtual ~ButtonSound() = default;
    // Plays the sound from its start; a sound still playing starts again.
    virtual void Play() = 0;
};

// Any object with a Play() as a button's sound.
template <class Sound>
class ButtonSoundOf final : public ButtonSound {
public:
    explicit ButtonSoundOf(std::unique_ptr<Sound> sound) : sound_(std::move(sound)) {}
    void Play() override {
        if (sound_) sound_->Play();
    }
    Sound* Get() const { return sound_.get(); }

private:
    std::unique_ptr<Sound> sound_;
};

template <class Sound>
std::unique_ptr<ButtonSound> MakeButtonSound(std::unique_ptr<Sound> sound) {
    return std::make_unique<ButtonSoundOf<Sound>>(std::move(sound));
}

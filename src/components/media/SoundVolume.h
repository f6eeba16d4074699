#pragma once

// How loud the players sound: each volume from 0 (silent) to 100 (as the file is), and mute,
// which silences both without forgetting them. Muted media still plays, unheard, so that
// unmuting brings back whatever the world is playing by then.
struct SoundVolume {
    static constexpr int kMax = 100;
    static constexpr int kStep = 10;

    int music = kMax;
    int effects = kMax;
    bool muted = false;

    // The volumes kept within 0..kMax.
    SoundVolume clamped() const
    {
        auto clamp = [](int v) { return v < 0 ? 0 : v > kMax ? kMax : v; };
        return { clamp(music), clamp(effects), muted };
    }
    bool operator==(const SoundVolume &o) const
    {
        return music == o.music && effects == o.effects && muted == o.muted;
    }
};

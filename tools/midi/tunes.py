#!/usr/bin/env python3
"""The shipped tunes: short General MIDI loops of a few bars. Usage: tunes.py OUTPUT_DIR"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from midiwrite import chords, melody, write_tune  # noqa: E402

FLUTE, GUITAR, ACCORDION, FIDDLE, HARP, STRINGS, ORGAN, CHOIR, BASS, PIZZICATO = (
    73, 24, 21, 110, 46, 48, 19, 52, 32, 45)


def town(path):
    # A bright market tune in G major, four bars of 4/4.
    tune = melody("G5:1 B5:0.5 A5:0.5 G5:1 D5:1 E5:1 G5:0.5 F#5:0.5 E5:1 D5:1 "
                  "C5:1 E5:0.5 D5:0.5 C5:1 B4:1 A4:1 B4:0.5 C5:0.5 D5:2", 88)
    accompaniment = chords(["G3 B3 D4", "C3 E3 G3", "C3 E3 G3", "D3 F#3 A3"], 4, 3.9, 60)
    bass = melody("G2:2 D3:2 C3:2 G2:2 C3:2 G2:2 D3:2 D2:2", 70)
    write_tune(path, 112, 4, 4, [(FLUTE, 100, tune), (GUITAR, 80, accompaniment), (BASS, 90, bass)])


def tavern(path):
    # A jig in D: eighth notes in threes, four bars of 12/8 written as 4 beats of three eighths.
    e = 1 / 3
    line = " ".join(f"{n}:{e}" for n in (
        "D5 F#5 A5 D6 A5 F#5 G5 B5 G5 F#5 A5 F#5 "
        "E5 G5 B5 E6 B5 G5 A5 G5 F#5 E5 D5 C#5 "
        "D5 F#5 A5 D6 A5 F#5 G5 B5 D6 C#6 B5 A5 "
        "G5 E5 C#5 A4 C#5 E5 D5 A4 F#4 D4 - -").split())
    tune = melody(line, 92)
    oompah = []
    for bar, (root, chord) in enumerate([("D3", "F#3 A3 D4"), ("A2", "E3 A3 C#4"),
                                         ("D3", "F#3 A3 D4"), ("A2", "E3 G3 C#4")]):
        for beat in range(4):
            at = bar * 4 + beat
            oompah.append((at, 0.3, root, 75))
            oompah += [(at + 2 * e, 0.3, n, 55) for n in chord.split()]
    write_tune(path, 100, 4, 4, [(ACCORDION, 100, tune), (GUITAR, 85, oompah)])


def forest(path):
    # Slow, open fifths under a harp figure: A minor pentatonic, four bars of 4/4.
    harp = melody(" ".join(f"{n}:0.5" for n in (
        "A3 E4 A4 C5 E5 C5 A4 E4 G3 D4 G4 B4 D5 B4 G4 D4 "
        "F3 C4 F4 A4 C5 A4 F4 C4 E3 B3 E4 G4 B4 G4 E4 B3").split()), 70)
    pad = chords(["A2 E3 A3", "G2 D3 G3", "F2 C3 F3", "E2 B2 E3"], 4, 3.95, 55)
    flute = melody("-:4 E5:1.5 D5:0.5 C5:2 A4:3 -:1 B4:1 C5:1 B4:2", 75)
    write_tune(path, 76, 4, 4, [(HARP, 95, harp), (STRINGS, 80, pad), (FLUTE, 80, flute)])


def crypt(path):
    # Low organ and a distant choir in D minor, slow 3/4, four bars.
    organ = chords(["D2 A2 D3 F3", "Bb1 F2 Bb2 D3", "G1 D2 G2 Bb2", "A1 E2 A2 C#3"], 3, 2.95, 70)
    choir = melody("A4:2 G4:1 F4:2 E4:1 D4:2 E4:1 C#4:3", 55)
    bell = melody("D3:3 -:3 D3:3 -:3", 50)
    write_tune(path, 54, 3, 4, [(ORGAN, 90, organ), (CHOIR, 70, choir), (PIZZICATO, 60, bell)])


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    for make in (town, tavern, forest, crypt):
        make(os.path.join(out, make.__name__ + ".mid"))

#!/usr/bin/env python3
"""A small Standard MIDI File writer for the client's shipped tunes.

Each tune is a list of parts; a part is a General MIDI program on its own channel with notes
given as (start beat, length in beats, note name, velocity). Output is format 1, one track per
part plus a tempo track, so any General MIDI synthesiser plays it the same.
"""

import struct
import sys

TICKS_PER_BEAT = 480
NOTE_BASE = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def note_number(name):
    """'C4' is middle C (60); sharps as 'F#4', flats as 'Bb3'."""
    pitch = NOTE_BASE[name[0]]
    rest = name[1:]
    while rest and rest[0] in "#b":
        pitch += 1 if rest[0] == "#" else -1
        rest = rest[1:]
    return 12 * (int(rest) + 1) + pitch


def var_length(value):
    out = [value & 0x7F]
    value >>= 7
    while value:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(out))


def track_chunk(events):
    """events: (tick, bytes) pairs; sorted here, note-offs before note-ons at one tick."""
    body = b""
    now = 0
    for tick, data in sorted(events, key=lambda e: (e[0], e[1][0] & 0xF0 != 0x80)):
        body += var_length(tick - now) + data
        now = tick
    body += b"\x00\xff\x2f\x00"
    return b"MTrk" + struct.pack(">I", len(body)) + body


def tempo_track(bpm, beats_per_bar, total_beats):
    micros = round(60_000_000 / bpm)
    denominator_power = 2  # quarter-note beats
    events = [
        (0, b"\xff\x51\x03" + micros.to_bytes(3, "big")),
        (0, bytes([0xFF, 0x58, 0x04, beats_per_bar, denominator_power, 24, 8])),
        # Marks the loop length: the track ends exactly at the last bar line.
        (round(total_beats * TICKS_PER_BEAT), b"\xff\x06\x03end"),
    ]
    return track_chunk(events)


def part_track(channel, program, volume, notes):
    events = [
        (0, bytes([0xC0 | channel, program])),
        (0, bytes([0xB0 | channel, 7, volume])),
    ]
    for start, length, name, velocity in notes:
        on = round(start * TICKS_PER_BEAT)
        off = round((start + length) * TICKS_PER_BEAT) - 1
        key = note_number(name)
        events.append((on, bytes([0x90 | channel, key, velocity])))
        events.append((off, bytes([0x80 | channel, key, 0])))
    return track_chunk(events)


def write_tune(path, bpm, beats_per_bar, bars, parts):
    total = beats_per_bar * bars
    tracks = [tempo_track(bpm, beats_per_bar, total)]
    for channel, (program, volume, notes) in enumerate(parts):
        tracks.append(part_track(channel if channel < 9 else channel + 1, program, volume, notes))
    header = b"MThd" + struct.pack(">IHHH", 6, 1, len(tracks), TICKS_PER_BEAT)
    with open(path, "wb") as out:
        out.write(header + b"".join(tracks))


def chords(progression, beats_per_chord, length, velocity):
    """Block chords: one (start, length, note, velocity) per chord tone."""
    notes = []
    for i, chord in enumerate(progression):
        for name in chord.split():
            notes.append((i * beats_per_chord, length, name, velocity))
    return notes


def melody(line, velocity, start=0.0):
    """line: 'C5:1 D5:0.5 -:0.5 ...' where '-' is a rest and the number a length in beats."""
    notes = []
    at = start
    for item in line.split():
        name, length = item.split(":")
        if name != "-":
            notes.append((at, float(length), name, velocity))
        at += float(length)
    return notes


if __name__ == "__main__":
    sys.exit("import this module; scripts/make-sounds.sh drives it")

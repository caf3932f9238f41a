#!/usr/bin/python3
"""Writes a small check set for the key decision: textbook cadences in every key.

    make_cadences.py OUTDIR

OUTDIR/audio/ gets 24 mono WAV files at 22050 Hz, I-IV-V-I in major and
i-iv-V-i in (harmonic) minor, each transposed from 5 semitones down to 6 up,
played twice as plucked four-note chords with the root in the bass; OUTDIR/truth.csv
names their keys. Development sets of dance music and General-MIDI songs seldom
raise the leading note of a minor key, so a model learned on them alone can miss
a classical minor cadence: train_key_model.py --check scores this set.
"""
import csv
import os
import sys
import wave

import numpy as np

RATE = 22050
NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B']
C_MAJOR = [[48, 60, 64, 67], [41, 57, 60, 65], [43, 55, 59, 62], [48, 60, 64, 67]]
A_MINOR = [[45, 57, 60, 64], [50, 57, 62, 65], [40, 56, 59, 64], [45, 57, 60, 64]]


def synthesize(chords, bpm=120.0, beats_per_chord=4, repeats=2):
    beat = int(60.0 / bpm * RATE)
    beats = len(chords) * beats_per_chord * repeats
    out = np.zeros(beat * beats + RATE)
    t = np.arange(beat) / RATE
    envelope = np.exp(-t / 0.15) * np.minimum(1.0, t / 0.002)
    for b in range(beats):
        tone = np.zeros(beat)
        for note in chords[(b // beats_per_chord) % len(chords)]:
            hz = 440.0 * 2.0 ** ((note - 69) / 12.0)
            for h in (1, 2, 3):
                tone += np.sin(2 * np.pi * hz * h * t) / (h * h)
        out[b * beat:(b + 1) * beat] += 0.15 * envelope * tone
    return out


def write_wav(path, samples):
    with wave.open(path, 'wb') as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes((np.clip(samples, -1, 1) * 32767).astype('<i2').tobytes())


def main(argv):
    if len(argv) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    out = argv[0]
    os.makedirs(os.path.join(out, 'audio'), exist_ok=True)
    rows = []
    for shift in range(-5, 7):
        for name, chords, tonic, mode in (('maj', C_MAJOR, 0, 'major'), ('min', A_MINOR, 9, 'minor')):
            file = '%s%+d.wav' % (name, shift)
            write_wav(os.path.join(out, 'audio', file), synthesize([[n + shift for n in c] for c in chords]))
            rows.append((file, NAMES[(tonic + shift) % 12], mode))
    with open(os.path.join(out, 'truth.csv'), 'w', newline='') as fh:
        writer = csv.writer(fh)
        writer.writerow(['file', 'tonic', 'mode'])
        writer.writerows(rows)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/python3
"""Fits the chord recogniser's model on development songs, with cross-validation.

    fit_chords.py FEATURES_DIR TRUTH_DIR [--check FEATURES_DIR TRUTH_DIR]... [--folds 5]
    fit_chords.py --transitions TRUTH_DIR > core/analysis/chord_changes.h

The second form counts the chord changes of the labelled songs for the
recogniser's transition model (core/analysis/chord_changes.h).

FEATURES_DIR is what bench/analysis/chord_features wrote (NAME.txt, NAME.plain.f32,
NAME.clean.f32); TRUTH_DIR holds NAME.lab chord labels. The model is chosen on
the first set; each --check set (the synthetic ones) is scored with the leading
candidates, to see that a choice for real songs costs nothing there. The model mirrors
core/analysis/chords.cpp as it was before its templates held overtones and its
chord changes were counted from songs: beat-span chroma, cosine template fit plus a bass
term, a seventh only where its note is there, no chord unless the best chord
fits clearly better than the average triad, Viterbi with one self-transition
probability. `--every 3` keeps every third song of the first set for a quicker
run (the figures in the closing note of the chord model used it). Every parameter set of the grid is
scored by frame-level majmin and sevenths recall (mir_eval's comparisons, 10 Hz
grid); the folds are fixed (songs sorted by name, every k-th to fold k), so the
run is deterministic. Prints the best set on all songs and, per fold, the set
chosen on the other folds with its held-out score.
"""
import argparse
import itertools
import os
import sys

import numpy as np
import mir_eval

RATE_GRID = 10.0
NAMES = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B']
QUALITIES = [('maj', (0, 4, 7), None), ('min', (0, 3, 7), None),
             ('7', (0, 4, 7), 10), ('maj7', (0, 4, 7), 11), ('min7', (0, 3, 7), 10)]


def labels():
    out = []
    for q, _, _ in QUALITIES:
        for r in range(12):
            out.append(f'{NAMES[r]}:{q}')
    return out + ['N']


LABELS = labels()
N_STATE = len(LABELS) - 1


def templates():
    t = np.zeros((N_STATE, 12))
    for qi, (_, triad, seventh) in enumerate(QUALITIES):
        for r in range(12):
            for i in triad + ((seventh,) if seventh is not None else ()):
                t[qi * 12 + r, (r + i) % 12] = 1.0
    return t / np.linalg.norm(t, axis=1, keepdims=True)


TEMPLATES = templates()


def load_song(feat_dir, name):
    with open(os.path.join(feat_dir, name + '.txt')) as f:
        frames, semis, fps, lowest, _tuning = f.readline().split()
        beats = [float(v) for v in f.readline().split()]
    frames, semis, fps, lowest = int(frames), int(semis), float(fps), int(lowest)
    song = {'fps': fps, 'lowest': lowest, 'beats': beats, 'frames': frames}
    for v in ('plain', 'clean'):
        a = np.fromfile(os.path.join(feat_dir, f'{name}.{v}.f32'), dtype=np.float32)
        song[v] = a.reshape(frames, semis)
    return song


def spans_of(song):
    seconds = song['frames'] / song['fps']
    bounds = [0.0] + [b for b in song['beats'] if 0.0 < b < seconds] + [seconds]
    bounds = sorted(set(bounds))
    fps = song['fps']
    idx = []
    for a, b in zip(bounds[:-1], bounds[1:]):
        f0 = min(int(np.ceil(a * fps)), song['frames'])
        f1 = min(int(np.ceil(b * fps)), song['frames'])
        if f1 <= f0:
            f0 = min(song['frames'] - 1, int(round(0.5 * (a + b) * fps)))
            f1 = f0 + 1
        idx.append((f0, f1))
    return np.array(bounds), idx


def fold(song, variant, lo, hi, compression):
    s = song[variant]
    midi = song['lowest'] + np.arange(s.shape[1])
    keep = (midi >= lo) & (midi <= hi)
    v = np.log1p(compression * s[:, keep]) if compression > 0 else s[:, keep]
    c = np.zeros((s.shape[0], 12))
    for j, m in enumerate(midi[keep]):
        c[:, m % 12] += v[:, j]
    return c


def span_means(c, idx):
    return np.array([c[a:b].mean(axis=0) for a, b in idx])


def emissions(treble, bass, p):
    energy = treble.sum(axis=1)
    quiet = p['quiet'] * np.median(energy)
    norm = np.linalg.norm(treble, axis=1, keepdims=True)
    x = np.divide(treble, norm, out=np.zeros_like(treble), where=norm > 0)
    fit = x @ TEMPLATES.T  # spans x states
    # How far the root stands out of the bass register: 1 for its strongest
    # pitch class, 0 for an average one, so a flat bass favours no chord.
    bmean = bass.mean(axis=1, keepdims=True)
    brange = bass.max(axis=1, keepdims=True) - bmean
    bnorm = np.divide(bass - bmean, brange, out=np.zeros_like(bass), where=brange > 0)
    if p.get('bmode') == 'peak':
        bpeak = bass.max(axis=1, keepdims=True)
        bnorm = np.divide(bass, bpeak, out=np.zeros_like(bass), where=bpeak > 0)
    score = fit.copy()
    for qi, (_, triad, seventh) in enumerate(QUALITIES):
        for r in range(12):
            k = qi * 12 + r
            score[:, k] += p['bass'] * bnorm[:, r]
            if seventh is not None:
                score[:, k] -= p['pen7']
                weakest = np.min(x[:, [(r + i) % 12 for i in triad]], axis=1)
                lacking = x[:, (r + seventh) % 12] < p['gate7'] * weakest
                score[lacking, k] -= 10.0
    e = np.empty((len(treble), N_STATE + 1))
    e[:, :N_STATE] = p['sharp'] * score
    e[:, N_STATE] = p['sharp'] * p['nofit']
    if p.get('nmode', 'contrast') == 'contrast':
        # no chord unless the best chord stands out of the average triad's fit
        e[:, N_STATE] = p['sharp'] * (fit[:, :24].mean(axis=1) + p['nofit'])
    if p.get('nmode') == 'flat':
        # the earlier rule: no chord for a chroma close to flat
        e[:, N_STATE] = p['sharp'] * (x.sum(axis=1) / np.sqrt(12) - p['nofit'] + 0.5 * p['bass'])
    silent = ~(energy > quiet)
    e[silent, :N_STATE] = -p['sharp']
    e[silent, N_STATE] = 0.0
    return e


def viterbi(e, stay_p):
    """Best paths for a batch of emission matrices (batch x spans x states) that
    share one self-transition probability."""
    c, n, k = e.shape
    stay = np.log(stay_p)
    move = np.log((1 - stay_p) / (k - 1))
    back = np.zeros((n, c, k), dtype=np.int32)
    score = e[:, 0].copy()
    states = np.arange(k)[None, :]
    rows = np.arange(c)
    for t in range(1, n):
        lead = np.argmax(score, axis=1)
        kept = score + stay
        moved = (score[rows, lead] + move)[:, None]
        take = kept >= moved
        back[t] = np.where(take, states, lead[:, None])
        score = np.where(take, kept, moved) + e[:, t]
    path = np.zeros((c, n), dtype=np.int32)
    path[:, -1] = np.argmax(score, axis=1)
    for t in range(n - 1, 0, -1):
        path[:, t - 1] = back[t, rows, path[:, t]]
    return path


def truth_grid(lab_path, seconds):
    """Grid times, and per grid point the row of a (distinct truth labels x states)
    table of mir_eval comparisons for majmin and sevenths."""
    ints, labs = mir_eval.io.load_labeled_intervals(lab_path)
    t = np.arange(0.0, min(seconds, ints[-1, 1]), 1.0 / RATE_GRID)
    ref = []
    j = 0
    for x in t:
        while j + 1 < len(ints) and ints[j, 1] <= x:
            j += 1
        ref.append(labs[j] if ints[j, 0] <= x < ints[j, 1] else 'N')
    distinct = sorted(set(ref))
    row = np.array([distinct.index(r) for r in ref])
    tables = {}
    for kind, f in (('majmin', mir_eval.chord.majmin), ('sevenths', mir_eval.chord.sevenths)):
        tab = np.zeros((len(distinct), len(LABELS)))
        for i, r in enumerate(distinct):
            tab[i] = f([r] * len(LABELS), LABELS)
        tables[kind] = tab
    is_chord = np.array([r != 'N' for r in ref])
    return t, row, tables, is_chord


def score_song(grid, bounds, path):
    t, row, tables, is_chord = grid
    span = np.clip(np.searchsorted(bounds, t, side='right') - 1, 0, len(path) - 1)
    states = path[span]
    out = {}
    for kind, tab in tables.items():
        s = tab[row, states]
        valid = s >= 0
        out[kind] = (s[valid].sum(), valid.sum())
    out['N'] = ((is_chord & (states == N_STATE)).sum(), is_chord.sum())
    return out


# The recogniser's qualities in its own order (core/analysis/chords.h ChordQuality).
QUALITY_ORDER = ['maj', 'min', '7', 'maj7', 'min7', 'dim']


def reduced(label):
    """(root, index in QUALITY_ORDER) of a Harte label, or None for no chord and
    for chords none of the qualities stands for."""
    if label in ('N', 'X'):
        return None
    try:
        root, bits, _ = mir_eval.chord.encode(label)
    except Exception:  # noqa: BLE001 - a label mir_eval cannot read counts as none
        return None
    if bits[4] and bits[7] and not bits[3]:
        return root, 2 if bits[10] else 3 if bits[11] else 0
    if bits[3] and bits[7]:
        return root, 4 if bits[10] else 1
    if bits[3] and bits[6]:
        return root, 5
    return None


def transition_counts(truth_dir):
    """Chord changes in every NAME.lab of truth_dir, counted by the quality left,
    the quality entered and the root's step up in semitones; no chord between two
    chords is skipped. Songs in name order, so the table is the same on every run."""
    counts = np.zeros((6, 6, 12), dtype=int)
    for name in sorted(f for f in os.listdir(truth_dir) if f.endswith('.lab')):
        _, labs = mir_eval.io.load_labeled_intervals(os.path.join(truth_dir, name))
        prev = None
        for lab in labs:
            chord = reduced(lab)
            if chord is None:
                continue
            if prev is not None and chord != prev:
                counts[prev[1], chord[1], (chord[0] - prev[0]) % 12] += 1
            prev = chord
    return counts


def print_transitions(truth_dir):
    counts = transition_counts(truth_dir)
    print('// Written by bench/analysis/fit_chords.py --transitions from the hand-aligned')
    print(f'// chord labels of {len([f for f in os.listdir(truth_dir) if f.endswith(".lab")])} '
          'recorded songs; do not edit by hand.')
    print('// [quality left][quality entered][semitones the root moves up], the qualities in')
    print('// the order of ChordQuality.')
    print('#pragma once\n\nnamespace analysis {\n')
    print('inline constexpr int CHORD_CHANGE_COUNTS[6][6][12] = {')
    for a in range(6):
        print('    {')
        for b in range(6):
            print('        {' + ', '.join(str(v) for v in counts[a, b]) + '},')
        print('    },')
    print('};\n\n}  // namespace analysis')


def main():
    if len(sys.argv) == 3 and sys.argv[1] == '--transitions':
        print_transitions(sys.argv[2])
        return
    ap = argparse.ArgumentParser()
    ap.add_argument('features')
    ap.add_argument('truth')
    ap.add_argument('--folds', type=int, default=5)
    ap.add_argument('--grid', default='small')
    ap.add_argument('--check', nargs=2, action='append', default=[])
    ap.add_argument('--every', type=int, default=1, help='only every n-th song of the first set')
    args = ap.parse_args()

    def songs_in(features, truth):
        names = sorted(f[:-4] for f in os.listdir(features) if f.endswith('.txt'))
        return [n for n in names if os.path.exists(os.path.join(truth, n + '.lab'))]

    names = songs_in(args.features, args.truth)[::args.every]
    print(f'{len(names)} songs', file=sys.stderr)

    front = [('plain', 10.0)]
    grids = {
        # the earlier rules (bass against its peak, no chord for a flat chroma)
        # beside the present ones
        'compare': {'sharp': [30.0], 'bass': [0.1], 'bmode': ['peak', 'rel'],
                    'pen7': [0.06, 0.18], 'gate7': [0.0, 0.5], 'nofit': [0.35, 0.6],
                    'nmode': ['flat', 'const'], 'quiet': [0.05], 'stay': [0.9]},
        # around the chosen model (core/analysis/chords.h ChordModel)
        'small': {'sharp': [30.0], 'bass': [0.0, 0.1, 0.2], 'bmode': ['rel'],
                  'pen7': [0.06, 0.1, 0.18], 'gate7': [0.6], 'nofit': [0.12, 0.16, 0.2],
                  'nmode': ['contrast'], 'quiet': [0.05], 'stay': [0.85, 0.9, 0.95]},
        'gate': {'sharp': [30.0], 'bass': [0.1], 'bmode': ['rel'], 'pen7': [0.04, 0.06],
                 'gate7': [0.7, 0.8, 0.9], 'nofit': [0.16], 'nmode': ['contrast'],
                 'quiet': [0.05], 'stay': [0.9]},
        'nofit': {'sharp': [30.0], 'bass': [0.1], 'bmode': ['rel'], 'pen7': [0.1],
                  'gate7': [0.6], 'nofit': [0.1, 0.12, 0.14, 0.16, 0.18],
                  'nmode': ['contrast'], 'quiet': [0.05], 'stay': [0.9]},
    }
    model = grids[args.grid]
    keys = list(model)
    combos = [dict(zip(keys, v)) for v in itertools.product(*model.values())]

    def run(features, truth, names, results):
        """results[(front, combo)][song] = score dict"""
        for si, name in enumerate(names):
            run_song(features, truth, name, results)
            print(f'{si + 1}/{len(names)} {name}', file=sys.stderr)

    def run_song(features, truth, name, results):
        song = load_song(features, name)
        bounds, idx = spans_of(song)
        grid = truth_grid(os.path.join(truth, name + '.lab'), song['frames'] / song['fps'])
        for fi, (variant, comp) in enumerate(front):
            treble = span_means(fold(song, variant, 48, 84, comp), idx)
            bass = span_means(fold(song, variant, 28, 54, comp), idx)
            for stay in model['stay']:
                group = [ci for ci, p in enumerate(combos) if p['stay'] == stay]
                paths = viterbi(np.stack([emissions(treble, bass, combos[ci]) for ci in group]),
                                stay)
                for ci, path in zip(group, paths):
                    results.setdefault((fi, ci), {})[name] = score_song(grid, bounds, path)

    results = {}
    run(args.features, args.truth, names, results)
    checks = []
    for features, truth in args.check:
        r = {}
        check_names = songs_in(features, truth)
        run(features, truth, check_names, r)
        checks.append((features, check_names, r))

    def total(key, songs, results=results):
        r = results[key]
        out = {}
        for kind in ('majmin', 'sevenths', 'N'):
            a = sum(r[s][kind][0] for s in songs)
            b = sum(r[s][kind][1] for s in songs)
            out[kind] = a / b if b else 0.0
        return out

    def objective(tot):
        return tot['majmin'] + tot['sevenths']

    def describe(key):
        fi, ci = key
        return f'front={front[fi]} ' + ' '.join(f'{k}={v}' for k, v in combos[ci].items())

    everything = sorted(results, key=lambda k: -objective(total(k, names)))
    print('best on all songs (in-sample):')
    for key in everything[:8 if args.grid == 'small' else None]:  # noqa
        tot = total(key, names)
        print(f"  majmin {tot['majmin']:.3f} sevenths {tot['sevenths']:.3f} "
              f"N-on-chord {tot['N']:.3f}  {describe(key)}")
        for features, check_names, r in checks:
            c = total(key, check_names, r)
            print(f"      {os.path.basename(features.rstrip('/'))}: majmin {c['majmin']:.3f} "
                  f"sevenths {c['sevenths']:.3f}")
    held = {'majmin': [0, 0], 'sevenths': [0, 0], 'N': [0, 0]}
    print('cross-validation (chosen on the other folds, scored on the held-out one):')
    for k in range(args.folds):
        test = names[k::args.folds]
        train = [n for n in names if n not in test]
        best = max(results, key=lambda key: objective(total(key, train)))
        tot = total(best, test)
        for kind in held:
            held[kind][0] += sum(results[best][s][kind][0] for s in test)
            held[kind][1] += sum(results[best][s][kind][1] for s in test)
        print(f"  fold {k}: majmin {tot['majmin']:.3f} sevenths {tot['sevenths']:.3f} "
              f"N-on-chord {tot['N']:.3f}  {describe(best)}")
    print('held-out overall: ' + ' '.join(f'{k} {a / b:.3f}' for k, (a, b) in held.items()))


if __name__ == '__main__':
    main()

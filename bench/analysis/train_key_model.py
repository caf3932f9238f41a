#!/usr/bin/python3
"""Trains the learned key model and writes it as a C++ header, with cross-validation.

    train_key_model.py --set NAME FEATURES.csv TRUTH.csv [--set ...] [--real NAME]
                       [--folds 5] [--l2 0.05] [--synthetic-weight 3] [--write HEADER]

FEATURES.csv is what bench/analysis/key_features wrote for a set's audio; TRUTH.csv
has file, key (or tonic) and mode columns. The set named by --real (default
realkeys) holds several excerpts per track (NAME_s1, NAME_s2, ...): its folds are
by track, so no track is ever on both sides. Every other set counts as synthetic
and weighs --synthetic-weight per clip.

The model (core/analysis/key_model.h) is the same for every tonic, so each clip
teaches all twelve keys at once, as if it were heard in every transposition. It
is a softmax over 24 keys, fitted by L-BFGS from zeros with an L2 penalty on the
profile weights: the run is deterministic.

Each --check set is only scored, by the model trained on every --set.

The committed model (core/analysis/key_model_weights.h) came from, with the
development sets in DEV and a Release build in BUILD:
    for s in realkeys synthA synthB; do
        BUILD/bench/analysis/key_features DEV/$s/audio/* > $s.csv; done
    make_cadences.py cadences && BUILD/bench/analysis/key_features cadences/audio/* > cadences.csv
    train_key_model.py --set realkeys realkeys.csv DEV/realkeys/truth.csv \
        --set synthA synthA.csv DEV/synthA/truth.csv --set synthB synthB.csv DEV/synthB/truth.csv \
        --check cadences cadences.csv cadences/truth.csv --write core/analysis/key_model_weights.h
    clang-format -i core/analysis/key_model_weights.h
The L2 weight of 1 (not lower) is what keeps the minor cadences right.
Prints: on the real set, figures of the model trained on the other folds plus all
synthetic sets, beside the hand-made decision; on each synthetic set, the model
trained on everything else; the reliability of the held-out probabilities. With
--write, the model trained on all sets is written to HEADER.
"""
import argparse
import csv
import os
import sys

import numpy as np
from scipy.optimize import minimize

PITCH = {'C': 0, 'C#': 1, 'DB': 1, 'D': 2, 'D#': 3, 'EB': 3, 'E': 4, 'F': 5, 'F#': 6, 'GB': 6,
         'G': 7, 'G#': 8, 'AB': 8, 'A': 9, 'A#': 10, 'BB': 10, 'B': 11}
# The hand-made profile (POPULAR_BLEND in core/analysis/key.h): the mean of
# Albrecht-Shanahan and Sha'ath, each scaled to sum to one.
AS = ([0.238, 0.006, 0.111, 0.006, 0.137, 0.094, 0.016, 0.214, 0.009, 0.080, 0.008, 0.081],
      [0.220, 0.006, 0.104, 0.123, 0.019, 0.103, 0.012, 0.214, 0.062, 0.022, 0.061, 0.052])
SHAATH = ([6.6, 2.0, 3.5, 2.3, 4.6, 4.0, 2.5, 5.2, 2.4, 3.7, 2.3, 3.4],
          [6.5, 2.7, 3.5, 5.4, 2.6, 3.5, 2.5, 5.2, 4.0, 2.7, 4.3, 3.2])


def blend_templates():
    t = np.zeros((24, 12))
    for m in range(2):
        a = np.array(AS[m]) / np.sum(AS[m])
        b = np.array(SHAATH[m]) / np.sum(SHAATH[m])
        for i in range(12):
            t[12 * m + i] = np.roll(0.5 * (a + b), i)
    return t


def stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def read_set(features_csv, truth_csv):
    truth = {}
    with open(truth_csv, newline='') as fh:
        for row in csv.DictReader(fh):
            tonic = row.get('key') or row.get('tonic')
            truth[stem(row['file'])] = PITCH[tonic.strip().upper()] + (
                12 if row['mode'].strip().lower() == 'minor' else 0)
    names, feats, keys = [], [], []
    with open(features_csv, newline='') as fh:
        for row in csv.reader(fh):
            name = stem(row[0])
            if name in truth:
                names.append(name)
                feats.append(np.array(row[1:37], float).reshape(3, 12))
                keys.append(truth[name])
    order = np.argsort(names)
    return [names[i] for i in order], np.array(feats)[order], np.array(keys)[order]


def rows_of(feats):
    """n × 6 × 12: each register as 12·share − 1, then as log(12·share + 0.001)."""
    total = feats.sum(2, keepdims=True)
    share = np.where(total > 0, np.maximum(feats, 0) / np.where(total > 0, total, 1), 1 / 12)
    return np.concatenate([12 * share - 1, np.log(12 * share + 1e-3)], 1)


def pearson(feats):
    x = feats[:, 0, :]
    xc = x - x.mean(1, keepdims=True)
    t = blend_templates()
    tc = t - t.mean(1, keepdims=True)
    return (xc @ tc.T) / np.outer(np.linalg.norm(xc, axis=1), np.linalg.norm(tc, axis=1))


def turned(rows):
    """n × 12 (tonic) × 6 × 12: rows turned so that element j is pitch class tonic + j."""
    return np.stack([np.roll(rows, -t, axis=2) for t in range(12)], 1)


class Data:
    def __init__(self, feats, keys):
        self.r = turned(rows_of(feats))
        self.e = pearson(feats)
        self.y = keys

    def take(self, mask):
        d = Data.__new__(Data)
        d.r, d.e, d.y = self.r[mask], self.e[mask], self.y[mask]
        return d


def join(parts):
    d = Data.__new__(Data)
    d.r = np.concatenate([p.r for p in parts])
    d.e = np.concatenate([p.e for p in parts])
    d.y = np.concatenate([p.y for p in parts])
    return d


NW = 2 * 6 * 12


def logits(w, d):
    W = w[:NW].reshape(2, 6, 12)
    b, a = w[NW:NW + 2], w[NW + 2:NW + 4]
    s = np.einsum('ntfj,mfj->nmt', d.r, W) + b[None, :, None] + a[None, :, None] * d.e.reshape(-1, 2, 12)
    return s.reshape(len(d.y), 24)


def probabilities(w, d):
    s = logits(w, d)
    s -= s.max(1, keepdims=True)
    p = np.exp(s)
    return p / p.sum(1, keepdims=True)


def fit(d, weight, l2):
    n = len(d.y)
    total = weight.sum()

    def objective(w):
        p = probabilities(w, d)
        loss = -np.sum(weight * np.log(p[np.arange(n), d.y] + 1e-300)) / total
        g = p.copy()
        g[np.arange(n), d.y] -= 1
        g = (g * weight[:, None] / total).reshape(n, 2, 12)
        gw = np.einsum('nmt,ntfj->mfj', g, d.r).ravel() + 2 * l2 * w[:NW]
        gb = g.sum((0, 2))
        ga = (g * d.e.reshape(n, 2, 12)).sum((0, 2))
        return loss + l2 * w[:NW] @ w[:NW], np.concatenate([gw, gb, ga])

    result = minimize(objective, np.zeros(NW + 4), jac=True, method='L-BFGS-B',
                      options=dict(maxiter=1000))
    return result.x


def mirex(y, g):
    if y == g:
        return 1.0
    ty, my, tg, mg = y % 12, y // 12, g % 12, g // 12
    if my == mg and (tg - ty) % 12 in (5, 7):
        return 0.5
    if my == 0 and mg == 1 and tg == (ty + 9) % 12:
        return 0.3
    if my == 1 and mg == 0 and tg == (ty + 3) % 12:
        return 0.3
    if my != mg and tg == ty:
        return 0.2
    return 0.0


def figures(y, g):
    ok = y == g
    major = 100 * ok[y < 12].mean() if (y < 12).any() else float('nan')
    minor = 100 * ok[y >= 12].mean() if (y >= 12).any() else float('nan')
    return '%5.1f %% exact, MIREX %.3f, major %5.1f %%, minor %5.1f %%' % (
        100 * ok.mean(), np.mean([mirex(a, b) for a, b in zip(y, g)]), major, minor)


def reliability(y, p):
    best = p.max(1)
    ok = p.argmax(1) == y
    lines = ['    probability  clips  exact %']
    for b in range(10):
        inside = (best >= b / 10) & (best < (b + 1) / 10)
        if inside.any():
            lines.append('    %.1f-%.1f     %5d  %6.1f' % (b / 10, (b + 1) / 10, inside.sum(), 100 * ok[inside].mean()))
    for t in (0.3, 0.5):
        above = best > t
        lines.append('    above %.1f: %d clips, %.1f %% exact' % (t, above.sum(), 100 * ok[above].mean() if above.any() else float('nan')))
    return '\n'.join(lines)


def header(w, trained_on, settings):
    W = w[:NW].reshape(2, 6, 12)
    def arr(v):
        return '{' + ', '.join('%.9g' % x for x in v) + '}'
    modes = ',\n'.join('      {{' + ',\n        '.join(arr(W[m, r]) for r in range(6)) + '}}' for m in range(2))
    return f'''#pragma once

// Written by bench/analysis/train_key_model.py; do not edit by hand.
// Trained on {trained_on}
// ({settings}).

#include "core/analysis/key_model.h"

namespace analysis {{

inline constexpr KeyModel LEARNED_KEY_MODEL{{
    "{trained_on}",
    {{{{
{modes}}}}},
    {arr(w[NW:NW + 2])},
    {arr(w[NW + 2:NW + 4])},
    &POPULAR_BLEND}};

}}  // namespace analysis
'''


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument('--set', nargs=3, action='append', metavar=('NAME', 'FEATURES', 'TRUTH'), required=True)
    ap.add_argument('--check', nargs=3, action='append', default=[], metavar=('NAME', 'FEATURES', 'TRUTH'),
                    help='a set only scored, never trained on (e.g. textbook cadences)')
    ap.add_argument('--real', default='realkeys')
    ap.add_argument('--folds', type=int, default=5)
    ap.add_argument('--l2', type=float, default=1.0)
    ap.add_argument('--synthetic-weight', type=float, default=3.0)
    ap.add_argument('--write')
    args = ap.parse_args()

    sets = {}
    for name, features, truth in args.set:
        names, feats, keys = read_set(features, truth)
        sets[name] = (names, Data(feats, keys))
        print('%s: %d clips' % (name, len(names)))
    real = args.real
    synthetic = [s for s in sets if s != real]

    def weights(parts):
        return np.concatenate([np.full(len(sets[s][1].y), 1.0 if s == real else args.synthetic_weight)
                               for s in parts])

    if real in sets:
        names, d = sets[real]
        tracks = sorted(set(n.split('_s')[0] for n in names))
        fold_of = {t: i % args.folds for i, t in enumerate(tracks)}
        fold = np.array([fold_of[n.split('_s')[0]] for n in names])
        p = np.zeros((len(names), 24))
        for f in range(args.folds):
            train = fold != f
            w = fit(join([d.take(train)] + [sets[s][1] for s in synthetic]),
                    np.concatenate([np.ones(train.sum()), weights(synthetic)]), args.l2)
            p[~train] = probabilities(w, d.take(~train))
        print('\n%s, %d folds by track (%d tracks):' % (real, args.folds, len(tracks)))
        print('  hand-made: ' + figures(d.y, d.e.argmax(1)))
        print('  learned:   ' + figures(d.y, p.argmax(1)))
        print(reliability(d.y, p))
    for s in synthetic:
        rest = [x for x in sets if x != s]
        w = fit(join([sets[x][1] for x in rest]), weights(rest), args.l2)
        d = sets[s][1]
        p = probabilities(w, d)
        print('\n%s, trained on %s:' % (s, ' + '.join(rest)))
        print('  hand-made: ' + figures(d.y, d.e.argmax(1)))
        print('  learned:   ' + figures(d.y, p.argmax(1)))
        print(reliability(d.y, p))
    w = fit(join([sets[s][1] for s in sets]), weights(list(sets)), args.l2)
    for name, features, truth in args.check:
        names, feats, keys = read_set(features, truth)
        d = Data(feats, keys)
        g = probabilities(w, d).argmax(1)
        print('\n%s (%d clips), model trained on every set:' % (name, len(names)))
        print('  hand-made: ' + figures(d.y, d.e.argmax(1)))
        print('  learned:   ' + figures(d.y, g))
        wrong = [n for n, y, x in zip(names, d.y, g) if y != x]
        if wrong:
            print('  wrong: ' + ' '.join(wrong))
    if args.write:
        trained_on = ', '.join('%s %d' % (s, len(sets[s][0])) for s in sets) + ' clips'
        settings = 'L2 %g, synthetic weight %g' % (args.l2, args.synthetic_weight)
        with open(args.write, 'w') as fh:
            fh.write(header(w, trained_on, settings))
        print('\nwrote', args.write)
        d_all = join([sets[s][1] for s in sets])
        print('  on its own training data: ' + figures(d_all.y, probabilities(w, d_all).argmax(1)))


if __name__ == '__main__':
    main()

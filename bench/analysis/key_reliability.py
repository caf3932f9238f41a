#!/usr/bin/python3
"""How often the key is right at each level of its confidence.

usage: key_reliability.py RESULT.csv TRUTH.csv [RESULT.csv TRUTH.csv ...]

RESULT.csv is the output of `tonvale-cli analyze` (file,key,mode,...,confidence,...);
TRUTH.csv has a file column and key/tonic and mode columns. Files are matched by
name without folder or extension. Prints, per pair, the share of exact keys in
confidence bins of 0.1 and how often a confidence above 0.3 and 0.5 is right.
"""
import csv
import os
import sys

PITCH = {'C': 0, 'C#': 1, 'DB': 1, 'D': 2, 'D#': 3, 'EB': 3, 'E': 4, 'F': 5, 'F#': 6, 'GB': 6,
         'G': 7, 'G#': 8, 'AB': 8, 'A': 9, 'A#': 10, 'BB': 10, 'B': 11}


def stem(path):
    return os.path.splitext(os.path.basename(path))[0]


def key_of(tonic, mode):
    return PITCH[tonic.strip().upper()] + (12 if mode.strip().lower() == 'minor' else 0)


def read_truth(path):
    truth = {}
    with open(path, newline='') as fh:
        for row in csv.DictReader(fh):
            tonic = row.get('key') or row.get('tonic')
            truth[stem(row['file'])] = key_of(tonic, row['mode'])
    return truth


def read_result(path):
    out = {}
    with open(path, newline='') as fh:
        for row in csv.DictReader(fh):
            if row.get('key') and row.get('confidence'):
                out[stem(row['file'])] = (key_of(row['key'], row['mode']), float(row['confidence']))
    return out


def table(result, truth):
    pairs = [(result[n][1], result[n][0] == truth[n]) for n in truth if n in result]
    lines = ['confidence   clips  exact %']
    for b in range(10):
        lo, hi = b / 10, (b + 1) / 10
        inside = [ok for c, ok in pairs if lo <= c < hi or (b == 9 and c == 1.0)]
        if inside:
            lines.append('%.1f-%.1f   %6d   %6.1f' % (lo, hi, len(inside), 100 * sum(inside) / len(inside)))
    for t in (0.3, 0.5):
        above = [ok for c, ok in pairs if c > t]
        share = 100 * len(above) / max(1, len(pairs))
        right = 100 * sum(above) / len(above) if above else float('nan')
        lines.append('above %.1f: %d clips (%.1f %%), %.1f %% exact' % (t, len(above), share, right))
    lines.append('all: %d clips, %.1f %% exact' % (len(pairs), 100 * sum(ok for _, ok in pairs) / max(1, len(pairs))))
    return '\n'.join(lines)


def main(argv):
    if len(argv) < 2 or len(argv) % 2:
        print(__doc__, file=sys.stderr)
        return 2
    for i in range(0, len(argv), 2):
        print('==', argv[i])
        print(table(read_result(argv[i]), read_truth(argv[i + 1])))
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Writes a benchmark payload deterministically from a seed.

  make_payload.py large SEED DIR   about 400 files, ~160 MB, mixed compressibility
  make_payload.py small SEED DIR   2,000 files of 1 to 16 KB
  make_payload.py huge SEED DIR    one file of 700 MiB (half random, half zeros), for the
                                   builder's memory on a big file

Files go into sub-folders d00, d01, ... of DIR/files. Kinds: random bytes (incompressible),
text-like (words from a fixed vocabulary, deflates to about a third), zeros, and mixed
(text and random halves). Every file gets the same fixed modification time, so the same
seed gives the same bytes and dates. DIR/manifest.txt records the seed, counts, total,
largest file and the bytes of each kind.
"""
import os
import random
import sys

MTIME = 1700000000  # 2023-11-14 22:13:20 UTC

LARGE_COUNT = 400
LARGE_TOTAL = 160 * 1000 * 1000
LARGE_FOLDERS = 10
SMALL_COUNT = 2000
SMALL_FOLDERS = 20


class Source:
    """Byte generators driven by one seeded generator."""

    def __init__(self, rng):
        self.rng = rng
        syllables = ["ka", "lo", "ven", "tri", "mar", "so", "del", "un", "is", "per", "ta", "ro", "ne", "qua", "x"]
        words = set()
        while len(words) < 3000:
            words.add("".join(rng.choice(syllables) for _ in range(rng.randint(1, 4))))
        self.words = sorted(words)
        # A 4 MB text corpus; text files are slices of it at seeded offsets.
        lines = []
        size = 0
        while size < 4 * 1024 * 1024:
            line = " ".join(rng.choices(self.words, k=rng.randint(4, 16)))
            line = line.capitalize() + (".\r\n" if rng.random() < 0.8 else ",\r\n")
            lines.append(line)
            size += len(line)
        self.corpus = "".join(lines).encode("ascii")

    def random_bytes(self, n):
        return self.rng.randbytes(n)

    def text(self, n):
        out = bytearray()
        while len(out) < n:
            start = self.rng.randrange(len(self.corpus))
            piece = self.corpus[start:start + min(n - len(out), 256 * 1024)]
            out += piece
        return bytes(out[:n])

    def zeros(self, n):
        return bytes(n)

    def mixed(self, n):
        half = n // 2
        return self.text(half) + self.random_bytes(n - half)


def large_sizes(rng):
    # A few big files and a long tail of small and medium ones, log-uniform, scaled so that
    # the total is LARGE_TOTAL.
    sizes = [rng.randint(6, 12) * 1024 * 1024 for _ in range(8)]
    tail = [int(2 ** rng.uniform(10, 21)) for _ in range(LARGE_COUNT - len(sizes))]
    scale = (LARGE_TOTAL - sum(sizes)) / sum(tail)
    sizes += [max(1, int(s * scale)) for s in tail]
    sizes[-1] += LARGE_TOTAL - sum(sizes)
    rng.shuffle(sizes)
    return sizes


def small_sizes(rng):
    return [rng.randint(1024, 16 * 1024) for _ in range(SMALL_COUNT)]


HUGE_SIZE = 700 * 1024 * 1024


def write_huge(rng, root):
    # Written in 1 MiB pieces, random and zeros in turn, never held whole.
    sub = os.path.join(root, "files", "d00")
    os.makedirs(sub, exist_ok=True)
    path = os.path.join(sub, "huge.bin")
    piece = 1024 * 1024
    with open(path, "wb") as f:
        for i in range(HUGE_SIZE // piece):
            f.write(rng.randbytes(piece) if i % 2 == 0 else bytes(piece))
    os.utime(path, (MTIME, MTIME))
    with open(os.path.join(root, "manifest.txt"), "w") as m:
        m.write("payload=huge\nseed=%d\nfiles=1\nfolders=1\ntotal_bytes=%d\nlargest_bytes=%d\n"
                % (rng.seed_value, HUGE_SIZE, HUGE_SIZE))


def main():
    which, seed, root = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    folder = os.path.join(root, "files")
    rng = random.Random(seed)
    if which == "huge":
        rng.seed_value = seed
        write_huge(rng, root)
        return
    source = Source(rng)
    sizes = large_sizes(rng) if which == "large" else small_sizes(rng)
    folders = LARGE_FOLDERS if which == "large" else SMALL_FOLDERS
    kinds = [("random", 0.35, source.random_bytes), ("text", 0.40, source.text),
             ("zeros", 0.15, source.zeros), ("mixed", 0.10, source.mixed)]
    bytes_by_kind = {k[0]: 0 for k in kinds}
    for i, size in enumerate(sizes):
        pick = rng.random()
        for name, share, make in kinds:
            if pick < share:
                break
            pick -= share
        sub = os.path.join(folder, "d%02d" % (i % folders))
        os.makedirs(sub, exist_ok=True)
        path = os.path.join(sub, "f%04d.%s" % (i, {"random": "bin", "text": "txt", "zeros": "dat", "mixed": "pak"}[name]))
        with open(path, "wb") as f:
            f.write(make(size))
        os.utime(path, (MTIME, MTIME))
        bytes_by_kind[name] += size
    with open(os.path.join(root, "manifest.txt"), "w") as m:
        m.write("payload=%s\nseed=%d\nfiles=%d\nfolders=%d\ntotal_bytes=%d\nlargest_bytes=%d\n"
                % (which, seed, len(sizes), folders, sum(sizes), max(sizes)))
        for name, _, _ in kinds:
            m.write("bytes_%s=%d\n" % (name, bytes_by_kind[name]))


if __name__ == "__main__":
    main()

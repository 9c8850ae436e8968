#!/usr/bin/env python3
"""Prints the benchmark table from build/bench/results.tsv (written by bench/run.sh).

  report.py OUT_DIR PAYLOAD...

Each figure is the median over the runs (the wall range gives the spread). Peak private and peak working set come from the
peakmem helper (sampled while the installer ran); peak RSS from /usr/bin/time on the Wine
process. Targets: wall time below NSIS and within 1.5x of the plain copy (cp -r);
peak memory at most 24 MiB plus twice the largest file.
"""
import os
import statistics
import sys

MIB = 1024 * 1024
TOOLS = ["ours", "nsis", "cp", "cp+sync", "xcopy", "null"]
LABELS = {"ours": "ours", "nsis": "NSIS zlib", "cp": "cp -r", "cp+sync": "cp -r+sync", "xcopy": "wine xcopy",
          "null": "wine null"}


def read_manifest(out, payload):
    values = {}
    with open(os.path.join(out, payload, "manifest.txt")) as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            values[key] = value
    return values


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def fmt(value, scale=1.0, digits=2):
    return "-" if value is None else "%.*f" % (digits, value / scale)


def ratio(a, b):
    return "-" if a is None or b is None or b == 0 else "%.2f" % (a / b)


def main():
    out, payloads = sys.argv[1], sys.argv[2:]
    rows = {}
    with open(os.path.join(out, "results.tsv")) as f:
        for line in f:
            (p, tool, run, wall, cpu, rss, priv, ws, code, files, size, server, user, sys_,
             faults) = line.rstrip("\n").split("\t")
            rows.setdefault((p, tool), []).append(
                dict(wall=number(wall), cpu=number(cpu), rss=number(rss) and number(rss) * 1024,
                     priv=number(priv), ws=number(ws), server=number(server), user=number(user),
                     sys=number(sys_), faults=number(faults), code=code, files=int(files), size=int(size)))
    builds = {}
    if os.path.exists(os.path.join(out, "builds.tsv")):
        with open(os.path.join(out, "builds.tsv")) as f:
            for line in f:
                p, _, t_ours, t_nsis, s_ours, s_nsis = line.rstrip("\n").split("\t")
                builds[p] = (float(t_ours), float(t_nsis), int(s_ours), int(s_nsis))

    verdicts = []
    for p in payloads:
        m = read_manifest(out, p)
        largest = int(m["largest_bytes"])
        limit = 24 * MIB + 2 * largest
        print()
        print("Payload %s: %s files, %.1f MB (%s bytes), largest file %s bytes, seed %s"
              % (p, m["files"], int(m["total_bytes"]) / 1e6, m["total_bytes"], m["largest_bytes"], m["seed"]))
        if p in builds:
            b = builds[p]
            print("  installers: ours %.1f MB (built in %.1f s), NSIS zlib %.1f MB (built in %.1f s)"
                  % (b[2] / 1e6, b[0], b[3] / 1e6, b[1]))
        print("  %-11s %4s %6s %11s %6s %5s %5s %6s %7s %6s %6s %6s  %s" % (
            "", "runs", "wall", "wall range", "CPU", "user", "sys", "server", "faults", "RSS", "priv", "WS",
            "check"))
        print("  %-11s %4s %6s %11s %6s %5s %5s %6s %7s %6s %6s %6s" % (
            "", "", "s", "s", "s", "s", "s", "CPU s", "minor", "MiB", "MiB", "MiB"))
        med = {}
        for tool in TOOLS:
            r = rows.get((p, tool))
            if not r:
                continue
            med[tool] = {k: median([x[k] for x in r])
                         for k in ("wall", "cpu", "user", "sys", "faults", "rss", "priv", "ws", "server")}
            codes = "/".join(sorted(set(x["code"] for x in r)))
            if tool == "null":
                check = "exit " + codes
            else:
                complete = all(x["files"] == int(m["files"]) and x["size"] == int(m["total_bytes"]) for x in r)
                check = ("all files" if complete else "INCOMPLETE") + ", exit " + codes
            v = med[tool]
            walls = [x["wall"] for x in r if x["wall"] is not None]
            spread = "%.2f-%.2f" % (min(walls), max(walls)) if walls else "-"
            print("  %-11s %4d %6s %11s %6s %5s %5s %6s %7s %6s %6s %6s  %s" % (
                LABELS[tool], len(r), fmt(v["wall"]), spread, fmt(v["cpu"]), fmt(v["user"]), fmt(v["sys"]),
                fmt(v["server"]), fmt(v["faults"], 1, 0), fmt(v["rss"], MIB, 1), fmt(v["priv"], MIB, 1),
                fmt(v["ws"], MIB, 1), check))
        o, n, c, x = med.get("ours"), med.get("nsis"), med.get("cp"), med.get("xcopy")
        if not o:
            continue
        print("  ratios ours/NSIS:  wall %s  CPU %s  server CPU %s  peak RSS %s  peak private %s"
              % (ratio(o["wall"], n and n["wall"]), ratio(o["cpu"], n and n["cpu"]),
                 ratio(o["server"], n and n["server"]),
                 ratio(o["rss"], n and n["rss"]), ratio(o["priv"], n and n["priv"])))
        print("  ratios ours/copy:  wall vs cp -r %s, vs cp -r + sync %s, vs xcopy %s"
              % (ratio(o["wall"], c and c["wall"]), ratio(o["wall"], med.get("cp+sync", {}).get("wall")),
                 ratio(o["wall"], x and x["wall"])))
        checks = [
            ("wall below NSIS", n is not None and o["wall"] < n["wall"]),
            ("wall within 1.5x of the plain copy (cp -r)", c is not None and o["wall"] <= 1.5 * c["wall"]),
            ("wall within 1.5x of the plain copy (wine xcopy)", x is not None and o["wall"] <= 1.5 * x["wall"]),
            ("peak private <= 24 MiB + 2 x largest (%.1f MiB)" % (limit / MIB),
             o["priv"] is not None and o["priv"] <= limit),
        ]
        for text, ok in checks:
            verdicts.append("%s: %s: %s" % (p, text, "met" if ok else "MISSED"))
        print("  (peak RSS %s the same limit; it counts the mapped installer image, see the README)"
              % ("is within" if o["rss"] is not None and o["rss"] <= limit else "is above"))
    print()
    print("Targets")
    for v in verdicts:
        print("  " + v)


if __name__ == "__main__":
    main()

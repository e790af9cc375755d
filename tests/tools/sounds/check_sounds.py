#!/usr/bin/python3
"""Checks the toy's committed sounds: they are exactly what their generator makes, and they are
short 8-bit mono waves at 11025 samples per second that start and end in silence.

Usage: check_sounds.py GENERATOR SOUNDS_FOLDER
"""
import struct
import subprocess
import sys
import tempfile
from pathlib import Path


def chunks(data):
    at = 12
    while at + 8 <= len(data):
        name, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        yield name, data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)


def check(path):
    data = path.read_bytes()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", f"{path.name}: not a RIFF WAVE file"
    assert struct.unpack("<I", data[4:8])[0] == len(data) - 8, f"{path.name}: RIFF size is wrong"
    found = dict(chunks(data))
    tag, channels, rate, byte_rate, align, bits = struct.unpack("<HHIIHH", found[b"fmt "][:16])
    assert (tag, channels, rate, byte_rate, align, bits) == (1, 1, 11025, 11025, 1, 8), \
        f"{path.name}: format {(tag, channels, rate, byte_rate, align, bits)}"
    samples = found[b"data"]
    seconds = len(samples) / 11025
    assert 0.3 <= seconds <= 1.5, f"{path.name}: {seconds:.2f} s long"
    assert samples[0] == 128 and samples[-1] == 128, f"{path.name}: does not end in silence"
    assert max(samples) - min(samples) > 128, f"{path.name}: hardly audible"
    return samples


def main():
    generator, folder = Path(sys.argv[1]), Path(sys.argv[2])
    with tempfile.TemporaryDirectory() as fresh:
        subprocess.run([sys.executable, str(generator), fresh], check=True)
        for name in ("1.wav", "2.wav"):
            made = (Path(fresh) / name).read_bytes()
            assert made == (folder / name).read_bytes(), \
                f"{name} differs from what {generator.name} makes; run it again and commit"
    sigh, sob = check(folder / "1.wav"), check(folder / "2.wav")
    assert sigh != sob, "the two sounds are the same"
    print("both sounds match their generator")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Makes the toy's two sounds.

Usage: make_sounds.py OUTPUT_FOLDER

Writes 1.wav, a weary sigh (a breathy exhale whose voice sinks and fades, heard after
"ダルイ"), and 2.wav, a sob (three short catching breaths, each a little lower, heard after
"泣く"): RIFF WAVE files of 8-bit unsigned mono PCM at 11025 samples per second, silence being
the byte 128. The two differ plainly in their loudness over time (one long swell against
three short bursts), so a recording of the toy tells them apart by their envelopes.

The noise comes from a fixed linear congruential generator rather than the random module, so
the output depends on nothing but this file: running it again gives the same bytes.
"""
import math
import struct
import sys
from pathlib import Path

RATE = 11025


class Noise:
    """White noise in [-1, 1) from a 32-bit LCG, the same on every Python."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return (self.state >> 8) / float(1 << 23) - 1.0


def smooth_step(x):
    x = min(max(x, 0.0), 1.0)
    return x * x * (3.0 - 2.0 * x)


def voice(phase):
    """A soft vowel-like tone: the fundamental with a few falling harmonics."""
    return (math.sin(phase) + 0.5 * math.sin(2 * phase) + 0.25 * math.sin(3 * phase) +
            0.12 * math.sin(4 * phase)) / 1.87


def sigh():
    """About 0.9 s: a quick intake of breath, then a long voiced exhale sinking in pitch."""
    length = int(RATE * 0.90)
    noise = Noise(0x51A5)
    low = 0.0
    phase = 0.0
    out = []
    for n in range(length):
        t = n / RATE
        # Loudness: swells over 0.15 s, holds, dies away over the last half.
        env = smooth_step(t / 0.15) * (1.0 - smooth_step((t - 0.35) / 0.55))
        # Breath: noise through a gentle one-pole low-pass, so it hisses softly.
        low += 0.35 * (noise.next() - low)
        pitch = 210.0 - 70.0 * (t / 0.90)
        phase += 2 * math.pi * pitch / RATE
        # The voice comes in after the start of the breath and leaves before its end.
        voiced = smooth_step((t - 0.08) / 0.12) * (1.0 - smooth_step((t - 0.55) / 0.30))
        out.append(env * (0.55 * low + 0.50 * voiced * voice(phase)))
    return out


def sob():
    """About 0.7 s: three short catching breaths, each a little lower in pitch."""
    bursts = [(0.00, 0.16, 470.0), (0.24, 0.14, 430.0), (0.46, 0.22, 390.0)]
    length = int(RATE * 0.72)
    noise = Noise(0x50B)
    out = [0.0] * length
    for start, duration, pitch in bursts:
        phase = 0.0
        low = 0.0
        first = int(start * RATE)
        for n in range(first, min(length, first + int(duration * RATE))):
            t = (n - first) / RATE
            env = smooth_step(t / 0.02) * (1.0 - smooth_step((t - 0.3 * duration) / (0.7 * duration)))
            # A catching voice: the pitch wobbles quickly and slides down within the burst.
            wobble = 1.0 + 0.04 * math.sin(2 * math.pi * 22.0 * t)
            phase += 2 * math.pi * pitch * wobble * (1.0 - 0.25 * t / duration) / RATE
            low += 0.5 * (noise.next() - low)
            out[n] += env * (0.80 * voice(phase) + 0.25 * low)
    return out


def to_bytes(samples, peak=0.85):
    """Scales to the given peak and quantises to 8-bit unsigned, 128 being silence."""
    top = max(abs(s) for s in samples) or 1.0
    data = bytearray()
    for s in samples:
        v = int(round(128 + 127 * peak * s / top))
        data.append(min(255, max(0, v)))
    # Both ends at silence, so the sound starts and stops without a click.
    data[0] = data[-1] = 128
    return bytes(data)


def riff_wave(data):
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE, 1, 8)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt
    body += b"data" + struct.pack("<I", len(data)) + data
    if len(data) % 2:
        body += b"\0"  # chunks are padded to an even length
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "1.wav").write_bytes(riff_wave(to_bytes(sigh())))
    (folder / "2.wav").write_bytes(riff_wave(to_bytes(sob())))
    return 0


if __name__ == "__main__":
    sys.exit(main())

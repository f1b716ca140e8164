#!/usr/bin/env python3
"""Compares two PCM WAV files (as --audio-out writes them) sample by sample:
the number of samples, how many differ, and the largest difference.

  scripts/compare_wav.py A.wav B.wav
"""
import sys
import wave

import array


def samples(path):
    with wave.open(path, "rb") as wav:
        width = wav.getsampwidth()
        data = wav.readframes(wav.getnframes())
    if width == 1:
        return array.array("B", data), wav.getframerate(), wav.getnchannels(), 8
    values = array.array("h", data)
    if sys.byteorder == "big":
        values.byteswap()
    return values, wav.getframerate(), wav.getnchannels(), 16


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    a, rate_a, channels_a, bits_a = samples(sys.argv[1])
    b, rate_b, channels_b, bits_b = samples(sys.argv[2])
    if (rate_a, channels_a, bits_a) != (rate_b, channels_b, bits_b):
        print(f"formats differ: {rate_a} Hz {channels_a} ch {bits_a} bit, {rate_b} Hz {channels_b} ch {bits_b} bit")
        return 1
    common = min(len(a), len(b))
    differing = 0
    largest = 0
    for x, y in zip(a, b):
        if x != y:
            differing += 1
            largest = max(largest, abs(x - y))
    print(f"{rate_a} Hz {channels_a} ch {bits_a} bit: samples {len(a)} and {len(b)}, "
          f"{differing} of {common} differ, largest difference {largest}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Bit-for-bit comparison of float32 sample streams, with the first frames
that differ shown as values and bit patterns."""

import struct


def first_differences(expected, actual, limit=5):
    n = min(len(expected), len(actual)) // 4
    out = []
    for i in range(n):
        a, b = expected[4 * i:4 * i + 4], actual[4 * i:4 * i + 4]
        if a != b:
            out.append("frame %d: expected %r (%s), got %r (%s)" % (
                i, struct.unpack("<f", a)[0], a.hex(), struct.unpack("<f", b)[0], b.hex()))
            if len(out) == limit:
                break
    return out


def assert_same_bits(test, expected, actual, what):
    if expected == actual:
        return
    lines = ["%s: %d bytes expected, %d got" % (what, len(expected), len(actual))]
    lines += first_differences(expected, actual)
    test.fail("\n  ".join(lines))

#!/usr/bin/python3
"""Peer for scripts/bench-peers: DIGITS decimal digits of pi by mpmath on gmpy2
(its fixed-point pi, by the Chudnovsky series), written to OUT in decimal."""
import sys

import gmpy2
from mpmath.libmp import BACKEND, pi_fixed


def main() -> None:
    if len(sys.argv) != 3:
        sys.exit("usage: mpmath_pi.py DIGITS OUT")
    digits = int(sys.argv[1])
    if BACKEND != "gmpy":
        sys.exit("mpmath_pi.py: mpmath is not running on gmpy2 (python3-gmpy2 missing?)")
    guard_bits = 64
    bits = int(digits * 3.3219280948873626) + guard_bits
    pi = gmpy2.mpz(pi_fixed(bits))  # pi * 2^bits, truncated
    scaled = (pi * gmpy2.mpz(10) ** digits) >> bits
    with open(sys.argv[2], "w") as out:
        text = scaled.digits(10)
        out.write(text[0] + "." + text[1:] + "\n")


if __name__ == "__main__":
    main()

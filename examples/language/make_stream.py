#!/usr/bin/env python3
"""Writes stream.txt: an artificial language of four three-syllable words.

The words follow one another at random, never the same word twice in a row,
as one continuous syllable stream cut into records of ten words.  Each
syllable is an item ("bi/"); each record ends with one more "/".  The choice
is made by a fixed linear congruential sequence, so the file is the same on
every machine.
"""

WORDS = [["bi", "ku", "ta"], ["do", "ra", "pe"], ["lu", "go", "mi"], ["ne", "si", "fa"]]
RECORDS = 120
WORDS_PER_RECORD = 10


def main():
    state = 2024
    previous = -1
    records = []
    for _ in range(RECORDS):
        items = []
        for _ in range(WORDS_PER_RECORD):
            while True:
                state = (state * 1103515245 + 12345) % 2**31
                word = (state >> 16) % len(WORDS)
                if word != previous:
                    break
            previous = word
            items.extend(WORDS[word])
        records.append("".join(s + "/" for s in items) + "/")
    with open("stream.txt", "w", newline="") as out:
        out.write("".join(records))


if __name__ == "__main__":
    main()

"""Streams from ordinary text and artificial languages, with their gold lists."""

from collections import Counter

import pytest

import unitlearn
from unitlearn import streams


def test_three_utterances_by_syllables():
    s = streams.from_text("the-dog ran\r\n\na-way\nbig-dog\n")
    assert s.text == "the/dog/ran//a/way//big/dog//"
    assert s.data == s.text.encode() and len(s) == 29
    assert s.tokens == ("the/dog/", "ran/", "a/way/", "big/dog/")
    assert s.boundaries == (2, 3, 5, 7)
    assert s.record_ends == (3, 5, 7)


def test_three_utterances_by_characters_in_one_record():
    s = streams.from_text(["ab c\n", "dé\n", "  f  "], items="characters", records="none")
    assert s.text == "a/b/c/d/é/f//"
    assert len(s) == 14  # é is two bytes of UTF-8
    assert s.tokens == ("a/b/", "c/", "d/é/", "f/")
    assert s.boundaries == (2, 3, 5, 6)
    assert s.record_ends == (6,)


def test_a_stream_from_text_runs(example):
    prm, _ = example
    s = streams.from_text(["bi-ku-ta do-ra-pe"] * 40)
    result = unitlearn.run(unitlearn.Params.read(prm).replace(stream_length=None), s).check()
    assert result.params.stream_length == len(s)


@pytest.mark.parametrize("lines,why", [
    (["a-/b"], "holds '/'"),
    (["a--b"], "an empty item"),
    (["a\x1ab"], "ends the data file"),
    ([""], "no words"),
])
def test_texts_that_make_no_stream(lines, why):
    with pytest.raises(ValueError, match=why):
        streams.from_text(lines)


def test_line_ends_inside_a_line_are_refused_not_written():
    with pytest.raises(ValueError, match="line end"):
        streams.from_text(["a\rb c"], word_sep=" ")


WORDS = [["bi", "ku", "ta"], "do/ra/pe/", "lu-go-mi", ("ne", "si", "fa")]


def items_of(unit):
    return unit.split("/")[:-1]


@pytest.mark.parametrize("record_words", [None, 10, 3])
@pytest.mark.parametrize("seed", [1, 2, 3])
def test_artificial_language(record_words, seed):
    lang = streams.artificial_language(WORDS, tokens=300, seed=seed, record_words=record_words)
    assert lang.words == ("bi/ku/ta/", "do/ra/pe/", "lu/go/mi/", "ne/si/fa/")
    assert len(lang.tokens) == 300 and set(lang.tokens) == set(lang.words)
    assert all(a != b for a, b in zip(lang.tokens, lang.tokens[1:]))
    assert lang.text.replace("/", "") == "".join(lang.tokens).replace("/", "")
    records = lang.text.split("//")[:-1]
    assert len(records) == (1 if record_words is None else -(-300 // record_words))
    assert lang.boundaries == tuple(range(3, 901, 3))

    # Part-words counted by brute force: every pair of neighbouring tokens
    # within a record gives the two triples that span its boundary.
    expected = Counter()
    for record in records:
        items = items_of(record + "/")
        tokens = [items[k:k + 3] for k in range(0, len(items), 3)]
        for x, y in zip(tokens, tokens[1:]):
            expected["/".join(x[1:] + y[:1]) + "/"] += 1
            expected["/".join(x[2:] + y[:2]) + "/"] += 1
    assert lang.part_words == dict(expected)
    assert list(lang.part_words.values()) == sorted(lang.part_words.values(), reverse=True)

    # Nonwords: the language's syllables, never neighbours in the stream.
    stream_items = [items_of(r + "/") for r in records]
    pairs = {p for r in stream_items for p in zip(r, r[1:])}
    syllables = {i for w in lang.words for i in items_of(w)}
    assert len(lang.nonwords) == 4 and len(set(lang.nonwords)) == 4
    for nonword in lang.nonwords:
        n = items_of(nonword)
        assert len(n) == 3 and len(set(n)) == 3 and set(n) <= syllables
        assert not any(p in pairs for p in zip(n, n[1:]))
    assert lang.gold == {"word": list(lang.words), "part-word": list(lang.part_words),
                         "nonword": list(lang.nonwords)}


def test_the_same_seed_gives_the_same_language():
    a = streams.artificial_language(WORDS, 50, seed=9)
    assert a == streams.artificial_language(WORDS, 50, seed=9)
    assert a.text != streams.artificial_language(WORDS, 50, seed=10).text


def test_repeats_allowed_and_refused():
    lang = streams.artificial_language(WORDS, 400, seed=4, no_immediate_repeat=False)
    assert any(a == b for a, b in zip(lang.tokens, lang.tokens[1:]))
    with pytest.raises(ValueError, match="two words"):
        streams.artificial_language(WORDS[:1], 5, seed=1)

"""Generator starts of seeds, and the seeds refused because they alias."""

import pytest

from unitlearn import seeds


@pytest.mark.parametrize("seed, start", [
    (1, 75), (0, 0), (20098, 65536), (65536, 65462), (65537, 0), (-1, 65462),
    (0.5, 37.5), (100000, 28782),
    (16777217, seeds.generator_start(16777216)),  # the same single
])
def test_generator_start(seed, start):
    assert seeds.generator_start(seed) == start


@pytest.mark.parametrize("seed, plain", [
    (1, None), (65536, None), (65538, 1), (-1, 65536), (131074, None), (131075, 1),
    (0.5, None), (16777217, 16777216 % 65537),
])
def test_plain_alias(seed, plain):
    assert seeds.plain_alias(seed) == plain


@pytest.mark.parametrize("seed, words", [
    (12345, None),
    (0, "generator start 0"),
    (65537, "generator start 0"),
    (65538, "same generator start as seed 1"),
    (-1, "same generator start as seed 65536"),
    (16777217, "stored as the single 16777216"),
])
def test_alias_message(seed, words):
    message = seeds.alias_message(seed)
    if words is None:
        assert message is None
    else:
        assert words in message


def test_subject_seeds_follow_the_documented_rule():
    assert [seeds.subject_seed(n) for n in (1, 2, 30)] == [1, 2, 30]
    assert [seeds.subject_seed(n, 1000, 7) for n in (1, 2, 3)] == [1000, 1007, 1014]
    with pytest.raises(ValueError):
        seeds.subject_seed(0)


def test_check_distinct_refuses_seeds_with_one_start():
    seeds.check_distinct({f"subject {n}": n for n in range(1, 200)})
    with pytest.raises(ValueError, match="subject 2 and subject 1 would be the same run"):
        seeds.check_distinct({"subject 1": 5, "subject 2": 5 + 65537})
    with pytest.raises(ValueError, match="subject 3: seed 65537 gives the generator start 0"):
        seeds.check_distinct({"subject 1": 1, "subject 2": 2, "subject 3": 65537})

"""Seeds of simulated subjects, and which seeds give the same generator start.

The run's generator keeps its state as a single.  The seed text is read as a
number and stored as the nearest single; the first draw then takes
75 x seed modulo 65537 (the remainder in the floor sense, never negative) as
the state that decides the first step, and every later state follows from
it.  Two seeds with the same first state are the same run, whatever their
texts: 1 and 65538 (seeds wrap modulo 65537), 65536 and -1, 16777216 and
16777217 (the same single).  A seed whose first state is 0 (0, 65537, ...)
keeps the generator at 0: every step takes the least number of units.

Whole seeds from 1 to 65536 all give different starts; they are the plain
seeds.

Subjects: subject n (1, 2, ...) of a study gets the seed
first_seed + (n - 1) x seed_step, so any run can be redone alone from its
subject number.  With the defaults (1 and 1) subject n has seed n.
"""

from __future__ import annotations

import math

import numpy as np

MODULUS = 65537
MULTIPLIER = 75


def single(value: float) -> float:
    """`value` stored as a single (round to nearest, ties to even)."""
    return float(np.float32(value))


def generator_start(seed: float) -> float:
    """The generator's state after the first draw of a run whose seed has the
    value `seed`: 75 x seed modulo 65537 in the floor sense, as a single."""
    product = MULTIPLIER * single(seed)  # exact in double precision
    return single(product - MODULUS * math.floor(product / MODULUS))


def subject_seed(subject: int, first_seed: int = 1, seed_step: int = 1) -> int:
    """The seed of subject `subject` (numbered from 1)."""
    if subject < 1:
        raise ValueError(f"subjects are numbered from 1, not {subject}")
    return first_seed + (subject - 1) * seed_step


def plain_alias(seed: float) -> int | None:
    """The plain seed (a whole number from 1 to 65536) that gives the same
    generator start as `seed`, when `seed` is a whole number outside that
    range or not exactly a single; None when `seed` is itself plain, is not
    whole, or starts the generator at 0."""
    value = single(seed)
    if value != math.floor(value):
        return None
    plain = int(value) % MODULUS
    if plain == 0 or (plain == seed and 1 <= plain <= 65536):
        return None
    return plain


def alias_message(seed: float) -> str | None:
    """Why the seed `seed` is almost surely a slip, or None: it starts the
    generator at 0, or gives the same start as a plainer seed."""
    if generator_start(seed) == 0:
        return (f"seed {_show(seed)} gives the generator start 0: the generator stays at 0 "
                f"and every step takes the least number of units")
    plain = plain_alias(seed)
    if plain is not None:
        read = single(seed)
        why = (f"it is stored as the single {_show(read)}, and " if read != seed else "")
        return (f"seed {_show(seed)} gives the same generator start as seed {plain}: "
                f"{why}seeds wrap modulo {MODULUS}")
    return None


def check_distinct(seeds: dict[object, float]) -> None:
    """Refuses seeds that would make two runs the same: raises ValueError
    naming the first two keys of `seeds` whose seeds give one generator
    start, or the first seed whose start is 0."""
    first_at: dict[float, object] = {}
    for key, seed in seeds.items():
        start = generator_start(seed)
        if start == 0:
            raise ValueError(f"{key}: {alias_message(seed)}")
        if start in first_at:
            other = first_at[start]
            raise ValueError(
                f"{key} and {other} would be the same run: seeds {_show(seed)} and "
                f"{_show(seeds[other])} give the same generator start "
                f"(75 x seed modulo {MODULUS}, the seed stored as a single)")
        first_at[start] = key


def _show(value: float) -> str:
    return str(int(value)) if value == math.floor(value) and abs(value) < 1e18 else repr(value)

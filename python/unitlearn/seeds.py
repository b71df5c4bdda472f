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
from decimal import Decimal, InvalidOperation

from .params import single  # the one single rounding: ValueError past its range

MODULUS = 65537
MULTIPLIER = 75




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


def alias_message(seed: float, text: str | None = None) -> str | None:
    """Why the seed `seed` (written as `text`, when known) is almost surely a
    slip, or None: it starts the generator at 0, it is stored as a single
    other than the number written, or it gives the same start as a plainer
    seed."""
    written = text if text else _show(seed)
    value = single(seed)
    if generator_start(value) == 0:
        return (f"seed {written} gives the generator start 0: the generator stays at 0 "
                f"and every step takes the least number of units")
    exact = _decimal(text) if text else Decimal(seed)
    stored = (f"it is stored as the single {_show(value)}"
              if exact is not None and exact != Decimal(value) else "")
    plain = plain_alias(value)
    if plain is not None:
        return (f"seed {written} gives the same generator start as seed {plain}: "
                f"{stored + ', and ' if stored else ''}seeds wrap modulo {MODULUS}")
    if stored:
        return f"seed {written}: {stored}"
    return None


def _decimal(text: str) -> Decimal | None:
    try:
        return Decimal(text.strip())
    except InvalidOperation:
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

"""A design's keys in the study file, the study-file mistakes that are
refused, and the trials of a study's [[test]] tables."""

from __future__ import annotations

from collections.abc import Mapping, Sequence

from .design import DEFAULT_SYLLABLE_RATE, Design
from .units import items_of, unit

# Keys that make a [[condition]] a design of this module; without any of
# them a condition is the plain artificial language of unitlearn.streams.
DESIGN_ONLY_KEYS = {"random_words", "frequencies", "tokens_per_word", "minutes",
                    "syllable_rate", "sentences", "test_items", "stream_per_subject",
                    "part_words", "level", "junctions", "sub_units"}
DESIGN_KEYS = DESIGN_ONLY_KEYS | {"words", "tokens", "seed", "no_immediate_repeat",
                                  "record_words", "nonwords"}


def is_design(entry: Mapping) -> bool:
    return bool(DESIGN_ONLY_KEYS & set(entry))


def from_entry(entry: Mapping, where: str) -> tuple[Design, int, bool]:
    """(design, seed, stream_per_subject) of a [[condition]] table's keys."""
    entry = dict(entry)
    unknown = set(entry) - DESIGN_KEYS
    if unknown:
        raise ValueError(f"{where}: unknown keys {sorted(unknown)} (known: "
                         f"{', '.join(sorted(DESIGN_KEYS))})")
    if "seed" not in entry:
        raise ValueError(f"{where}: needs 'seed', the seed of its stream's draws")
    sentences = entry.get("sentences")
    if entry.get("record_words"):
        if sentences is not None:
            raise ValueError(f"{where}: give sentences or record_words, not both")
        sentences = int(entry["record_words"])
    if isinstance(sentences, list):
        sentences = tuple(sentences)
    random_words = entry.get("random_words")
    try:
        design = Design(
            words=tuple(entry["words"]) if "words" in entry else None,
            random_words=random_words, frequencies=tuple(entry["frequencies"])
            if "frequencies" in entry else None,
            tokens=entry.get("tokens"), tokens_per_word=entry.get("tokens_per_word"),
            minutes=entry.get("minutes"),
            syllable_rate=entry.get("syllable_rate", DEFAULT_SYLLABLE_RATE),
            sentences=sentences, no_immediate_repeat=entry.get("no_immediate_repeat", True),
            test_items=entry.get("test_items", {}),
            part_words_from=entry.get("part_words", "stream"),
            nonword_count=entry.get("nonwords") or None,
            junctions=tuple(tuple(j) for j in entry.get("junctions", ())),
            sub_units=bool(entry.get("sub_units", False)))
    except ValueError as error:
        raise ValueError(f"{where}: {error}") from None
    return design, int(entry["seed"]), bool(entry.get("stream_per_subject", False))


def check_config(config: Mapping, where: str) -> None:
    """Refuses the study-file mistakes that would otherwise pass silently."""
    params = config.get("params", {})
    if "stream_length" in params:
        raise ValueError(
            f"{where}: [params] stream_length would apply to every condition and cut the "
            "longer streams short; remove it (each run walks its own whole stream) and set "
            "the exposure in each [[condition]] (tokens, tokens_per_word or minutes)")
    check_grid(config.get("grid", {}), where)


def check_grid(grid: Mapping, where: str = "grid") -> None:
    """Refuses a grid listing a value twice (or two values that are the same
    single): their runs would be pooled into one row of the summary."""
    from ..params import single

    for key, values in grid.items():
        seen: dict = {}
        for value in values:
            as_run = single(value) if isinstance(value, (int, float)) and \
                not isinstance(value, bool) else value
            if as_run in seen:
                same = "twice" if seen[as_run] == value else \
                    f"as {seen[as_run]!r} and {value!r}, which a run holds as the same single"
                raise ValueError(f"{where}: [grid] {key} lists {value!r} {same}; list each "
                                 "value once (duplicates would be pooled into one row)")
            seen[as_run] = value


def resolve_trials(tests: Sequence[Mapping], gold: Mapping[str, Sequence[str]],
                   named: Mapping[str, Sequence[str]]) -> list:
    """The trials of `tests` ([[test]] tables: name, targets, foils, trials)
    over one stream's lists.  `targets` and `foils` name a list (words,
    part_words, nonwords, sub_units: the named test items when the design
    has them, else the gold list of the stream) or give the units.  Each
    target meets the foils with as many items as it has (all foils when none
    has); with `trials`, targets are taken in turn, each with its next foil,
    until that many trials; without, every target with every such foil."""
    from ..test_phase import Trial

    out = []
    for table in tests:
        name = table["name"]
        targets, foils = (_listed(table, key, gold, named) for key in ("targets", "foils"))
        if not targets or not foils:
            key = "targets" if not targets else "foils"
            hint = " (a design lists them with sub_units = true)" \
                if table.get(key) == "sub_units" else ""
            raise ValueError(f"[[test]] {name}: no {key} in this stream{hint}")
        by_target = []
        for t in targets:
            same = [f for f in foils if f.count("/") == t.count("/")]
            by_target.append((t, same or list(foils)))
        count = table.get("trials")
        if count is None:
            out += [Trial(name, t, f) for t, fs in by_target for f in fs]
        else:
            for k in range(int(count)):
                t, fs = by_target[k % len(by_target)]
                out.append(Trial(name, t, fs[(k // len(by_target)) % len(fs)]))
    return out


def _listed(table: Mapping, key: str, gold, named) -> list[str]:
    value = table.get(key)
    if isinstance(value, str):
        if value not in ("words", "part_words", "nonwords", "sub_units"):
            raise ValueError(f"[[test]] {table['name']}: {key} = {value!r}: a list (words, "
                             "part_words, nonwords, sub_units) or the units themselves")
        return list(named.get(value) or gold.get(value, ()))
    if isinstance(value, (list, tuple)):
        return [unit(items_of(v, f"[[test]] {table['name']}.{key}")) for v in value]
    raise ValueError(f"[[test]] {table['name']}: needs {key}")

"""The study file (TOML): a study from its tables (see the README's
"Studies")."""

from __future__ import annotations

import dataclasses
import os
from collections.abc import Mapping
from pathlib import Path

from .. import designs
from .conditions import Condition, _unitlearn
from .core import Study
from .plan import SET_BY_STUDY as _SET_BY_STUDY


def from_toml(path: str | os.PathLike, allow_large: bool = False) -> Study:
    """The study a TOML file describes (see the README's "Studies");
    `allow_large`: go on with a study beyond the sane bounds."""
    import tomllib

    path = Path(path)
    with open(path, "rb") as f:
        config = tomllib.load(f)
    return from_config(config, path.parent, where=str(path), allow_large=allow_large)


def from_config(config: Mapping, base: Path = Path("."), where: str = "study",
                allow_large: bool = False) -> Study:
    unitlearn = _unitlearn()
    known = {"study", "params", "grid", "language", "condition", "evaluation", "test",
             "test_phase", "human"}
    unknown = set(config) - known
    if unknown:
        raise ValueError(f"{where}: unknown tables {sorted(unknown)} (known: {sorted(known)})")
    head = dict(config.get("study", {}))
    evaluation = dict(config.get("evaluation", {}))
    for table, given, allowed in (
            ("study", head, {"name", "subjects", "first_seed", "seed_step"}),
            ("evaluation", evaluation, {"top_k", "lexicon_threshold", "lexicon_top",
                                        "baselines"})):
        if set(given) - allowed:
            raise ValueError(f"{where}: [{table}] unknown keys {sorted(set(given) - allowed)} "
                             f"(known: {sorted(allowed)})")
    designs.check_config(config, where)
    phase = dict(config.get("test_phase", {}))
    if set(phase) - {"rule", "tau"}:
        unknown = sorted(set(phase) - {"rule", "tau"})
        raise ValueError(f"{where}: [test_phase] unknown keys {unknown} (known: rule, tau)")
    fields = {f.name for f in dataclasses.fields(unitlearn.Params)}
    base_params = dict(config.get("params", {}))
    for key in base_params:
        if key not in fields or key in _SET_BY_STUDY:
            raise ValueError(f"{where}: [params] {key!r} is no parameter a study may set")
    params = unitlearn.Params(**base_params)
    language = dict(config.get("language", {}))
    conditions = []
    for own in config.get("condition", []):
        own = dict(own)
        name = own.pop("name", None)
        if not name:
            raise ValueError(f"{where}: every [[condition]] needs a name")
        conditions.append(_condition(name, own, language, base, where, allow_large))
    return Study(conditions, params, config.get("grid", {}), head.pop("subjects", 1),
                 first_seed=head.pop("first_seed", 1), seed_step=head.pop("seed_step", 1),
                 name=head.pop("name", Path(where).stem),
                 top_k=evaluation.pop("top_k", None),
                 lexicon_threshold=evaluation.pop("lexicon_threshold", None),
                 lexicon_top=evaluation.pop("lexicon_top", None), allow_large=allow_large,
                 tests=config.get("test", ()), test_rule=phase.get("rule", "luce"),
                 test_tau=phase.get("tau"),
                 baselines=_baselines(evaluation.pop("baselines", []), where))


def _baselines(names, where: str) -> list[str]:
    from ..baselines import STATISTICS
    unknown = [n for n in names if n not in STATISTICS]
    if unknown:
        raise ValueError(f"{where}: [evaluation] baselines: unknown {unknown} "
                         f"(known: {', '.join(STATISTICS)})")
    return list(names)


_TEXT_KEYS = ("items", "item_sep", "word_sep", "records")


def _condition(name: str, own: dict, language: dict, base: Path, where: str,
               allow_large: bool) -> Condition:
    """A [[condition]] table (`own`) over the [language] defaults."""
    entry = {**language, **own}
    if "text" in entry:
        streams = _unitlearn().streams
        unknown = set(own) - {"text", *_TEXT_KEYS}
        if unknown:
            raise ValueError(f"{where}: condition {name!r}: unknown keys {sorted(unknown)} "
                             f"for a text (known: text, {', '.join(_TEXT_KEYS)})")
        text_path = base / entry.pop("text")
        lines = text_path.read_text(encoding="utf-8").splitlines()
        kwargs = {k: entry[k] for k in _TEXT_KEYS if k in entry}
        made = streams.from_text(lines, **kwargs)
        return Condition.from_language(name, made, made_by={"from_text": {
            "file": str(text_path), **kwargs}})
    if designs.is_design(entry):
        design, seed, per_subject = designs.from_entry(entry, f"{where}: condition {name!r}")
        return Condition.from_design(name, design, seed, stream_per_subject=per_subject,
                                     made_by={"design": entry})
    try:
        words = entry.pop("words")
        tokens = entry.pop("tokens")
        seed = entry.pop("seed")
    except KeyError as missing:
        raise ValueError(f"{where}: condition {name!r} needs {missing.args[0]!r} "
                         f"(or a text file: text = \"...\")") from None
    record_words = entry.pop("record_words", None) or None
    condition = Condition.artificial(name, words, tokens, seed,
                                     no_immediate_repeat=entry.pop("no_immediate_repeat", True),
                                     record_words=record_words,
                                     nonwords=entry.pop("nonwords", None) or None,
                                     allow_large=allow_large)
    if entry:
        raise ValueError(f"{where}: condition {name!r}: unknown keys {sorted(entry)}")
    return condition


"""A saved study read back: its manifest and tables (lazily, each checked
by its checksum) and its conditions, whose designs must draw again the
streams that were saved."""

from __future__ import annotations

import io
from collections.abc import Mapping
from pathlib import Path

import pandas as pd

from .. import designs, test_phase
from ..evaluate import OLD_SCORE_NAMES
from . import saved
from .conditions import Condition, sha256
from .saved import StudyError
from .tables import _TEXT_COLUMNS, _TYPES, TABLES, StudyTables, _typed, renamed


def load_tables(root: Path, manifest: dict | None = None) -> tuple[dict, StudyTables | None]:
    """The manifest of the study in `root` and its tables, read lazily."""
    manifest = manifest if manifest is not None else saved.read_manifest(root)
    if "tables" not in manifest:
        return manifest, None
    reader = saved.DirectoryTables(root, manifest, _read_csv)
    if "sha256" not in next(iter(manifest["tables"].values())):
        # Not yet listed (the study is being finished): read unchecked.
        def table(name):
            return _read_csv(root / manifest["tables"][name]["file"], name)
    else:
        table = reader.table

    def loaded(name):
        if name not in manifest["tables"]:  # saved before the test phase's tables
            return _typed_one(name, dict(zip(("trials", "test_scores"),
                                             test_phase.tables([])))[name])
        return _typed_one(name, table(name))
    tables = StudyTables(loader=loaded)
    tables.chunks = lambda name: (_typed_one(name, f) for f in reader.chunks(name))
    return manifest, tables


def _typed_one(name: str, frame: pd.DataFrame) -> pd.DataFrame:
    frame = renamed(name, frame)
    frames = {n: frame if n == name else pd.DataFrame() for n in TABLES}
    return getattr(_typed(StudyTables(**frames)), name)


def _read_csv(source: bytes | Path, name: str, usecols=None) -> pd.DataFrame:
    """A table from its CSV bytes or its file (read as it is parsed: a
    large table is never held as bytes and as a frame at once)."""
    text_columns = {c: str for c in _TEXT_COLUMNS.get(name, ())
                    if usecols is None or c in usecols}
    if isinstance(source, bytes):
        source = io.BytesIO(source)
    return pd.read_csv(source, dtype=text_columns, keep_default_na=False,
                       usecols=usecols,
                       na_values={c: [""] for c in [*_TYPES[name], *OLD_SCORE_NAMES]},
                       encoding="utf-8",
                       encoding_errors="surrogateescape",
                       float_precision="round_trip")


def loaded_condition(root: Path, entry: Mapping, stream: bytes, gold: Mapping) -> Condition:
    """A saved condition.  A design's streams are drawn again from their
    seeds and must be the saved bytes: each subject's checksum is checked."""
    made_by = entry.get("made_by", {})
    lists = dict(words=gold["words"], part_words=gold["part_words"],
                 nonwords=gold["nonwords"], tokens=gold["tokens"],
                 sub_units=gold.get("sub_units", ()))
    if "design" not in made_by:
        return Condition(name=entry["name"], stream=stream, made_by=made_by, **lists)
    where = f"condition {entry['name']!r}"
    design, seed, per_subject = designs.from_entry(made_by["design"], where)
    condition = Condition.from_design(entry["name"], design, seed,
                                      stream_per_subject=per_subject, made_by=made_by)
    if sha256(condition.stream) != entry["stream_sha256"]:
        raise StudyError(f"{where}: its design no longer draws the saved stream")
    for own in entry.get("stream_per_subject", {}).get("subjects", ()):
        saved.checked(root / own["stream"], own["stream_sha256"])
        saved.checked(root / own["gold"], own["gold_sha256"])
        if sha256(condition.for_subject(own["subject"]).stream) != own["stream_sha256"]:
            raise StudyError(f"{where}, subject {own['subject']}: the seed {own['seed']} no "
                             "longer draws the saved stream")
    return condition

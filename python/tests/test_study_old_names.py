"""A study saved before the scores took the field's names (by the code of
then: fixtures/study-old-names, formats 2 and 1) loads with its columns
renamed, the scores it does not hold missing."""

import json
import shutil
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import unitlearn
from unitlearn import evaluate
from unitlearn import study as study_module
from unitlearn.study import Study, StudyError

OLD = Path(__file__).resolve().parent / "fixtures" / "study-old-names"
RENAMED = {"token_f": "token_fscore", "type_f": "type_fscore",
           "boundary_precision": "boundary_noedge_precision",
           "boundary_recall": "boundary_noedge_recall", "boundary_f": "boundary_noedge_fscore"}
ADDED = ["boundary_all_precision", "boundary_all_recall", "boundary_all_fscore"]


def format_1(tmp_path):
    """The fixture as format 1 wrote it: no chunks listed."""
    root = tmp_path / "format-1"
    shutil.copytree(OLD, root)
    manifest = json.loads((root / "study.json").read_text())
    manifest["format"] = 1
    del manifest["chunks"]
    for entry in manifest["tables"].values():
        del entry["chunks"], entry["header_bytes"]
    (root / "study.json").write_text(json.dumps(manifest, indent=1) + "\n")
    return root


@pytest.fixture(params=["format 2", "format 1"])
def old_study(request, tmp_path):
    return OLD if request.param == "format 2" else format_1(tmp_path)


def test_the_mapping_is_the_one_documented():
    assert evaluate.OLD_SCORE_NAMES == RENAMED
    assert set(RENAMED.values()) | set(ADDED) <= set(evaluate.SEGMENTATION_METRICS)


@pytest.mark.parametrize("table, first", [("scores", ["run"]), ("segmentation", ["run", "tenth"])])
def test_an_old_study_loads_under_the_new_names(old_study, table, first):
    loaded = getattr(Study.load(old_study).tables, table)
    old = pd.read_csv(OLD / f"{table}.csv", float_precision="round_trip")
    assert "token_f" in old.columns  # the fixture is of the old names
    assert list(loaded.columns) == study_module.tables.columns(table)
    assert len(loaded) == len(old) > 0
    for column in old.columns:
        new = RENAMED.get(column, column)
        assert np.array_equal(loaded[new].to_numpy(), old[column].to_numpy()), column
        assert loaded[new].dtype == ("int64" if column in ("run", "tenth") else "float64")
    for column in ADDED:
        assert loaded[column].dtype == "float64" and loaded[column].isna().all()
    # Read a chunk at a time, the same.
    chunks = pd.concat(list(Study.load(old_study).tables.chunks(table)), ignore_index=True)
    pd.testing.assert_frame_equal(chunks, loaded, check_exact=True)


def test_an_old_study_gives_its_summary_and_figures(old_study, tmp_path):
    study = Study.load(old_study)
    summary = study_module.summary(study.tables, list(study.grid))
    old = pd.read_csv(OLD / "summary.csv", float_precision="round_trip")
    for column in ("words_in_top_k", "token_f", "boundary_f"):
        assert summary[f"{RENAMED.get(column, column)}_mean"].tolist() == \
            old[f"{column}_mean"].tolist()
    assert summary["boundary_all_fscore_mean"].isna().all()
    from unitlearn import plot
    assert plot.study_figures(study.tables, ["condition", *study.grid], tmp_path,
                              formats=["svg"])


def test_an_old_study_is_not_resumed_into_new_columns(tmp_path):
    root = tmp_path / "old"
    shutil.copytree(OLD, root)
    study = Study.load(root)
    fresh = Study(study.conditions, study.params, study.grid, study.subjects, name=study.name)
    with pytest.raises(StudyError, match="differs in format"):
        fresh.run(jobs=1, resume=root)
    # Untouched: it still loads as it was saved.
    assert (root / "scores.csv").read_bytes() == (OLD / "scores.csv").read_bytes()
    assert Study.load(root).tables.scores["token_fscore"].notna().all()

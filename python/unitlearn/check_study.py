"""`python3 -m unitlearn check STUDY.toml`: every run of a study file checked
as `check` checks a parameter file, against its condition's stream, without
running anything."""

from __future__ import annotations

from pathlib import Path

from .check import check
from .data_file import DataFile


def _runs_text(runs: list[int]) -> str:
    """1-30, 61-90 and the like."""
    spans, start = [], runs[0]
    for previous, run in zip(runs, runs[1:] + [None]):
        if run != previous + 1:
            spans.append(f"{start}" if start == previous else f"{start}-{previous}")
            start = run
    return ", ".join(spans)


def report(path: str | Path) -> tuple[str, int]:
    """The text `python3 -m unitlearn check STUDY.toml` prints, and its exit
    status: every run's parameter file checked against its condition's
    stream, each warning once with the runs it concerns.  0: nothing
    flagged; 1: something flagged; 2: the study file cannot be made into a
    study, or a run would stop at its parameter file."""
    from . import study as study_module
    from .cli import error_line

    try:
        study = study_module.from_toml(path)
    except (ValueError, KeyError, TypeError, OSError) as error:
        return error_line(path, error), 2
    streams: dict = {}

    def stream_of(job) -> DataFile:
        # A condition with a stream per subject: each subject's own.
        c = study.condition(job.condition)
        key = (c.name, job.subject if c.stream_per_subject else 0)
        if key not in streams:
            streams[key] = DataFile.of_bytes(f"condition {c.name}",
                                             c.for_subject(job.subject).stream)
        return streams[key]

    planned = study.planned
    lines = [f"{path}: {len(planned)} run(s): {len(study.conditions)} condition(s) x "
             f"{len(study.cells)} grid cell(s) x {study.subjects} subject(s)"]
    for c in study.conditions:
        own = " (subject 1's; a stream per subject)" if c.stream_per_subject else ""
        lines.append(f"  condition {c.name}: {len(c.stream)} characters{own}, "
                     f"{len(c.targets)} targets")
    by_message: dict[str, list[int]] = {}
    stops = 0
    for job in planned:
        reading, findings = check(job.params.to_prm(), stream=stream_of(job))
        stops += reading.failure is not None
        messages = [f"{job.condition}: {f.field or 'file'}: {f.message}" for f in findings]
        if reading.failure is not None:
            messages.append(f"{job.condition}: the reading stops: {reading.failure.code} "
                            f"{reading.failure.report}")
        for message in messages:
            by_message.setdefault(message, []).append(job.run)
    if by_message:
        lines.append(f"{len(by_message)} warning(s):")
        lines += [f"  runs {_runs_text(runs)}: {message}" for message, runs in by_message.items()]
    else:
        lines.append("no warnings")
    return "\n".join(lines), 2 if stops else (1 if by_message else 0)
